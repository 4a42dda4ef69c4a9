// Damaged table and memo files give a clear error, never a crash or a read
// past a buffer. This file is also built under AddressSanitizer.
#include <gtest/gtest.h>

#include <functional>

#include <random>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin::test {
namespace {

std::string OpenError(const std::string& folder, const std::string& name) {
    try {
        auto table = OpenTable(folder, name);
        for (table->First(); !table->Eof(); table->Next()) {
            if (!table->ReadRecord()) break;
            for (int i = 0; i < table->GetFieldCount(); ++i)
                if (!table->GetFieldNull(i)) table->GetFieldValue(i);
        }
    } catch (const EKalverinError& e) {
        return e.Message();
    }
    return "";
}

// A dBASE III table with one C(4) field and two records.
std::string SmallTable(const TempDir& dir) {
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("S", "Char", 4)}));
    Insert(*table, {TVirtualValue::Text("a")});
    Insert(*table, {TVirtualValue::Text("b")});
    table->Close();
    return ReadFile(dir.File("t.DBF"));
}

TEST(DBFCorruptInput, DamagedTableFilesGiveClearErrors) {
    TempDir dir;
    const std::string good = SmallTable(dir);
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    std::string cutRecord = good.substr(0, good.size() - 3);  // the last record is cut short
    std::string tinyOffset = good;
    tinyOffset[8] = 20;  // data offset inside the header
    std::string wideField = good;
    wideField[32 + 16] = 40;  // the field runs past the 5-byte record
    std::string noRecLen = good;
    noRecLen[10] = 0;
    std::string pastEnd = good;
    pastEnd[8] = char(0xF0);  // data offset far past the end: descriptors run out
    pastEnd[9] = 0x01;
    pastEnd[64] = 'X';  // and the terminator is gone
    std::string badType = good;
    badType[32 + 11] = 'Z';
    const Case cases[] = {
        {"truncated header", good.substr(0, 20),
         "Error: FileStream.Size 20, readed 20: table file \"" + dir.File("t.DBF") +
             "\" is shorter than the 32-byte header of a DBF table"},
        {"record count past the file", cutRecord, "Read 3 bytes instead of 5"},
        {"data offset inside the header", tinyOffset,
         "Table \"" + dir.File("t.DBF") + "\" has data offset 20, inside its 32-byte header"},
        {"field past the record", wideField,
         "Table \"" + dir.File("t.DBF") +
             "\" is damaged: its 1 fields take 41 bytes with the deletion flag, more than its record length 5"},
        {"record length 0", noRecLen, "Table \"" + dir.File("t.DBF") + "\" has record length 0"},
        {"descriptors past the data offset", pastEnd,
         "error: readed 12: table file \"" + dir.File("t.DBF") + "\" ends inside its field descriptors"},
        {"unknown field type", badType,
         "Feild type Z not allowed for table type dfdBaseIII: field S of table \"" + dir.File("t.DBF") + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.File("t.DBF"), c.bytes);
        EXPECT_EQ(OpenError(dir.Path(), "t"), c.message);
    }
    std::string outside = good;
    outside[32 + 16] = 4;
    outside[10] = 3;  // record length 3 for a 4-byte field
    WriteFile(dir.File("t.DBF"), outside);
    EXPECT_EQ(OpenError(dir.Path(), "t"),
              "Table \"" + dir.File("t.DBF") +
                  "\" is damaged: its 1 fields take 5 bytes with the deletion flag, more than its record length 3");
}

// A header length (bytes 8-9) off by a few bytes would read every record
// from the wrong place: each format refuses it, naming both lengths, and the
// sound header still opens.
TEST(DBFCorruptInput, HeaderLengthThatDisagreesWithTheFieldsIsRefused) {
    const TDBFFormat formats[] = {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV,      TDBFFormat::dfdBaseVII,
                                  TDBFFormat::dfFoxPro2,  TDBFFormat::dfVisualFoxPro, TDBFFormat::dfHiPerSix};
    for (const TDBFFormat format : formats) {
        SCOPED_TRACE(DBFFormatName(format));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", format, Members({Col("ID", "Numeric", 6), Col("S", "Char", 4)}));
        for (int i = 1; i <= 30; ++i) Insert(*table, {TVirtualValue::Integer(i), TVirtualValue::Text("r")});
        table->Close();
        const std::string good = ReadFile(dir.File("t.DBF"));
        const int length = static_cast<unsigned char>(good[8]) | static_cast<unsigned char>(good[9]) << 8;
        EXPECT_EQ(OpenError(dir.Path(), "t"), "");
        for (const int shift : {1, -1, 2, -8, 16}) {
            SCOPED_TRACE(shift);
            std::string bytes = good;
            bytes[8] = static_cast<char>((length + shift) & 0xFF);
            bytes[9] = static_cast<char>((length + shift) >> 8);
            WriteFile(dir.File("t.DBF"), bytes);
            const std::string error = OpenError(dir.Path(), "t");
            // A shift that cuts into the descriptors is refused as before;
            // every other one names both lengths.
            if (error.find("ends inside the field descriptors") != std::string::npos) continue;
            const std::string head = "Table \"" + dir.File("t.DBF") +
                                     "\" is damaged: its header length (bytes 8-9) says " +
                                     std::to_string(length + shift) + ", but its format and its ";
            const std::string tail = " field descriptors put the first record at byte " + std::to_string(length);
            EXPECT_EQ(error.substr(0, head.size()), head) << error;
            EXPECT_TRUE(error.size() > tail.size() && error.substr(error.size() - tail.size()) == tail) << error;
        }
    }
}

// A dBASE VII field property area vouches for the header length only as far
// as it reaches: its own length (bytes 14-15 of the area) when it is one the
// area can have, or, left 0, as far as its properties and their values go.
// With an impossible length, or bytes past the properties of an area of no
// given length, a header length 16 bytes off read every record from the
// wrong place. Such a table is refused, naming both lengths; an area with a
// sound length, or none given and zero padding after its properties, still
// opens.
TEST(DBFCorruptInput, PropertyAreaVouchesForTheHeaderLengthOnlyAsFarAsItReaches) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII,
                             Members({Col("ID", "Numeric", 6), Col("S", "Char", 4)}));
    for (int i = 1; i <= 30; ++i) Insert(*table, {TVirtualValue::Integer(i), TVirtualValue::Text("r")});
    table->Close();
    const std::string plain = ReadFile(dir.File("t.DBF"));
    const size_t end = static_cast<unsigned char>(plain[8]) | static_cast<unsigned char>(plain[9]) << 8;
    ASSERT_EQ(plain[end - 1], '\x0D');  // the descriptors' end mark, then the records
    // A property area of 20 bytes after the end mark, no properties in it,
    // with a byte that is not padding at `strayAt`.
    auto withArea = [&](size_t areaLength, int shift, size_t strayAt) {
        std::string area(20, '\0');
        area[strayAt] = static_cast<char>(0xFF);
        area[14] = static_cast<char>(areaLength & 0xFF);
        area[15] = static_cast<char>(areaLength >> 8);
        std::string bytes = plain.substr(0, end) + area + plain.substr(end);
        const size_t length = end + area.size() + static_cast<size_t>(shift);
        bytes[8] = static_cast<char>(length & 0xFF);
        bytes[9] = static_cast<char>(length >> 8);
        WriteFile(dir.File("t.DBF"), bytes);
        return OpenError(dir.Path(), "t");
    };
    EXPECT_EQ(withArea(20, 0, 6), "");
    EXPECT_EQ(withArea(20, 0, 17), "");
    EXPECT_EQ(withArea(0, 0, 6), "");
    struct Case {
        size_t areaLength;
        int shift;
        size_t strayAt;
    };
    for (const Case& c : {Case{0xFFFF, 0, 6}, Case{0xFFFF, 16, 6}, Case{0, 0, 17}, Case{0, -4, 17}, Case{0, 16, 17}}) {
        SCOPED_TRACE(std::to_string(c.areaLength) + " " + std::to_string(c.shift) + " " + std::to_string(c.strayAt));
        const std::string error = withArea(c.areaLength, c.shift, c.strayAt);
        EXPECT_NE(error.find("is damaged: its header length (bytes 8-9) says " + std::to_string(end + 20 + c.shift) +
                             ", but its format and its 2 field descriptors put the first record at byte " +
                             std::to_string(end + c.strayAt)),
                  std::string::npos)
            << error;
    }
}

// A Visual FoxPro header length moved into the backlink area, onto a byte
// that is not zero there, would pass for a table written without a
// backlink: the byte it points at begins no record, so it is refused (its
// descriptors count the _NullFlags field too).
TEST(DBFCorruptInput, HeaderLengthInsideTheBacklinkIsRefused) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro,
                             Members({Col("ID", "Numeric", 6), Col("S", "Char", 4)}));
    for (int i = 1; i <= 30; ++i) Insert(*table, {TVirtualValue::Integer(i), TVirtualValue::Text("r")});
    table->Close();
    std::string bytes = ReadFile(dir.File("t.DBF"));
    const int length = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const int moved = length - 16;
    bytes[8] = static_cast<char>(moved & 0xFF);
    bytes[9] = static_cast<char>(moved >> 8);
    bytes[static_cast<size_t>(moved)] = static_cast<char>(0x80);
    WriteFile(dir.File("t.DBF"), bytes);
    EXPECT_EQ(OpenError(dir.Path(), "t"),
              "Table \"" + dir.File("t.DBF") + "\" is damaged: its header length (bytes 8-9) says " +
                  std::to_string(moved) + ", but the byte there (128) begins no record after its 3 field descriptors");
}

TEST(DBFCorruptInput, AppendingRefusesACountPastTheFileUntilReadingMendsIt) {
    // Reading where the file ends sets the count to the records there, also
    // when the record read lies far past the end; then a new record follows
    // them, with no hole before it.
    const std::pair<const char*, std::function<void(TDBFDBase&)>> reads[] = {
        {"a scan to the end",
         [](TDBFDBase& table) {
             for (table.First(); !table.Eof(); table.Next())
                 if (!table.ReadRecord()) break;
         }},
        {"record 51 read out of order",
         [](TDBFDBase& table) {
             table.SetRecno(50);
             EXPECT_FALSE(table.ReadRecord());
         }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string bytes = SmallTable(dir);
        bytes[4] = 100;  // two records in the file, a hundred in the header
        WriteFile(dir.File("t.DBF"), bytes);
        auto table = OpenTable(dir.Path(), "t");
        try {
            Insert(*table, {TVirtualValue::Text("c")});
            ADD_FAILURE() << "a record was appended past the file's end";
        } catch (const EKalverinError& e) {
            EXPECT_EQ(e.Message(), "Table \"" + dir.File("t.DBF") +
                                       "\" is damaged: its header counts 100 records, more than the file holds; "
                                       "no record is added");
        }
        EXPECT_EQ(ReadFile(dir.File("t.DBF")).size(), bytes.size());
        read(*table);
        EXPECT_EQ(table->GetRecordCount(), 2);
        const int recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
        Insert(*table, {TVirtualValue::Text("c")});
        table->Close();
        EXPECT_EQ(ReadFile(dir.File("t.DBF")).size(), bytes.size() + recordLength);
        auto reopened = OpenTable(dir.Path(), "t");
        EXPECT_EQ(reopened->GetRecordCount(), 3);
        reopened->SetRecno(2);
        ASSERT_TRUE(reopened->ReadRecord());
        EXPECT_EQ(reopened->GetFieldValue(0).AsText(), "c");
    }
}

TEST(DBFCorruptInput, DamagedMemoFilesGiveClearErrors) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "m", TDBFFormat::dfdBaseVII, Members({Col("M", "Memo")}));
    Insert(*table, {TVirtualValue::Text("hello memo")});
    table->Close();
    std::string memo = ReadFile(dir.File("m.DBT"));

    std::string badSign = memo;
    badSign[512] = 0x12;
    WriteFile(dir.File("m.DBT"), badSign);
    const std::string inTable = "; table \"" + dir.File("m.DBF") + "\", record 1, field M";
    const std::string block1 = " (memo file \"" + dir.File("m.DBT") + "\", block 1 at offset 512)";
    EXPECT_EQ(OpenError(dir.Path(), "m"), "Wrong DBT BlockHeader Sign 0008FF12" + block1 + inTable);

    std::string badSize = memo;
    badSize[516] = 3;
    WriteFile(dir.File("m.DBT"), badSize);
    EXPECT_EQ(OpenError(dir.Path(), "m"), "Wrong DBT BlockHeader Size 00000003" + block1 + inTable);

    std::string tooLong = memo.substr(0, 528);
    tooLong[516] = char(0xF0);  // 240 bytes claimed, 8 stored
    WriteFile(dir.File("m.DBT"), tooLong);
    EXPECT_EQ(OpenError(dir.Path(), "m"), "Memo value at block 1 of \"" + dir.File("m.DBT") +
                                              "\" needs 232 bytes at offset 520 but the file ends after 8" + inTable);

    std::string cutHeader = memo.substr(0, 516);  // the block header of the value is cut
    WriteFile(dir.File("m.DBT"), cutHeader);
    EXPECT_EQ(OpenError(dir.Path(), "m"),
              "DBT read error, 4 bytes instead of 8" + block1 + ": the file ends there" + inTable);

    WriteFile(dir.File("m.DBT"), memo.substr(0, 10));
    EXPECT_EQ(OpenError(dir.Path(), "m"), "TMemoFile.Open exception (memo file \"" + dir.File("m.DBT") +
                                              "\" holds 10 bytes, less than its 22-byte header)");

    auto fox = CreateTable(dir.Path(), "f", TDBFFormat::dfVisualFoxPro, Members({Col("M", "Memo")}));
    Insert(*fox, {TVirtualValue::Text("fox memo")});
    fox->Close();
    std::string fpt = ReadFile(dir.File("f.FPT"));
    fpt[512 + 4] = 0x7F;  // a length of about two gigabytes
    WriteFile(dir.File("f.FPT"), fpt);
    std::string error = OpenError(dir.Path(), "f");
    EXPECT_NE(error.find("Memo value at block 8 of"), std::string::npos) << error;
    EXPECT_NE(error.find("f.FPT"), std::string::npos) << error;
}

// Date-time fields holding values no calendar reaches (a damaged record)
// fail naming the field and record instead of overflowing on the way to text.
TEST(DBFCorruptInput, DateTimesOutOfRangeGiveClearErrors) {
    struct Case {
        TDBFFormat format;
        const char* type;
        std::string bytes;
    };
    const Case cases[] = {
        {TDBFFormat::dfdBaseVII, "Timestamp", Bytes({0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},  // 1.8e308 ms
        {TDBFFormat::dfdBaseVII, "Timestamp", Bytes({0xFF, 0xF8, 0, 0, 0, 0, 0, 0})},                    // NaN
        {TDBFFormat::dfdBaseVII, "Timestamp", Bytes({0xC3, 0xE0, 0, 0, 0, 0, 0, 0})},                    // -9e18 ms
        {TDBFFormat::dfVisualFoxPro, "DateTime", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0})},           // day 2^31-1
        {TDBFFormat::dfVisualFoxPro, "DateTime", Bytes({1, 0, 0, 0x80, 0, 0, 0, 0})},                    // day < 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", c.format, Members({Col("T", c.type, -1, -1, true)}));
        Insert(*table, {TVirtualValue::Text("2020-01-02 03:04:05")});
        const int64_t at = table->DataOffset() + table->GetFieldOffset(0);
        table->Close();
        std::string bytes = ReadFile(dir.File("t.DBF"));
        bytes.replace(static_cast<size_t>(at), 8, c.bytes);
        WriteFile(dir.File("t.DBF"), bytes);
        EXPECT_EQ(OpenError(dir.Path(), "t"),
                  "Record 1 holds a date-time out of range in field T of table \"" + dir.File("t.DBF") + "\"");
    }
}

// Every prefix of a table and its memo file, and many random byte changes,
// either open and read or fail with an error.
TEST(DBFCorruptInput, DamagedCompactLeafLayoutsGiveAnAnswerOrAClearError) {
    // A leaf layout whose record numbers take all 64 bits of an entry leaves
    // no bits for the counts: read without shifting a 64-bit value by 64.
    TempDir dir;
    TTableMembers members = Members({Col("CODE", "Char", 6)});
    members.Constraints = {{ckPrimaryKey, "pk_t", {{0, false}}}};
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro, members);
    Insert(*table, {TVirtualValue::Text("abc")});
    table->Close();
    std::string cdx = ReadFile(dir.File("t.CDX"));
    const size_t root = 2560;  // the tag's root leaf, after the directory and the tag header
    for (const std::string& layout :
         {std::string("\x40\x00\x00\x08", 4), std::string("\x38\x08\x00\x08", 4), std::string("\x00\x00\x00\x00", 4)}) {
        std::string damaged = cdx;
        damaged.replace(root + 20, 4, layout);
        WriteFile(dir.File("t.CDX"), damaged);
        try {
            auto reopened = OpenTable(dir.Path(), "t");
            auto& file = dynamic_cast<TDBFIndexTableHooks&>(*reopened->IndexHooks()).File();
            file.Dump(0);
        } catch (const EKalverinError& e) {
            EXPECT_NE(e.Message().find("t.CDX"), std::string::npos) << e.Message();
        }
    }
}

TEST(DBFCorruptInput, TruncatedAndScrambledFilesNeverCrash) {
    const TDBFFormat formats[] = {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseV,       TDBFFormat::dfdBaseVII,
                                  TDBFFormat::dfFoxPro2,  TDBFFormat::dfVisualFoxPro, TDBFFormat::dfHiPerSix};
    std::mt19937 random(20240611);
    for (TDBFFormat format : formats) {
        SCOPED_TRACE(DBFFormatName(format));
        TempDir dir;
        std::vector<TColumnInfo> columns{Col("C", "Char", 6), Col("N", "Numeric", 8, 2), Col("D", "Date"),
                                         Col("L", "Logical"), Col("M", "Memo")};
        if (format == TDBFFormat::dfdBaseVII) {
            columns.push_back(Col("I", "Integer"));
            columns.push_back(Col("T", "Timestamp"));
            columns.push_back(Col("A", "Autoinc"));
        }
        if (format == TDBFFormat::dfVisualFoxPro) {
            columns.push_back(Col("V", "Varchar", 9));
            columns.push_back(Col("T", "DateTime"));
            columns.push_back(Col("Y", "Currency"));
        }
        auto table = CreateTable(dir.Path(), "t", format, Members(columns));
        for (int r = 0; r < 3; ++r) {
            std::vector<TVirtualValue> row{
                TVirtualValue::Text("row" + std::to_string(r)), TVirtualValue::Float(r * 1.5),
                TVirtualValue::Text("2020-01-0" + std::to_string(r + 1)), TVirtualValue::Boolean(r % 2),
                TVirtualValue::Text(std::string(100 * r + 5, 'm'))};
            if (format == TDBFFormat::dfdBaseVII)
                for (auto v :
                     {TVirtualValue::Integer(r - 1), TVirtualValue::Text("2021-02-03 04:05:06"), TVirtualValue()})
                    row.push_back(v);
            if (format == TDBFFormat::dfVisualFoxPro)
                for (auto v : {TVirtualValue::Text("abc"), TVirtualValue::Text("2021-02-03 04:05:06"),
                               TVirtualValue::Float(2.5)})
                    row.push_back(v);
            table->InsertRecord(row);
        }
        std::string memoName = table->MemoFileName();
        table->Close();
        const std::string dbf = ReadFile(dir.File("t.DBF"));
        const std::string memo = ReadFile(memoName);
        for (size_t cut = 0; cut < dbf.size(); cut += cut < 400 ? 1 : 5) {  // every byte of the header area
            WriteFile(dir.File("t.DBF"), dbf.substr(0, cut));
            OpenError(dir.Path(), "t");
        }
        WriteFile(dir.File("t.DBF"), dbf);
        for (size_t cut = 0; cut < memo.size(); cut += 23) {
            WriteFile(memoName, memo.substr(0, cut));
            OpenError(dir.Path(), "t");
        }
        WriteFile(memoName, memo);
        for (int round = 0; round < 150; ++round) {
            std::string damaged = dbf, damagedMemo = memo;
            for (int k = 0; k < 3; ++k) {
                damaged[random() % damaged.size()] = char(random());
                damagedMemo[random() % std::min<size_t>(damagedMemo.size(), 1100)] = char(random());
            }
            WriteFile(dir.File("t.DBF"), damaged);
            WriteFile(memoName, damagedMemo);
            OpenError(dir.Path(), "t");
        }
    }
}

}  // namespace
}  // namespace kalverin::test
