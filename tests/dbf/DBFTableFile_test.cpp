// The table file: layouts of every format, records, the undo log, zap, pack
// and drop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/formats/DBFVisualFoxPro.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin::test {
namespace {

TEST(DBFTableFile, NewDBaseVIITableIsByteExact) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "people", TDBFFormat::dfdBaseVII, Members({Col("NAME", "Char", 10)}));
    table->Close();
    std::string file = ReadFile(dir.File("people.DBF"));
    // The expected 118 bytes are a 68-byte header, one 48-byte field descriptor, the 0x0D
    // terminator and the 0x1A end byte.
    ASSERT_EQ(file.size(), 118u);
    std::tm today = Today();
    std::string header(68, '\0');
    header[0] = 0x04;
    // tm_year counts years since 1900, and dBASE VII stores that count unchanged in byte 1.
    header[1] = char(today.tm_year);
    header[2] = char(today.tm_mon + 1);
    header[3] = char(today.tm_mday);
    // Bytes 8 to 9 hold the header length, 68 + 48 + 1 = 117. Bytes 10 to 11 hold the record
    // length, 1 deletion-flag byte + 10 = 11.
    header[8] = 117;
    header[10] = 11;
    header[29] = 0x03;  // Windows ANSI 1252
    header.replace(32, 8, "DBWINUS0");
    EXPECT_EQ(Hex(file.substr(0, 68)), Hex(header));
    std::string descriptor(48, '\0');
    descriptor.replace(0, 4, "NAME");
    descriptor[32] = 'C';
    descriptor[33] = 10;
    EXPECT_EQ(Hex(file.substr(68, 48)), Hex(descriptor));
    EXPECT_EQ(file[116], '\x0D');
    EXPECT_EQ(file[117], '\x1A');

    table = OpenTable(dir.Path(), "people");
    Insert(*table, {TVirtualValue::Text("abc")});
    table->Close();
    file = ReadFile(dir.File("people.DBF"));
    // 117 header bytes, one 11-byte record and the end byte make 129.
    ASSERT_EQ(file.size(), 129u);
    // The record starts with a blank deletion flag, and the text is space-padded to the field's 10
    // bytes.
    EXPECT_EQ(file.substr(117, 11), " abc       ");
    EXPECT_EQ(file[128], '\x1A');
    EXPECT_EQ(LE32At(file, 4), 1u);
    EXPECT_EQ(file.substr(1, 3), header.substr(1, 3));  // the date stays the creation date
}

TEST(DBFTableFile, VisualFoxProLayoutWithNullFlags) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro,
                             Members({Col("A", "Char", 10, -1, true), Col("B", "Char", 10)}));
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    // A is NOT NULL, B nullable: three descriptors with _NullFlags.
    EXPECT_EQ(file[0], '\x30');
    // Visual FoxPro stores tm_year - 100 here, unlike dBASE VII, which stores tm_year.
    EXPECT_EQ(file[1], char(Today().tm_year - 100));
    // 32 header bytes, three 32-byte descriptors (A, B and the added _NullFlags), the terminator
    // and a 264-byte zero area give 393.
    EXPECT_EQ(LE16At(file, 8), 32 + 96 + 1 + 264);
    // Offset 12 of each descriptor is the field's place in the record: A at 1, after the deletion
    // flag, and B at 11.
    EXPECT_EQ(LE32At(file, 32 + 12), 1u);
    EXPECT_EQ(LE32At(file, 64 + 12), 11u);
    EXPECT_EQ(file.substr(96, 10), "_NullFlags");
    // Offset 18 of each descriptor is a flag byte. Each of the three columns is checked against
    // its own fixed value.
    EXPECT_EQ(uint8_t(file[96 + 18]), 0x05);
    EXPECT_EQ(uint8_t(file[64 + 18]), 0x02);
    EXPECT_EQ(uint8_t(file[32 + 18]), 0x00);
    EXPECT_EQ(file[128], '\x0D');
    EXPECT_EQ(file.substr(129, 264), std::string(264, '\0'));

    auto plain = CreateTable(dir.Path(), "u", TDBFFormat::dfVisualFoxPro,
                             Members({Col("A", "Char", 10, -1, true), Col("B", "Char", 10, -1, true)}));
    plain->Close();
    // With both columns NOT NULL, no _NullFlags descriptor is added: 32 + 64 + 1 + 264 = 361.
    EXPECT_EQ(LE16At(ReadFile(dir.File("u.DBF")), 8), 361);
}

TEST(DBFTableFile, VersionBytesAndFormatDetection) {
    struct Case {
        TDBFFormat format;
        uint8_t plain, withMemo, flagsWithMemo;
        TDBFFormat readAsPlain;
        const char* memoExt;
    };
    // Columns: version byte without memo, version byte with memo, header byte 28 with memo, format
    // detected for the plain file, and memo extension.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, 0x03, 0x83, 0, TDBFFormat::dfdBaseIII, ".DBT"},
        {TDBFFormat::dfdBaseIV, 0x03, 0x8B, 0, TDBFFormat::dfdBaseIII, ".DBT"},
        {TDBFFormat::dfdBaseV, 0x03, 0x8B, 0, TDBFFormat::dfdBaseIII, ".DBT"},
        {TDBFFormat::dfdBaseVII, 0x04, 0x8C, 0, TDBFFormat::dfdBaseVII, ".DBT"},
        {TDBFFormat::dfFoxPro2, 0x03, 0xF5, 2, TDBFFormat::dfFoxPro2, ".FPT"},
        {TDBFFormat::dfVisualFoxPro, 0x30, 0x30, 2, TDBFFormat::dfVisualFoxPro, ".FPT"},
        {TDBFFormat::dfHiPerSix, 0x65, 0xE5, 0, TDBFFormat::dfHiPerSix, ".SMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format));
        TempDir dir;
        CreateTable(dir.Path(), "plain", c.format, Members({Col("A", "Char", 5, -1, true)}))->Close();
        CreateTable(dir.Path(), "memo", c.format,
                    Members({Col("A", "Char", 5, -1, true), Col("M", "Memo", -1, -1, true)}))
            ->Close();
        std::string plain = ReadFile(dir.File("plain.DBF"));
        std::string memo = ReadFile(dir.File("memo.DBF"));
        EXPECT_EQ(uint8_t(plain[0]), c.plain);
        EXPECT_EQ(uint8_t(memo[0]), c.withMemo);
        EXPECT_EQ(uint8_t(memo[28]), c.flagsWithMemo);
        EXPECT_TRUE(FileExists(dir.File(std::string("memo") + c.memoExt)));
        // dBASE IV and V plain tables share 0x03 with dBASE III, so detection reports dBASE III
        // even when dBASE VII is requested.
        EXPECT_EQ(DetectDBFFormat(dir.File("plain.DBF"), TDBFFormat::dfdBaseVII), c.readAsPlain);
        // dBASE IV and V memo tables share 0x8B, and such a file is detected as dBASE V.
        TDBFFormat withMemo = c.format == TDBFFormat::dfdBaseIV ? TDBFFormat::dfdBaseV : c.format;
        EXPECT_EQ(DetectDBFFormat(dir.File("memo.DBF"), TDBFFormat::dfdBaseIII), withMemo);
        auto reopened = OpenTable(dir.Path(), "memo");
        EXPECT_TRUE(reopened->HasMemoFile());
    }
    EXPECT_EQ(FormatFromVersionByte(0x31), TDBFFormat::dfVisualFoxPro);
    EXPECT_EQ(FormatFromVersionByte(0xF5), TDBFFormat::dfFoxPro2);
}

// A FoxPro 2 table without memo carries dBASE III's 0x03; it is still read as
// FoxPro 2 (with its .CDX), and so is one with the 0x75 older tables carry.
TEST(DBFTableFile, FoxPro2TablesWithoutMemoKeepTheirFormat) {
    TempDir dir;
    TTableMembers members = Members({Col("K", "Numeric", 5), Col("S", "Char", 4)});
    // The primary key makes the table carry a structural .CDX, which is checked through byte 28
    // below.
    members.Constraints.push_back({ckPrimaryKey, "pk_k", {{0, false}}});
    auto table = CreateTable(dir.Path(), "fox", TDBFFormat::dfFoxPro2, members);
    Insert(*table, {TVirtualValue::Integer(7), TVirtualValue::Text("abc")});
    table->Close();
    std::string bytes = ReadFile(dir.File("fox.DBF"));
    EXPECT_EQ(uint8_t(bytes[0]), 0x03);
    EXPECT_EQ(uint8_t(bytes[28]), 1);  // the structural .CDX
    // Only byte 0 is rewritten. Byte 28 keeps its value, and whichever format is requested,
    // detection and the reopened table must both give FoxPro 2 with field 0 still a key.
    for (uint8_t version : {0x03, 0x75}) {
        SCOPED_TRACE(int(version));
        bytes[0] = char(version);
        WriteFile(dir.File("fox.DBF"), bytes);
        for (TDBFFormat requested : {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV, TDBFFormat::dfVisualFoxPro})
            EXPECT_EQ(DetectDBFFormat(dir.File("fox.DBF"), requested), TDBFFormat::dfFoxPro2);
        auto reopened = OpenTable(dir.Path(), "fox");
        EXPECT_EQ(reopened->Format(), TDBFFormat::dfFoxPro2);
        EXPECT_TRUE(reopened->GetFieldIsKey(0));
    }
    // A dBASE III table with the same fields stays dBASE III.
    CreateTable(dir.Path(), "three", TDBFFormat::dfdBaseIII, Members({Col("K", "Numeric", 5)}))->Close();
    EXPECT_EQ(DetectDBFFormat(dir.File("three.DBF"), TDBFFormat::dfFoxPro2), TDBFFormat::dfdBaseIII);
}

TEST(DBFTableFile, InsertsDeletesAndReadsBack) {
    TempDir dir;
    auto table =
        CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("K", "Numeric", 5), Col("S", "Char", 4)}));
    for (int i = 1; i <= 3; ++i)
        Insert(*table, {TVirtualValue::Integer(i), TVirtualValue::Text("r" + std::to_string(i))});
    table->SetRecno(1);
    table->SetRecordDeleted(true);
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    // A dBASE III header is 32 bytes plus 32 per descriptor plus the terminator: 32 + 64 + 1 = 97.
    int offset = 32 + 64 + 1;
    EXPECT_EQ(LE32At(file, 4), 3u);
    // Each 10-byte record is a flag byte, K right-aligned in 5 bytes and S padded to 4. The
    // deleted second record has the '*' flag.
    EXPECT_EQ(file.substr(offset, 30), "     1r1  *    2r2       3r3  ");
    EXPECT_EQ(file.size(), size_t(offset + 30 + 1));
    EXPECT_EQ(file.back(), '\x1A');

    table = OpenTable(dir.Path(), "t");
    std::vector<std::string> live;
    for (table->First(); !table->Eof(); table->Next()) {
        ASSERT_TRUE(table->ReadRecord());
        // Iteration still visits deleted records, so they are filtered here by their flag.
        if (!table->GetRecordDeleted()) live.push_back(table->GetFieldValue(1).AsText());
    }
    EXPECT_EQ(live, (std::vector<std::string>{"r1", "r3"}));
    // The record count still includes the deleted record.
    EXPECT_EQ(table->GetRecordCount(), 3);
}

TEST(DBFTableFile, RollbackMarksInsertsDeletedAndRestoresEdits) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII, Members({Col("S", "Char", 4)}));
    Insert(*table, {TVirtualValue::Text("keep")});
    table->StartTransaction();
    Insert(*table, {TVirtualValue::Text("new1")});
    Insert(*table, {TVirtualValue::Text("new2")});
    table->SetRecno(0);
    std::vector<TVirtualValue> edit{TVirtualValue::Text("chg")};
    table->EditRecord(edit);
    // Rollback does not remove the two inserts; it marks them deleted and puts "keep" back over
    // the edit, so the count stays 3.
    table->RollbackTransaction();
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    // The header is 68 + 48 + 1 = 117 bytes, and each record is 5 bytes: a flag and 4 characters.
    EXPECT_EQ(file.substr(68 + 48 + 1, 15), " keep*new1*new2");
    EXPECT_EQ(LE32At(file, 4), 3u);
}

// Zap and pack renumber or cut the records the undo log points at: inside a
// transaction they are refused, and the rollback still restores the table.
TEST(DBFTableFile, ZapAndPackAreRefusedInsideATransaction) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII, Members({Col("S", "Char", 4)}));
    Insert(*table, {TVirtualValue::Text("keep")});
    Insert(*table, {TVirtualValue::Text("gone")});
    table->SetRecno(1);
    table->SetRecordDeleted(true);
    table->StartTransaction();
    Insert(*table, {TVirtualValue::Text("new")});
    // Each action runs in turn against the same open transaction, so both refusals are checked
    // before the single rollback.
    for (const auto& [name, action] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"zap", [&] { table->ZapTable(); }}, {"pack", [&] { table->PackTable(true, true); }}}) {
        try {
            action();
            // ADD_FAILURE does not end the test, so pack is still tried even if zap ran.
            ADD_FAILURE() << name << " ran inside a transaction";
        } catch (const EKalverinError& e) {
            EXPECT_NE(std::string(e.what()).find("while a transaction is open"), std::string::npos) << e.what();
        }
        // A refused zap or pack must leave all three records in place, including the uncommitted
        // insert.
        EXPECT_EQ(table->GetRecordCount(), 3) << name;
    }
    table->RollbackTransaction();
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    // "gone" stays deleted from before the transaction, and the rolled-back "new" is marked
    // deleted as well.
    EXPECT_EQ(file.substr(68 + 48 + 1, 15), " keep*gone*new ");
    table = OpenTable(dir.Path(), "t");
    // Once no transaction is open, the same zap is allowed.
    table->ZapTable();
    EXPECT_EQ(table->GetRecordCount(), 0);
}

TEST(DBFTableFile, OverstatedRecordCountIsCorrected) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("S", "Char", 4)}));
    Insert(*table, {TVirtualValue::Text("a")});
    Insert(*table, {TVirtualValue::Text("b")});
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    // The 0x1A end byte now sits where a third record would begin.
    file[4] = 3;  // one more than exist; the end byte stands where record 3 should
    WriteFile(dir.File("t.DBF"), file);
    table = OpenTable(dir.Path(), "t");
    int seen = 0;
    for (table->First(); !table->Eof(); table->Next())
        if (table->ReadRecord()) ++seen;
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(table->GetRecordCount(), 2);
    table->Close();
    // The corrected count is written back to the header on Close.
    EXPECT_EQ(LE32At(ReadFile(dir.File("t.DBF")), 4), 2u);
}

TEST(DBFTableFile, CutFieldNamesAreMadeUnique) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII,
                             Members({Col("CustomerAddress1", "Char", 5), Col("CustomerAddress2", "Char", 5),
                                      Col("Customer_1", "Char", 5), Col("CustomerAddress3", "Char", 5)}));
    std::vector<std::string> names;
    for (int i = 0; i < table->GetFieldCount(); ++i) names.push_back(table->GetFieldName(i));
    // The third column's own name is kept; the duplicates take the next free suffix.
    EXPECT_EQ(names, (std::vector<std::string>{"CustomerAd", "Customer_2", "Customer_1", "Customer_3"}));
    // The lookup ignores case: "customer_2" finds column 1.
    EXPECT_EQ(table->GetFieldNo("customer_2"), 1);

    auto vii =
        CreateTable(dir.Path(), "v", TDBFFormat::dfdBaseVII,
                    Members({Col("ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCDEFG1", "Char", 5),
                             Col("ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCDEFG2", "Char", 5), Col("ShortName12", "Char", 5)}));
    // dBASE VII keeps 32 characters. The duplicate is cut to 30 so that "_1" still fits in 32.
    EXPECT_EQ(vii->GetFieldName(0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCDE");
    EXPECT_EQ(vii->GetFieldName(1), "ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABC_1");
    EXPECT_EQ(vii->GetFieldName(2), "ShortName12");
}

TEST(DBFTableFile, LengthsThatDoNotFitTheirTypeAreRefused) {
    struct Case {
        TDBFFormat format;
        TColumnInfo column;
        const char* message;
    };
    // Each case expects the exact message text, as it stands, including the spelling "Feild".
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, Col("C", "Char", 300),
         "Field C (Char(300)) cannot be created in a dfdBaseIII table: a C field is 1 to 254 bytes wide"},
        {TDBFFormat::dfdBaseIII, Col("N", "Numeric", 40),
         "Field N (Numeric(40)) cannot be created in a dfdBaseIII table: a N field is 1 to 32 bytes wide"},
        {TDBFFormat::dfdBaseIII, Col("D", "Date", 6),
         "Field D (Date(6)) cannot be created in a dfdBaseIII table: a D field is always 8 bytes wide"},
        {TDBFFormat::dfdBaseVII, Col("O", "Double", 10),
         "Field O (Double(10)) cannot be created in a dfdBaseVII table: a O field is always 8 bytes wide"},
        {TDBFFormat::dfdBaseVII, Col("I", "Integer", 2),
         "Field I (Integer(2)) cannot be created in a dfdBaseVII table: a I field is always 4 bytes wide"},
        {TDBFFormat::dfVisualFoxPro, Col("M", "Memo", 10),
         "Field M (Memo(10)) cannot be created in a dfVisualFoxPro table: a M field is always 4 bytes wide"},
        {TDBFFormat::dfdBaseVII, Col("V", "Varchar", 254), "Feild type V not allowed for table type dfdBaseVII"},
        {TDBFFormat::dfdBaseIII, Col("I", "Integer"), "Feild type I not allowed for table type dfdBaseIII"},
        {TDBFFormat::dfdBaseIV, Col("I", "Integer"), "Feild type I not allowed for table type dfdBaseIV"},
        {TDBFFormat::dfdBaseIII, Col("X", "Whatever"), "Unknown field type Whatever"},
        {TDBFFormat::dfdBaseIII, Col("C", "Char"), "Unknown field length for field C type Char"},
        {TDBFFormat::dfVisualFoxPro, Col("W", "Blob", 10),
         "Field W (Blob(10)) cannot be created in a dfVisualFoxPro table: a W field is always 4 bytes wide"},
        {TDBFFormat::dfVisualFoxPro, Col("P", "Picture", 4), "Type P not implemented yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        // MakeDBFTable does not create the file; CreateTable below must throw before any table
        // exists.
        auto table = MakeDBFTable(dir.Path(), "t", c.format);
        try {
            table->CreateTable(Members({c.column}));
            FAIL() << "created";
        } catch (const EKalverinError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    TempDir dir;
    // The Varchar type refused for dBASE VII in the cases above is accepted by Visual FoxPro, with
    // its given length.
    auto vfp = CreateTable(dir.Path(), "v", TDBFFormat::dfVisualFoxPro, Members({Col("V", "Varchar", 254)}));
    EXPECT_EQ(vfp->GetFieldDbfType(0), 'V');
    EXPECT_EQ(vfp->GetFieldLength(0), 254);
}

TEST(DBFTableFile, ZapPackAndDrop) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIV, Members({Col("S", "Char", 3), Col("M", "Memo")}));
    for (const char* s : {"one", "two", "six"})
        Insert(*table, {TVirtualValue::Text(s), TVirtualValue::Text(std::string(s) + " memo")});
    table->SetRecno(1);
    table->SetRecordDeleted(true);
    // Packing drops the deleted record 1. "six" moves to record 1 and still reaches its memo
    // value.
    table->PackTable(true, true);
    EXPECT_EQ(table->GetRecordCount(), 2);
    table->SetRecno(1);
    ASSERT_TRUE(table->ReadRecord());
    EXPECT_EQ(table->GetFieldValue(0).AsText(), "six");
    EXPECT_EQ(table->GetFieldValue(1).AsText(), "six memo");
    table->Close();
    // The memo file is rebuilt with one 512-byte header block and one block for each surviving
    // value; "two memo" is gone.
    EXPECT_EQ(ReadFile(dir.File("t.DBT")).size(), 3u * 512);  // header and two values
    // Packing leaves no t.TMP file behind.
    EXPECT_FALSE(FileExists(dir.File("t.TMP")));

    table = OpenTable(dir.Path(), "t");
    table->ZapTable();
    table->Close();
    std::string file = ReadFile(dir.File("t.DBF"));
    EXPECT_EQ(LE32At(file, 4), 0u);
    // After zap only the 97-byte header and the end byte remain.
    EXPECT_EQ(file.size(), size_t(32 + 64 + 1 + 1));
    // The memo file is cut back to its header block.
    EXPECT_EQ(ReadFile(dir.File("t.DBT")).size(), 512u);

    table = OpenTable(dir.Path(), "t");
    // Dropping the table removes both the table file and its memo file.
    table->DropTable();
    EXPECT_FALSE(FileExists(dir.File("t.DBF")));
    EXPECT_FALSE(FileExists(dir.File("t.DBT")));
}

TEST(DBFTableFile, DeletingAFileThatCannotGoNamesIt) {
    TempDir dir;
    EXPECT_NO_THROW(TDBFDBase::DeleteTableFile(dir.File("missing.DBT")));  // nothing to delete is fine
    const std::string blocked = dir.File("t.DBT");
    // A directory at the memo path makes the delete fail, and the resulting error must name the
    // cause and the path.
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);  // a folder where the memo file should be
    try {
        TDBFDBase::DeleteTableFile(blocked);
        FAIL() << "a folder was deleted as a file";
    } catch (const EKalverinError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot delete file, error \"Is a directory\" (file \"" + blocked + "\")");
    }
}

TEST(DBFTableFile, VisualFoxProZapWritesNoEndByte) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro, Members({Col("S", "Char", 3, -1, true)}));
    Insert(*table, {TVirtualValue::Text("x")});
    table->ZapTable();
    table->Close();
    // The expected size is 32 + 32 + 1 + 264 = 329: one descriptor and no end byte after zap.
    EXPECT_EQ(ReadFile(dir.File("t.DBF")).size(), 361u - 32u);
}

TEST(DBFTableFile, SecondOpenerIsRefusedWhileOpen) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("S", "Char", 3)}));
    auto other = MakeDBFTable(dir.Path(), "t", TDBFFormat::dfdBaseIII);
    // The second handle is refused while the first keeps the table open, and succeeds once it is
    // closed.
    EXPECT_THROW(other->Open(), EKalverinError);
    table->Close();
    EXPECT_TRUE(other->Open());
}

TEST(DBFTableFile, LowerCaseFileNamesAreFound) {
    TempDir dir;
    // The lower-case extension given for the table is also used for the memo file's name.
    CreateTable(dir.Path(), "orders.dbf", TDBFFormat::dfFoxPro2, Members({Col("S", "Char", 3), Col("M", "Memo")}))
        ->Close();
    EXPECT_TRUE(FileExists(dir.File("orders.fpt")));
    // Opening under the upper-case name must still find and report the lower-case files.
    auto table = OpenTable(dir.Path(), "ORDERS");
    EXPECT_EQ(table->FileName(), dir.File("orders.dbf"));
    EXPECT_TRUE(table->HasMemoFile());
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

// Builds a dBASE VII table NAME C(10), QTY I(4) with a field-property area
// holding the given 15-byte descriptors and value bytes.
void WriteWithProperties(const TempDir& dir, const std::vector<std::string>& descriptors, const std::string& data) {
    // The header is 68 + 2 * 48 + 1 = 165 bytes, and the property area starts right after it.
    CreateTable(dir.Path(), "p", TDBFFormat::dfdBaseVII, Members({Col("NAME", "Char", 10), Col("QTY", "Integer")}))
        ->Close();
    std::string file = ReadFile(dir.File("p.DBF"));
    std::string head = file.substr(0, 68 + 96 + 1);
    std::string area(16, '\0');
    // The area starts with a 16-byte block holding the descriptor count at byte 0 and 16 at byte
    // 2, followed by the descriptors and then the value bytes.
    area[0] = char(descriptors.size());
    area[2] = 16;
    for (const auto& d : descriptors) area += d;
    area += data;
    size_t dataOffset = head.size() + area.size();
    // The data offset is stored little-endian at bytes 8 to 9, so the header length now covers the
    // property area too.
    head[8] = char(dataOffset & 0xFF);
    head[9] = char(dataOffset >> 8);
    WriteFile(dir.File("p.DBF"), head + area + "\x1A");
}

// One property descriptor: field number, property kind, field type code,
// and the value's place (relative to the area) and length.
std::string Property(int field, int prop, int type, int offset, int length) {
    // Offset and length are single bytes at positions 11 and 13, so both must be below 256.
    return Bytes({0, 0, field, 0, prop, type, 0, 0, 0, 0, 0, offset, 0, length, 0});
}

TEST(DBFTableFile, UnknownFormatIsRefused) {
    TempDir dir;
    try {
        // 9 is not one of the TDBFFormat values these tests use, and MakeDBFTable itself throws.
        MakeDBFTable(dir.Path(), "t", static_cast<TDBFFormat>(9));
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_EQ(e.Message(), "Unknown DBFFormat 9");
    }
}

TEST(DBFTableFile, DBaseVIIPropertiesGiveRequiredFlagAndDefaults) {
    TempDir dir;
    // 16 + 2 * 15 = 46, the first byte after two descriptors, where the value bytes start.
    int valueAt = 16 + 2 * 15;
    // A zero-length kind-1 property marks NAME required. The kind-4 property gives QTY the default
    // whose four bytes 80 00 00 05 read back as "5".
    WriteWithProperties(dir, {Property(1, 1, 1, valueAt, 0), Property(2, 4, 11, valueAt, 4)}, Bytes({0x80, 0, 0, 5}));
    auto table = OpenTable(dir.Path(), "p");
    EXPECT_TRUE(table->DescribeField(0).IsRequired);
    EXPECT_FALSE(table->DescribeField(0).HasDefault);
    auto qty = table->DescribeField(1);
    ASSERT_TRUE(qty.HasDefault);
    EXPECT_EQ(qty.Default.AsText(), "5");
    table->Close();

    // A kind-4 property with type code 3 is only refused when the field is described, not when the
    // table is opened.
    WriteWithProperties(dir, {Property(1, 4, 3, 16 + 15, 1)}, "x");
    table = OpenTable(dir.Path(), "p");
    try {
        table->DescribeField(0);
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_EQ(e.Message(), "Not supported: types memo, binary, blob in props NAME");
    }
    table->Close();

    // Property kind 9 is refused during Open itself.
    WriteWithProperties(dir, {Property(1, 9, 1, 16 + 15, 0)}, "");
    table = MakeDBFTable(dir.Path(), "p", TDBFFormat::dfdBaseVII);
    try {
        table->Open();
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_EQ(e.Message(), "Unknown prop type 9");
    }
}

}  // namespace
}  // namespace kalverin::test
