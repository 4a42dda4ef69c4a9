// The limits of the file format: no table or memo file grows past its size
// limit (2 GiB; lowered here so small files reach it), record counts are
// unsigned in the header and never overflow, and what was written before a
// refused insert stays readable, also for an independent reader.
#include <gtest/gtest.h>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"

namespace kalverin::test {
namespace {

// Lowers the size limit of table and memo files for one test.
class SizeLimit {
public:
    explicit SizeLimit(uint64_t bytes) { TDBFFileStream::SetSizeLimitForTests(bytes); }
    ~SizeLimit() { TDBFFileStream::SetSizeLimitForTests(0); }
};

std::string InsertError(TDBFDBase& table, std::vector<TVirtualValue> values) {
    try {
        table.InsertRecord(values);
    } catch (const EKalverinError& e) {
        return e.Message();
    }
    return "";
}

TEST(DBFLimits, InsertThatWouldPassTheSizeLimitFailsAndKeepsEarlierRows) {
    struct Case {
        const char* what;
        TDBFFormat format;
        int memoBytes;         // length of each memo value (0: none)
        const char* fullFile;  // the file that reaches the limit
        const char* written;   // what the refused write was
    };
    const Case cases[] = {
        {"table file", TDBFFormat::dfdBaseIII, 0, "t.DBF", "record "},
        {"dBASE III memo", TDBFFormat::dfdBaseIII, 700, "t.DBT", "a memo value of 702 bytes"},
        {"dBASE VII memo", TDBFFormat::dfdBaseVII, 1500, "t.DBT", "a memo value of 1508 bytes"},
        {"FoxPro memo", TDBFFormat::dfFoxPro2, 1500, "t.FPT", "a memo value of 1508 bytes"},
        {"HiPerSix memo", TDBFFormat::dfHiPerSix, 1500, "t.SMT", "a memo value of 1500 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto memo = [&](int i) {
            return c.memoBytes ? TVirtualValue::Text(std::string(c.memoBytes, 'a' + i % 26)) : TVirtualValue();
        };
        TempDir dir;
        const uint64_t limit = 20000;
        int stored = 0;
        std::string error;
        {
            SizeLimit lowered(limit);
            auto table = CreateTable(dir.Path(), "t", c.format,
                                     Members({Col("ID", "Numeric", 6), Col("S", "Char", 200), Col("M", "Memo")}));
            for (; stored < 1000; ++stored) {
                error = InsertError(*table, {TVirtualValue::Integer(stored), TVirtualValue::Text("row"), memo(stored)});
                if (!error.empty()) break;
            }
            EXPECT_GT(stored, 2);
            EXPECT_EQ(table->GetRecordCount(), stored);
            table->Close();
        }
        const std::string file = dir.File(c.fullFile);
        EXPECT_EQ(error.rfind("Cannot write " + std::string(c.written), 0), 0u) << error;
        EXPECT_NE(error.find("file \"" + file + "\" would grow to "), std::string::npos) << error;
        EXPECT_NE(error.find("past its limit of 20000 bytes (2 GiB is the largest table or memo file"),
                  std::string::npos)
            << error;
        for (const char* f : {"t.DBF", c.fullFile}) EXPECT_LE(ReadFile(dir.File(f)).size(), limit) << f;

        auto table = OpenTable(dir.Path(), "t");
        ASSERT_EQ(table->GetRecordCount(), stored);
        for (int i = 0; i < stored; ++i) {
            table->SetRecno(i);
            ASSERT_TRUE(table->ReadRecord());
            EXPECT_EQ(table->GetFieldValue(0).AsText(), std::to_string(i));
            EXPECT_EQ(table->GetFieldNull(2) ? TVirtualValue() : table->GetFieldValue(2), memo(i));
        }
        // With the limit back at 2 GiB the table takes more rows.
        Insert(*table, {TVirtualValue::Integer(stored), TVirtualValue::Text("more"), TVirtualValue::Text("m")});
        EXPECT_EQ(table->GetRecordCount(), stored + 1);
    }
    // An independent reader sees every row written before the refusal.
    TempDir dir;
    int stored = 0;
    {
        SizeLimit lowered(3000);
        auto table =
            CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("ID", "Numeric", 6), Col("M", "Memo")}));
        while (
            InsertError(*table, {TVirtualValue::Integer(stored), TVirtualValue::Text("memo " + std::to_string(stored))})
                .empty())
            ++stored;
    }
    const auto read = RunCommand("cd " + ShellQuote(dir.Path()) +
                                 " && /usr/bin/python3 -c 'import dbfread; print(len(list(dbfread.DBF(\"t.DBF\"))), "
                                 "list(dbfread.DBF(\"t.DBF\"))[-1][\"M\"])'");
    EXPECT_EQ(read.output, std::to_string(stored) + " memo " + std::to_string(stored - 1) + "\n");
}

TEST(DBFLimits, RecordCountsAreUnsignedAndNeverOverflow) {
    TempDir dir;
    {
        auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("S", "Char", 4)}));
        Insert(*table, {TVirtualValue::Text("a")});
        Insert(*table, {TVirtualValue::Text("b")});
    }
    const std::string good = ReadFile(dir.File("t.DBF"));
    auto withCount = [&](uint32_t count) {
        std::string bytes = good;
        PutLE32(bytes.data() + 4, count);
        WriteFile(dir.File("t.DBF"), bytes);
    };
    auto readAll = [&] {
        std::string rows;
        auto table = OpenTable(dir.Path(), "t");
        for (table->First(); !table->Eof(); table->Next()) {
            if (!table->ReadRecord()) break;
            rows += table->GetFieldValue(0).AsText();
        }
        return rows;
    };
    // Counts of 2^31 and more are checked against the file like any other
    // wrong count, never read as a negative number of rows.
    for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 3u}) {
        SCOPED_TRACE(count);
        withCount(count);
        EXPECT_EQ(readAll(), "ab");
        EXPECT_EQ(LE32At(ReadFile(dir.File("t.DBF")), 4), 2u);  // the header was put right
    }
    // An insert after the largest count a record number reaches fails
    // cleanly; the rows stay readable.
    withCount(0x7FFFFFFF);
    {
        auto table = OpenTable(dir.Path(), "t");
        const std::string error = InsertError(*table, {TVirtualValue::Text("c")});
        EXPECT_EQ(error.rfind("Table \"" + dir.File("t.DBF") + "\" already holds 2147483647 records", 0), 0u) << error;
    }
    withCount(0x7FFFFFFE);
    {
        auto table = OpenTable(dir.Path(), "t");
        const std::string error = InsertError(*table, {TVirtualValue::Text("c")});
        EXPECT_EQ(error.rfind("Cannot write record 2147483647: file \"" + dir.File("t.DBF") + "\" would grow to ", 0),
                  0u)
            << error;
    }
    EXPECT_EQ(ReadFile(dir.File("t.DBF")).size(), good.size());
    EXPECT_EQ(readAll(), "ab");
}

}  // namespace
}  // namespace kalverin::test
