// The table file's side of the index seam: which hook calls it makes when
// creating, opening, inserting, editing, rolling back, zapping and reindexing.
#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/TextUtil.h"

#include "DBFTestUtil.h"
#include "TestSupport.h"

namespace kalverin::test {
namespace {

// Shared by the fixture and every hooks object the factory makes, so one test sees the calls of
// each index it creates or opens, in order.
struct TCallLog {
    std::vector<std::string> Calls;
};

// Records every call and writes a one-byte index file so the table finds it.
// Values are read back through the table, as an index with a function must.
class TRecordingHooks : public TDBFIndexHooks {
public:
    // Logs "create" or "open" followed by " fieldNo:name" for each requested field, e.g. "create
    // 0:pk_t"; on create it writes a one-byte file at the requested name so a later open finds an
    // index file.
    TRecordingHooks(TCallLog& log, const TDBFIndexRequest& request) : log_(log), table_(request.Table) {
        std::string fields;
        for (const auto& f : request.Fields) fields += " " + std::to_string(f.FieldNo) + ":" + f.Name;
        log_.Calls.push_back(std::string(request.Create ? "create" : "open") + fields);
        if (request.Create) WriteFile(request.FileName, "x");
    }
    // The field name the hooks report as indexed.
    std::vector<std::string> IndexedFieldNames() const override { return {"id"}; }
    // Logs the field number, the 1-based record number (record 0 logs as 1) and the decoded value.
    void KeyAdded(int field, int recNo, const TDBFStoredField& f) override {
        log_.Calls.push_back("add " + std::to_string(field) + " " + std::to_string(recNo) + " " + Describe(field, f));
    }
    // Carries no record number; it logs the value before the edit, while the record buffer still
    // holds it.
    void KeyChanging(int field, const TDBFStoredField& f) override {
        log_.Calls.push_back("changing " + std::to_string(field) + " " + Describe(field, f));
    }
    void KeyChanged(int field, int recNo, const TDBFStoredField& f) override {
        log_.Calls.push_back("changed " + std::to_string(field) + " " + std::to_string(recNo) + " " +
                             Describe(field, f));
    }
    void Zap() override { log_.Calls.push_back("zap"); }

private:
    // The decoded value; the stored bytes must be the field's bytes of the
    // record buffer, which is checked here rather than logged.
    std::string Describe(int field, const TDBFStoredField& f) {
        // The stored bytes must equal the field's slice of the current record buffer, and the null
        // flag must match the table's, so every hook call sees the buffer in step with the value
        // it is given.
        std::string_view record = table_->RecordBuffer();
        EXPECT_EQ(f.Bytes, record.substr(table_->GetFieldOffset(field), table_->GetFieldLength(field)));
        EXPECT_EQ(f.Null, table_->GetFieldNull(field));
        return f.Null ? "null" : table_->GetFieldValue(field).AsText();
    }
    TCallLog& log_;
    // Taken from the request, so the hooks object must not outlive the table that asked for it.
    TDBFDBase* table_;
};

// Swaps the process-wide index factory for the recording one, and puts back the previous factory
// afterwards so other tests get their own.
class DBFIndexHooks : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = GetDBFIndexFactory();
        SetDBFIndexFactory([this](const TDBFIndexRequest& r) { return std::make_unique<TRecordingHooks>(log_, r); });
    }
    void TearDown() override { SetDBFIndexFactory(previous_); }
    TCallLog log_;
    TDBFIndexFactory previous_;
};

// The expected log traces each step: create passes only the primary-key field (the unique
// constraint on S is not handed over), inserts log 1-based record numbers, the edit logs the old 7
// and then the new 9, the rollback reverses that with "changing 0 9" and "changed 0 1 7", the
// rolled-back insert of record 2 brings no call at all, and ZapTable logs "zap".
TEST_F(DBFIndexHooks, TableCallsTheIndexAtEveryChange) {
    TempDir dir;
    TTableMembers members = Members({Col("ID", "Numeric", 5), Col("S", "Char", 3)});
    members.Constraints.push_back({ckPrimaryKey, "pk_t", {{0, false}}});
    members.Constraints.push_back({ckUnique, "u_t_s", {{1, false}}});
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII, members);
    EXPECT_TRUE(table->GetFieldIsKey(0));
    EXPECT_FALSE(table->GetFieldIsKey(1));
    // Bit 0 of header byte 28 is the production-index flag, set when the table is created with a
    // key.
    EXPECT_EQ(table->Header()[28] & 1, 1);
    EXPECT_EQ(table->GetField(0)[37], 1);  // DB7FlagMDX of the key field
    Insert(*table, {TVirtualValue::Integer(7), TVirtualValue::Text("a")});
    table->StartTransaction();
    Insert(*table, {TVirtualValue::Integer(8), TVirtualValue::Text("b")});
    table->SetRecno(0);
    std::vector<TVirtualValue> edit{TVirtualValue::Integer(9), TVirtualValue::Text("c")};
    table->EditRecord(edit);
    table->RollbackTransaction();
    table->ZapTable();
    table->Close();
    EXPECT_EQ(log_.Calls, (std::vector<std::string>{"create 0:pk_t", "add 0 1 7", "add 0 2 8", "changing 0 7",
                                                    "changed 0 1 9", "changing 0 9", "changed 0 1 7", "zap"}));
    log_.Calls.clear();
    table = OpenTable(dir.Path(), "t");
    Insert(*table, {TVirtualValue::Integer(1), TVirtualValue::Text("x")});
    Insert(*table, {TVirtualValue::Integer(2), TVirtualValue::Text("y")});
    table->SetRecno(0);
    table->SetRecordDeleted(true);
    // Reindexing zaps and then re-adds only live records, so after deleting record 0 the log shows
    // "zap" followed by a single "add 0 2 2".
    table->ReindexTable();
    EXPECT_EQ(log_.Calls, (std::vector<std::string>{"open", "add 0 1 1", "add 0 2 2", "zap", "add 0 2 2"}));
    EXPECT_TRUE(table->GetFieldIsKey(0));
    // Dropping the index removes t.MDX and clears the header flag again.
    table->DropIndexFile();
    EXPECT_FALSE(FileExists(dir.File("t.MDX")));
    EXPECT_EQ(table->Header()[28] & 1, 0);
}

// The edit value cannot be encoded as a number: "changing" is logged before the throw but
// "changed" never is, and the record still reads 7.
TEST_F(DBFIndexHooks, AnEditThatFailsToEncodeChangesNoKey) {
    TempDir dir;
    TTableMembers members = Members({Col("ID", "Numeric", 5)});
    members.Constraints.push_back({ckPrimaryKey, "pk_t", {{0, false}}});
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIV, members);
    Insert(*table, {TVirtualValue::Integer(7)});
    table->SetRecno(0);
    std::vector<TVirtualValue> notANumber{TVirtualValue::Text("abc")};
    EXPECT_THROW(table->EditRecord(notANumber), EKalverinError);
    EXPECT_EQ(log_.Calls, (std::vector<std::string>{"create 0:pk_t", "add 0 1 7", "changing 0 7"}));
    ASSERT_TRUE(table->ReadRecord());
    EXPECT_EQ(Trim(table->GetFieldValue(0).AsText()), "7");
}

// dBASE III and HiPerSix ask for single-key files (.NTX unless the table
// is told otherwise) and leave the header's production-index flag alone.
TEST_F(DBFIndexHooks, SingleKeyFormatsAskForTheirFilesWithoutTheHeaderFlag) {
    TempDir dir;
    TTableMembers members = Members({Col("ID", "Numeric", 5)});
    members.Constraints.push_back({ckPrimaryKey, "pk_t", {{0, false}}});
    // Each format gets its own table name so their files do not collide; byte 28 stays 0 even
    // after an insert.
    for (TDBFFormat format : {TDBFFormat::dfdBaseIII, TDBFFormat::dfHiPerSix}) {
        auto table = CreateTable(dir.Path(), "t" + DBFFormatName(format), format, members);
        EXPECT_EQ(table->GetIndexClass(), TIndexFileType::itNTX);
        Insert(*table, {TVirtualValue::Integer(1)});
        EXPECT_EQ(table->Header()[28], 0);
    }
    // The FoxPro table finds its .CDX because the recording hooks write it on create; no insert
    // follows, so the log ends with its "create".
    auto fox = CreateTable(dir.Path(), "fox", TDBFFormat::dfFoxPro2, members);
    EXPECT_TRUE(FileExists(dir.File("fox.CDX")));
    EXPECT_EQ(log_.Calls,
              (std::vector<std::string>{"create 0:pk_t", "add 0 1 1", "create 0:pk_t", "add 0 1 1", "create 0:pk_t"}));
}

}  // namespace
}  // namespace kalverin::test
