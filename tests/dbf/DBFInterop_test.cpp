// Interoperability with independent DBF readers and writers: python3-dbfread,
// python3-dbf, Perl's XBase and npm's dbffile read what Kalverin writes, and
// Kalverin reads what python3-dbf and XBase write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

namespace kalverin::test {
namespace {

const std::string kLongMemo = std::string(3000, 'x') + "end";

std::string Peer(const std::string& script) { return SourceDir() + "/tests/dbf/peers/" + script; }

std::string NpmFolder() { return SourceDir() + "/tools/npm"; }

bool HaveDbffile() { return FileExists(NpmFolder() + "/node_modules/dbffile/package.json"); }

std::string RunPeer(const std::string& command) {
    CommandResult r = RunCommand(command, false);
    EXPECT_EQ(r.status, 0) << command << "\n" << RunCommand(command, true).output;
    return r.output;
}

// Writes the common test table: C, N with decimals, D, L and a memo; one
// all-absent row and one deleted row between the others.
void WriteCommonTable(const std::string& folder, TDBFFormat format) {
    auto table = CreateTable(folder, "peer", format,
                             Members({Col("NAME", "Char", 10), Col("AMOUNT", "Numeric", 8, 2), Col("BORN", "Date"),
                                      Col("FLAG", "Logical"), Col("NOTE", "Memo")}));
    Insert(*table, {TVirtualValue::Text("Zoë"), TVirtualValue::Float(12.5), TVirtualValue::Text("2020-02-29"),
                    TVirtualValue::Boolean(true), TVirtualValue::Text("first memo; Grüße")});
    Insert(*table, {TVirtualValue(), TVirtualValue(), TVirtualValue(), TVirtualValue(), TVirtualValue()});
    Insert(*table, {TVirtualValue::Text("gone"), TVirtualValue::Integer(1), TVirtualValue::Text("2001-01-01"),
                    TVirtualValue::Boolean(false), TVirtualValue::Text("deleted memo")});
    table->SetRecordDeleted(true);
    Insert(*table, {TVirtualValue::Text("last"), TVirtualValue::Text("-7.25"), TVirtualValue::Text("1999-12-31"),
                    TVirtualValue::Boolean(false), TVirtualValue::Text(kLongMemo)});
    table->Close();
}

const std::string kCommonExpected =
    "Zoë|12.5|2020-02-29|T|first memo; Grüße\n"
    "||||\n"
    "last|-7.25|1999-12-31|F|" +
    kLongMemo + "\n";

// How a peer takes part for one format: not at all, with every column, or
// without the memo column (its memo reader cannot follow that layout).
enum TUse { No, Full, NoMemo };

struct PeerCase {
    TDBFFormat format;
    TUse dbfread, pythonDbf, xbase, dbffile;
};

std::string WithoutLastColumn(const std::string& text) {
    std::string out;
    for (const auto& line : SplitLines(text)) out += line.substr(0, line.rfind('|')) + "\n";
    return out;
}

TEST(DBFInterop, PeersReadWhatKalverinWrites) {
    // None of the peers reads the 48-byte field descriptors of dBASE VII.
    // dbfread reads dBASE IV memo files with 512-byte blocks and dbffile looks
    // for the block size at offset 4; both miss the 1024-byte blocks of a new
    // dBASE IV memo file, so those columns are checked with XBase.
    const PeerCase cases[] = {
        {TDBFFormat::dfdBaseIII, Full, Full, Full, Full},
        {TDBFFormat::dfdBaseV, NoMemo, No, Full, NoMemo},
        {TDBFFormat::dfFoxPro2, Full, Full, Full, Full},
        {TDBFFormat::dfVisualFoxPro, Full, Full, No, Full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format));
        TempDir dir;
        WriteCommonTable(dir.Path(), c.format);
        std::string file = ShellQuote(dir.File("peer.DBF"));
        // Visual FoxPro adds the hidden _NullFlags column, which readers list.
        std::string skip = c.format == TDBFFormat::dfVisualFoxPro ? " _NullFlags" : "";
        auto check = [&](TUse use, const std::string& peer, const std::string& command) {
            if (use == No) return;
            std::string expected = use == Full ? kCommonExpected : WithoutLastColumn(kCommonExpected);
            std::string got = RunPeer(command);
            EXPECT_EQ(use == Full ? got : WithoutLastColumn(got), expected) << peer;
        };
        check(c.dbfread, "dbfread", "/usr/bin/python3 " + Peer("read_dbfread.py") + " " + file + skip);
        check(c.pythonDbf, "python3-dbf", "/usr/bin/python3 " + Peer("read_dbf.py") + " " + file);
        check(c.xbase, "XBase", "/usr/bin/perl " + Peer("read_xbase.pl") + " " + file);
        if (HaveDbffile())
            check(c.dbffile, "dbffile", "node " + Peer("read_dbffile.js") + " " + ShellQuote(NpmFolder()) + " " + file);
    }
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

// The live records of a table as Kalverin reads them, in the form the peer
// scripts print (numbers with ten significant digits, nulls as empty text).
std::string KalverinRows(const std::string& folder, const std::string& name) {
    auto table = OpenTable(folder, name);
    std::string out;
    for (table->First(); !table->Eof(); table->Next()) {
        if (!table->ReadRecord() || table->GetRecordDeleted()) continue;
        std::string line;
        for (int i = 0; i < table->GetFieldCount(); ++i) {
            if (table->DescribeField(i).IsHidden) continue;
            if (!line.empty() || i > 0) line += '|';
            if (table->GetFieldNull(i)) continue;
            TVirtualValue v = table->GetFieldValue(i);
            if (!v.ContainsValue()) continue;
            char letter = table->GetFieldDbfType(i);
            double d = 0;
            if (std::strchr("NFBYI", letter) && v.TryAsDouble(d)) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.10g", d);
                line += buf;
            } else if (letter == 'L') {
                line += v.AsBoolean() ? "T" : "F";
            } else {
                line += v.AsText();
            }
        }
        out += line + "\n";
    }
    return out;
}

TEST(DBFInterop, KalverinReadsWhatPeersWrite) {
    const std::string common = "Zoë|12.5|2020-02-29|T|first memo; Grüße\nlast|-7.25|1999-12-31|F|" + kLongMemo + "\n";
    for (const char* kind : {"db3", "fp"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        RunPeer("/usr/bin/python3 " + Peer("write_dbf.py") + " " + ShellQuote(dir.File("peer")) + " " + kind);
        EXPECT_EQ(KalverinRows(dir.Path(), "peer"), common);
    }
    {
        SCOPED_TRACE("XBase");
        TempDir dir;
        RunPeer("/usr/bin/perl " + Peer("write_xbase.pl") + " " + ShellQuote(dir.File("peer.dbf")) + " 3");
        EXPECT_EQ(KalverinRows(dir.Path(), "peer"), common);
    }
    {
        // python3-dbf writes no null flags and no memo mark: absent values
        // come back as the blanks and zeros it stored (a blank number has no
        // value).
        SCOPED_TRACE("vfp");
        TempDir dir;
        RunPeer("/usr/bin/python3 " + Peer("write_dbf.py") + " " + ShellQuote(dir.File("peer")) + " vfp");
        EXPECT_EQ(KalverinRows(dir.Path(), "peer"),
                  "Zoë|5|1.5|12.5|2018-03-19 10:20:30|memo text €|2000-01-02|3.25|T\n"
                  "|-7|0|-1|||1999-12-31||\n");
    }
}

// A dBASE III table as other writers make it: header, 32-byte descriptors
// (name, type, length, decimals), the records, all consistent.
std::string ForeignDBaseIII(const std::vector<std::tuple<std::string, char, int, int>>& fields,
                            const std::vector<std::string>& records) {
    int recLen = 1;
    for (const auto& f : fields) recLen += std::get<2>(f);
    const int dataOffset = 32 + 32 * int(fields.size()) + 1;
    std::string bytes(32, '\0');
    bytes[0] = 0x03;
    bytes[1] = 124, bytes[2] = 1, bytes[3] = 1;
    bytes[4] = char(records.size());
    bytes[8] = char(dataOffset & 0xFF), bytes[9] = char(dataOffset >> 8);
    bytes[10] = char(recLen & 0xFF), bytes[11] = char(recLen >> 8);
    for (const auto& [name, type, length, decimals] : fields) {
        std::string d(32, '\0');
        d.replace(0, name.size(), name);
        d[11] = type;
        d[16] = char(length);
        d[17] = char(decimals);
        bytes += d;
    }
    bytes += '\x0D';
    for (const auto& record : records) {
        EXPECT_EQ(int(record.size()), recLen - 1);
        bytes += ' ' + record;
    }
    return bytes + '\x1A';
}

// Tables whose D fields are 10 bytes long and whose N field has length 0 are
// read as their headers describe them, as dbfread reads them; a date written
// into the longer field fills it with blanks after the eight digits.
TEST(DBFInterop, KalverinReadsForeignFieldSizesAsDbfreadDoes) {
    TempDir dir;
    WriteFile(dir.File("dates.dbf"),
              ForeignDBaseIII({{"NAME", 'C', 5, 0}, {"BORN", 'D', 10, 0}}, {"Ann  19600101  ", "Bob            "}));
    WriteFile(dir.File("numbers.dbf"), ForeignDBaseIII({{"ID", 'N', 5, 0}, {"EMPTY", 'N', 0, 0}, {"NOTE", 'C', 3, 0}},
                                                       {"    1abc", "   -2   "}));
    const std::string dates = "Ann|1960-01-01\nBob|\n";
    const std::string numbers = "1||abc\n-2||\n";
    EXPECT_EQ(RunPeer("/usr/bin/python3 " + Peer("read_dbfread.py") + " " + ShellQuote(dir.File("dates.dbf"))), dates);
    EXPECT_EQ(RunPeer("/usr/bin/python3 " + Peer("read_dbfread.py") + " " + ShellQuote(dir.File("numbers.dbf"))),
              numbers);
    EXPECT_EQ(KalverinRows(dir.Path(), "dates"), dates);
    EXPECT_EQ(KalverinRows(dir.Path(), "numbers"), numbers);

    auto table = OpenTable(dir.Path(), "dates");
    Insert(*table, {TVirtualValue::Text("Cy"), TVirtualValue::Text("2024-02-29")});
    table->Close();
    EXPECT_EQ(ReadFile(dir.File("dates.dbf")).substr(32 + 64 + 1 + 2 * 16, 16), " Cy   20240229  ");
    EXPECT_EQ(RunPeer("/usr/bin/python3 " + Peer("read_dbfread.py") + " " + ShellQuote(dir.File("dates.dbf"))),
              dates + "Cy|2024-02-29\n");
    // The empty number field holds no value: only NULL goes in.
    auto numbersTable = OpenTable(dir.Path(), "numbers");
    try {
        Insert(*numbersTable, {TVirtualValue::Integer(3), TVirtualValue::Integer(4), TVirtualValue::Text("x")});
        ADD_FAILURE() << "a value went into a field of length 0";
    } catch (const EKalverinError& e) {
        EXPECT_NE(std::string(e.what()).find("EMPTY of table"), std::string::npos) << e.what();
    }
}

// A Visual FoxPro date-time of eight zero bytes is blank (dbfread: None), in
// a field that cannot hold NULL too; milliseconds read back as stored.
TEST(DBFInterop, VisualFoxProBlankDateTimeIsNullAndMillisecondsStay) {
    TempDir dir;
    auto table =
        CreateTable(dir.Path(), "vfp", TDBFFormat::dfVisualFoxPro, Members({Col("T", "DateTime", -1, -1, true)}));
    Insert(*table, {TVirtualValue::Text("2024-05-06 14:30:00.250")});
    Insert(*table, {TVirtualValue()});
    table->Close();
    const std::string bytes = ReadFile(dir.File("vfp.DBF"));
    EXPECT_EQ(bytes.substr(LE16At(bytes, 8) + 10, 8), std::string(8, '\0'));
    EXPECT_EQ(KalverinRows(dir.Path(), "vfp"), "2024-05-06 14:30:00.250\n\n");
    EXPECT_EQ(RunPeer("/usr/bin/python3 " + Peer("read_dbfread.py") + " " + ShellQuote(dir.File("vfp.DBF"))),
              "2024-05-06 14:30:00\n\n");
}

TEST(DBFInterop, PeersReadVisualFoxProTypesAndNulls) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "vfp", TDBFFormat::dfVisualFoxPro,
                             Members({Col("NAME", "Char", 10), Col("NUM", "Integer", -1, -1, true),
                                      Col("DBL", "Double"), Col("CUR", "Currency", -1, -1, true), Col("TS", "DateTime"),
                                      Col("MEMO", "Memo"), Col("D", "Date", -1, -1, true)}));
    Insert(*table, {TVirtualValue::Text("Zoë"), TVirtualValue::Integer(5), TVirtualValue::Float(1.5),
                    TVirtualValue::Text("12.3456"), TVirtualValue::Text("2018-03-19 10:20:30"),
                    TVirtualValue::Text("memo text €"), TVirtualValue::Text("2000-01-02")});
    Insert(*table, {TVirtualValue(), TVirtualValue::Integer(-7), TVirtualValue(), TVirtualValue::Integer(-1),
                    TVirtualValue(), TVirtualValue(), TVirtualValue::Text("1999-12-31")});
    table->Close();
    const std::string expected =
        "Zoë|5|1.5|12.3456|2018-03-19 10:20:30|memo text €|2000-01-02\n"
        "|-7||-1|||1999-12-31\n";
    // python3-dbf honours the null flags; dbfread does not know them and reads
    // the stored bytes of null fields (blank text, zero numbers).
    EXPECT_EQ(RunPeer("/usr/bin/python3 " + Peer("read_dbf.py") + " " + ShellQuote(dir.File("vfp.DBF"))), expected);
    EXPECT_EQ(
        RunPeer("/usr/bin/python3 " + Peer("read_dbfread.py") + " " + ShellQuote(dir.File("vfp.DBF")) + " _NullFlags"),
        "Zoë|5|1.5|12.3456|2018-03-19 10:20:30|memo text €|2000-01-02\n"
        "|-7|0|-1|||1999-12-31\n");
    EXPECT_EQ(KalverinRows(dir.Path(), "vfp"), expected);
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

TEST(DBFInterop, NullMemosCarryTheirNullBit) {
    // Null bits are handed out in field order to the nullable fields only:
    // NAME takes bit 0 and NOTE bit 1, the last byte of each record.
    TempDir dir;
    auto table =
        CreateTable(dir.Path(), "memo", TDBFFormat::dfVisualFoxPro,
                    Members({Col("NAME", "Char", 5), Col("NOTE", "Memo"), Col("ID", "Integer", -1, -1, true)}));
    Insert(*table, {TVirtualValue::Text("a"), TVirtualValue(), TVirtualValue::Integer(1)});
    Insert(*table, {TVirtualValue(), TVirtualValue::Text("m"), TVirtualValue::Integer(2)});
    Insert(*table, {TVirtualValue::Text("b"), TVirtualValue::Text(""), TVirtualValue::Integer(3)});
    table->Close();
    const std::string file = ShellQuote(dir.File("memo.DBF"));
    // dbfread decodes the record layout on its own and shows the raw flag
    // bytes; it knows no null bits, and reads a memo of no block as None.
    EXPECT_EQ(RunPeer("/usr/bin/python3 -c 'import sys, dbfread\n"
                      "for r in dbfread.DBF(sys.argv[1]): print(repr(r[\"NOTE\"]), r[\"_NullFlags\"].hex())' " +
                      file),
              "None 02\n'm' 01\n'' 00\n");
    // python3-dbf honours the bits but numbers them by field position, which
    // agrees with the packed order here because every field before NOTE is
    // nullable.
    EXPECT_EQ(RunPeer("/usr/bin/python3 -c 'import sys, dbf\n"
                      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                      "for r in t: print(repr(r.note).strip(), repr(r.name).strip())' " +
                      file),
              "<null> 'a    '\n'm' <null>\n'' 'b    '\n");

    // A memo whose null bit is set is null even where it points at a block.
    std::string bytes = ReadFile(dir.File("memo.DBF"));
    const size_t dataOffset = LE16At(bytes, 8), recordLength = LE16At(bytes, 10);
    bytes[dataOffset + 2 * recordLength - 1] |= 0x02;  // record 2: NOTE "m" becomes null
    WriteFile(dir.File("memo.DBF"), bytes);
    auto again = OpenTable(dir.Path(), "memo");
    again->SetRecno(1);
    ASSERT_TRUE(again->ReadRecord());
    EXPECT_TRUE(again->GetFieldNull(1));
    again->SetRecno(2);
    ASSERT_TRUE(again->ReadRecord());
    EXPECT_FALSE(again->GetFieldNull(1));  // the empty memo stays a value
}

}  // namespace
}  // namespace kalverin::test
