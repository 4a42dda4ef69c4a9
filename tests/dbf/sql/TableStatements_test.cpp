// Table statements through SQL on real files: CREATE TABLE in each format
// (read back by independent readers), DROP, PACK, ZAP, REINDEX, CREATE and
// DROP INDEX, ALTER.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "SqlTestUtil.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;
using test::Rows;
using Strings = std::vector<std::string>;

// Reads the two bytes at `at` as an unsigned little-endian number, low byte first: bytes 0x05,
// 0x01 give 0x0105 = 261. The caller must make sure `at + 1` is inside `b`.
uint32_t Le16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }

// Each test gets a fresh temporary folder. `Python` runs a script with python3 from inside that
// folder, so the script can open table files by bare name, and returns what the command printed.
class TableStatements : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string Python(const std::string& script) {
        return test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && /usr/bin/python3 -c " +
                                test::ShellQuote(script))
            .output;
    }
};

// Every table here goes into one shared folder and is named after its format, so each file name
// shows which format wrote it.
TEST_F(TableStatements, TablesOfEveryFormatOpenInIndependentReaders) {
    const char* formats[] = {"dfdBaseIII", "dfdBaseIV",      "dfdBaseV",  "dfdBaseVII",
                             "dfFoxPro2",  "dfVisualFoxPro", "dfHiPerSix"};
    // Each pass opens a new connection and sets its format before the CREATE. The second INSERT
    // leaves d and ok unset, and the select shows those NULLs as "~".
    for (const char* format : formats) {
        auto c = ConnectTo(dir.Path());
        c->SetOption("DBFFormat", format);
        c->Execute(std::string("create table ") + format +
                   " (id Numeric(5), name Char(10), d Date, ok Logical, CONSTRAINT pk PRIMARY KEY(id))");
        c->Execute(std::string("insert into ") + format + " values (1, 'one', '2018-03-19', 1)");
        c->Execute(std::string("insert into ") + format + " (id, name) values (2, 'two')");
        EXPECT_EQ(Rows(*c, std::string("select * from ") + format + " order by id"),
                  (Strings{"1|one|2018-03-19|1", "2|two|~|~"}))
            << format;
    }
    // Python's dbfread knows every format but dBASE VII and the HiPerSix memo.
    const std::string read = Python(
        "import dbfread\n"
        "for f in ['dfdBaseIII','dfdBaseIV','dfdBaseV','dfFoxPro2','dfVisualFoxPro','dfHiPerSix']:\n"
        "    rows=[(r['ID'] if 'ID' in r else r['id'], r.get('name'), str(r.get('d')), r.get('ok')) for r in dbfread.DBF(f+'.DBF')]\n"
        "    print(f, rows)\n");
    // dbfread prints a NULL date as 'None' because the script passes it through str(). A NULL
    // logical also prints as None. The first row's Logical 1 reads back as True.
    EXPECT_EQ(read,
              "dfdBaseIII [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n"
              "dfdBaseIV [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n"
              "dfdBaseV [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n"
              "dfFoxPro2 [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n"
              "dfVisualFoxPro [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n"
              "dfHiPerSix [(1, 'one', '2018-03-19', True), (2, 'two', 'None', None)]\n");
    // dBASE VII: the layout every dBASE VII reader relies on.
    const std::string seven = test::ReadFile(dir.File("dfdBaseVII.DBF"));
    // Byte 0 is the version byte. The other checks assume the standard dBASE VII layout: a 68-byte
    // file header, where the language driver name starts at 32, then one 48-byte descriptor per
    // field.
    EXPECT_EQ(uint8_t(seven[0]), 0x04);
    EXPECT_EQ(seven.substr(32, 8), "DBWINUS0");
    // Bytes 8-9 hold the header length. With the four fields id, name, d and ok this is 68 + 4 *
    // 48 + 1 = 261; the final byte is the field terminator.
    EXPECT_EQ(Le16(seven, 8), 68u + 4 * 48 + 1);
    // Only the dBASE VII table with a primary key is expected to get an .MDX file. The dBASE III
    // table made the same way gets none.
    EXPECT_TRUE(test::FileExists(dir.File("dfdBaseVII.MDX")));
    EXPECT_FALSE(test::FileExists(dir.File("dfdBaseIII.MDX")));
}

// The same CREATE is valid for Visual FoxPro but not for dBASE VII, because dBASE VII has no
// Varchar type.
TEST_F(TableStatements, VisualFoxProAndDBaseSevenCreateTable) {
    const std::string sql =
        "create table orders (id Integer not null, name Varchar(50), "
        "CONSTRAINT pk_orders PRIMARY KEY(id))";
    auto vfp = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    vfp->Execute(sql);
    vfp->Disconnect();
    const std::string b = test::ReadFile(dir.File("orders.DBF"));
    // In the Visual FoxPro header, bit 0 of byte 28 is set when the table has a structural index.
    // Field descriptors are 32 bytes each and start at offset 32.
    EXPECT_EQ(uint8_t(b[28]) & 1, 1);
    EXPECT_EQ(b.substr(32, 2), "id");
    EXPECT_EQ(b[32 + 11], 'I');
    EXPECT_EQ(uint8_t(b[32 + 18]), 0x04);  // binary, not nullable
    EXPECT_EQ(b.substr(64, 4), "name");
    EXPECT_EQ(b[64 + 11], 'V');
    // Byte 16 of a descriptor holds the field length, here the 50 given by Varchar(50).
    EXPECT_EQ(uint8_t(b[64 + 16]), 50);
    EXPECT_EQ(uint8_t(b[64 + 18]), 0x02);  // nullable
    // Visual FoxPro adds a hidden _NullFlags field to hold the null bits. With one nullable field
    // (name), that field is one byte long.
    EXPECT_EQ(b.substr(96, 10), "_NullFlags");
    EXPECT_EQ(uint8_t(b[96 + 16]), 1);
    EXPECT_TRUE(test::FileExists(dir.File("orders.CDX")));

    // A second folder, opened with the connection's default format, which the error message below
    // shows to be dBASE VII.
    test::TempDir seven;
    auto db7 = ConnectTo(seven.Path());
    EXPECT_EQ(Error([&] { db7->Execute(sql); }), "Feild type V not allowed for table type dfdBaseVII");
    // A CREATE that fails its type check must not leave a half-written .DBF behind. Otherwise the
    // retry below would hit a file that already exists.
    EXPECT_FALSE(test::FileExists(seven.File("orders.DBF")));  // nothing left behind
    db7->Execute("create table orders (id integer not null, name Char(50), CONSTRAINT pk_orders PRIMARY KEY(id))");
    db7->Execute("insert into orders (id, name) values (7, 'x')");
    db7->Disconnect();
    const std::string s = test::ReadFile(seven.File("orders.DBF"));
    // Here the descriptors start after the 68-byte dBASE VII header. The field type sits at offset
    // 32 of each 48-byte descriptor, just after the 32-byte name.
    EXPECT_EQ(uint8_t(s[28]) & 1, 1);
    EXPECT_EQ(s[68 + 32], 'I');
    EXPECT_EQ(uint8_t(s[68 + 37]), 1);  // DB7FlagMDX
    EXPECT_EQ(uint8_t(s[68 + 42]), 1);  // DB7AutoincNextValue of the integer key
    EXPECT_TRUE(test::FileExists(seven.File("orders.MDX")));
    db7 = ConnectTo(seven.Path());
    // Reconnecting proves the row was written to disk. The id 7 given in the INSERT survives, even
    // though the descriptor carries an autoincrement next value.
    EXPECT_EQ(Rows(*db7, "select id, name from orders"), Strings{"7|x"});  // the given value is kept
}

// A change of the DBFFormat option applies only to tables created after it. Table a keeps the
// default format and b becomes Visual FoxPro, and one query can join across both.
TEST_F(TableStatements, SwitchingFormatBetweenCreates) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table a (x Char(5))");
    c->SetOption("DBFFormat", "dfVisualFoxPro");
    c->Execute("create table b (x Char(5))");
    c->Execute("insert into a values ('1')");
    c->Execute("insert into b values ('2')");
    EXPECT_EQ(Rows(*c, "select a.x, b.x from a, b"), Strings{"1|2"});
    c->Disconnect();
    // 0x04 is the dBASE VII version byte, which matches the default format. 0x30 is the Visual
    // FoxPro one.
    EXPECT_EQ(uint8_t(test::ReadFile(dir.File("a.DBF"))[0]), 0x04);
    EXPECT_EQ(uint8_t(test::ReadFile(dir.File("b.DBF"))[0]), 0x30);
}

// With LowerCaseFileNames a new table's files are all in lower case; the
// store finds a table's memo and index files in either case.
TEST_F(TableStatements, LowerCaseFileNamesAndMemoAndIndexFilesInEitherCase) {
    // The three tables get three different formats: FoxPro 2 (.fpt/.cdx), dBASE IV (.dbt/.mdx) and
    // dBASE III (.dbt plus separate index files). Lines is created after lower-casing is switched
    // back off.
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfFoxPro2);
    c->SetOption("LowerCaseFileNames", "True");
    c->Execute("create table Customers (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->SetOption("DBFFormat", "dfdBaseIV");
    c->Execute("create table Orders (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->SetOption("DBFFormat", "dfdBaseIII");
    c->Execute("create table Parts (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->Execute("create index ix_note_id on Parts (id)");
    c->SetOption("LowerCaseFileNames", "False");
    c->Execute("create table Lines (id Numeric(5), note Memo)");
    // The table names in these statements differ in case from the CREATE statements. Lookup must
    // therefore ignore case.
    c->Execute("insert into customers values (1, 'first memo')");
    c->Execute("insert into ORDERS values (2, 'second memo')");
    c->Disconnect();
    for (const char* f : {"customers.dbf", "customers.fpt", "customers.cdx", "orders.dbf", "orders.dbt", "orders.mdx",
                          "Lines.DBF", "Lines.DBT"})
        EXPECT_TRUE(test::FileExists(dir.File(f))) << f;
    // The single-key index files of a dBASE III table follow its case too.
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        // This collects names that start with a lower-case "parts." and any name ending in .ntx in
        // any case. An index file in upper case would be collected and then fail the lower-case
        // check below.
        if (name.rfind("parts.", 0) == 0 || (name.size() > 4 && SameText(name.substr(name.size() - 4), ".ntx")))
            parts.push_back(name);
    }
    std::sort(parts.begin(), parts.end());
    // ASSERT stops the test on a wrong count, so the loop below never runs over the wrong list of
    // files.
    ASSERT_EQ(parts.size(), 5u) << testing::PrintToString(parts);
    for (const std::string& name : parts) EXPECT_EQ(name, LowerAscii(name));
    // Memo and index files renamed into the other case are still found.
    std::rename(dir.File("customers.fpt").c_str(), dir.File("CUSTOMERS.FPT").c_str());
    std::rename(dir.File("customers.cdx").c_str(), dir.File("Customers.CDX").c_str());
    std::rename(dir.File("Lines.DBT").c_str(), dir.File("lines.dbt").c_str());
    // A new connection has nothing cached. It must find the renamed memo and index files from the
    // .DBF alone.
    c = ConnectTo(dir.Path());
    EXPECT_EQ(Rows(*c, "select id, note from Customers where id = 1"), Strings{"1|first memo"});
    EXPECT_EQ(Rows(*c, "select id, note from orders"), Strings{"2|second memo"});
    c->Execute("insert into customers values (3, 'third memo')");
    c->Execute("insert into lines values (4, 'fourth memo')");
    EXPECT_EQ(Rows(*c, "select note from customers where id = 3"), Strings{"third memo"});
    EXPECT_EQ(Rows(*c, "select note from lines"), Strings{"fourth memo"});
    c->Disconnect();
    // Writes after the rename must go to the renamed files. A new lower-case .fpt or .cdx here
    // would mean the store made fresh files instead of finding the existing ones.
    EXPECT_FALSE(test::FileExists(dir.File("customers.fpt")));
    EXPECT_FALSE(test::FileExists(dir.File("customers.cdx")));
    // An outside reader must see both memos, including the one written after the rename.
    EXPECT_EQ(Python("import dbfread\n"
                     "for r in dbfread.DBF('customers.dbf'): print(*r.values())"),
              "1 first memo\n3 third memo\n");
}

// In the default format a memo field adds a .DBT file and a primary key adds an .MDX file. DROP
// must remove each of them, not just the .DBF.
TEST_F(TableStatements, DropDeletesTableMemoAndIndexFiles) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table full (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->Execute("create table bare (id Numeric(5))");
    for (const char* f : {"full.DBF", "full.DBT", "full.MDX", "bare.DBF"}) EXPECT_TRUE(test::FileExists(dir.File(f)));
    c->Execute("drop table full");
    c->Execute("DROP TABLE bare");
    for (const char* f : {"full.DBF", "full.DBT", "full.MDX", "bare.DBF"}) EXPECT_FALSE(test::FileExists(dir.File(f)));
    EXPECT_EQ(c->TableNames(), Strings{});
    // A second DROP of the same table is an error; it is not silently ignored.
    EXPECT_EQ(Error([&] { c->Execute("drop table bare"); }), "Table \"bare\" not found");
}

// Inserts four rows with 600-character memos filled with 'b', 'c', 'd' and 'e' ('a' + i). Rows 1
// and 3 are then deleted, which leaves 'c' and 'e' to check after packing.
TEST_F(TableStatements, PackVariantsAndZap) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (id Numeric(5), note Memo)");
    for (int i = 1; i <= 4; ++i)
        c->Execute("insert into t values (:i, :n)",
                   {{"i", TVirtualValue::Integer(i)}, {"n", TVirtualValue::Text(std::string(600, 'a' + i))}});
    c->Execute("delete from t where id in (1, 3)");
    const size_t before = test::ReadFile(dir.File("t.DBF")).size();

    // PACK works on the .DBF, the memo file or both, only as its option asks. PACK with no option
    // touches neither file.
    c->Execute("pack t");  // neither option: nothing changes
    EXPECT_EQ(test::ReadFile(dir.File("t.DBF")).size(), before);
    c->Execute("pack dbf t");
    EXPECT_LT(test::ReadFile(dir.File("t.DBF")).size(), before);
    EXPECT_EQ(Rows(*c, "select id, length(note) from t"), (Strings{"2|600", "4|600"}));
    const size_t memoBefore = test::ReadFile(dir.File("t.DBT")).size();
    c->Execute("pack memo t");
    // Only PACK MEMO shrinks the .DBT. The memo check below shows that the surviving rows still
    // point at their own memo blocks after the move.
    EXPECT_LT(test::ReadFile(dir.File("t.DBT")).size(), memoBefore);
    EXPECT_EQ(Rows(*c, "select id, substr(note, 1, 3) from t"), (Strings{"2|ccc", "4|eee"}));

    // ZAP empties the table, and the table must still accept new rows afterwards.
    c->Execute("zap t");
    EXPECT_EQ(Rows(*c, "select count(*) from t"), Strings{"0"});
    c->Execute("insert into t values (9, 'n')");
    EXPECT_EQ(Rows(*c, "select id from t"), Strings{"9"});
}

// Fills 50 rows whose code is "c" plus i % 10, so each code appears five times: c3 belongs to ids
// 3, 13, 23, 33 and 43.
TEST_F(TableStatements, CreateAndDropIndex) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (id Numeric(5), code Char(8))");
    for (int i = 1; i <= 50; ++i)
        c->Execute("insert into t values (:i, :c)",
                   {{"i", TVirtualValue::Integer(i)}, {"c", TVirtualValue::Text("c" + std::to_string(i % 10))}});
    c->Execute("CREATE INDEX ix ON t code");
    EXPECT_TRUE(test::FileExists(dir.File("t.MDX")));
    auto indexes = c->GetMetaData("Indexes");
    ASSERT_TRUE(indexes->Next());
    // Index names are reported in upper case, so "ix" is listed as "IX".
    EXPECT_EQ(indexes->Value(indexes->ColumnIndex("INDEX_NAME")).AsText(), "IX");
    EXPECT_EQ(Rows(*c, "select count(*) from t where code = 'c3'"), Strings{"5"});
    c->Execute("CREATE INDEX byid ON t id");
    // This query uses the second tag in the same .MDX. Id 42 gives 42 % 10 = 2, so the code is
    // "c2".
    EXPECT_EQ(Rows(*c, "select code from t where id = 42"), Strings{"c2"});
    EXPECT_EQ(Error([&] { c->Execute("CREATE INDEX ix2 ON t nosuch"); }),
              "Field nosuch not found in table file \"" + dir.File("t.DBF") + "\"");
    EXPECT_EQ(Error([&] { c->Execute("CREATE INDEX ix2 ON missing code"); }), "Table missing not found");
    EXPECT_EQ(Rows(*c, "select count(*) from t"), Strings{"50"});  // a failed action keeps the table

    c->Execute("DROP INDEX ix ON t");
    EXPECT_EQ(Error([&] { c->Execute("DROP INDEX ix ON t"); }), "Index IX not found");
    c->Execute("DROP INDEX byid ON t");
    // The .MDX goes away once its last tag is dropped. Queries on the table still work without it.
    EXPECT_FALSE(test::FileExists(dir.File("t.MDX")));
    EXPECT_EQ(Rows(*c, "select count(*) from t where code = 'c3'"), Strings{"5"});

    // dBASE III tables take one .NTX file per index, which the list names.
    c->SetOption("DBFFormat", "dfdBaseIII");
    c->Execute("create table old (id Numeric(5))");
    c->Execute("insert into old values (7)");
    c->Execute("CREATE INDEX ix ON old id");
    EXPECT_TRUE(test::FileExists(dir.File("IX.NTX")));
    EXPECT_EQ(Rows(*c, "select id from old where id = 7"), Strings{"7"});
    // Another table's index file of the same name is never overwritten.
    c->Execute("create table other (id Numeric(5))");
    // Since IX.NTX is named after the index, a second table's index "ix" would reuse the same
    // file. The statement must fail instead of overwriting the first table's index.
    EXPECT_NE(Error([&] { c->Execute("CREATE INDEX ix ON other id"); }).find("exists already"), std::string::npos);
}

// A dBASE VII timestamp of 1899-12-30 00:00 (day 0 of the usual day count)
// is a date like any other, in the record and in the index: only NULL is blank.
TEST_F(TableStatements, TimestampIndexKeepsTheFirstDayApartFromNull) {
    // Uses the default format, dBASE VII, which has the Timestamp type. The index exists before
    // the inserts, so every row passes through it.
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (id Numeric(5), at Timestamp)");
    c->Execute("CREATE INDEX byat ON t at");
    c->Execute("insert into t values (1, null)");
    c->Execute("insert into t values (2, '1899-12-30 00:00:00')");
    c->Execute("insert into t values (3, '2024-02-29 13:45:30')");
    // Only row 2 may match the day-0 timestamp. If day 0 were stored like a blank key, the NULL
    // row would match too.
    EXPECT_EQ(Rows(*c, "select id from t where at = '1899-12-30 00:00:00'"), Strings{"2"});
    EXPECT_EQ(Rows(*c, "select id from t where at is null"), Strings{"1"});
    // The test expects CHECK TABLE to return no rows after these inserts.
    EXPECT_EQ(Rows(*c, "check table t"), Strings{});
}

TEST_F(TableStatements, AlterAddsDropsAndChangesFields) {
    // Id 1 ('a') is deleted, so only id 2 is left to follow through the three ALTERs.
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    c->Execute("create table t (id Autoinc, name Char(10), qty Numeric(5))");
    c->Execute("insert into t (name, qty) values ('a', 1)");
    c->Execute("insert into t (name, qty) values ('b', 2)");
    c->Execute("delete from t where name = 'a'");

    c->Execute("alter table t add column note Varchar(20)");
    c->Execute("update t set note = 'hello' where id = 2");
    EXPECT_EQ(Rows(*c, "select * from t"), Strings{"2|b|2|hello"});
    c->Execute("alter table t alter qty Char(6)");
    // After the type change the value 2 is kept but is now text.
    EXPECT_EQ(Rows(*c, "select qty, typeof(qty) from t"), Strings{"2|text"});
    c->Execute("alter table t drop name");
    EXPECT_EQ(Rows(*c, "select * from t"), Strings{"2|2|hello"});
    // Autoincrement values and the deleted record survive the rebuilds.
    c->Execute("insert into t (qty) values ('3')");
    // The new row gets id 3, not 1 or 2. This shows the autoincrement counter carried over through
    // the table rebuilds.
    EXPECT_EQ(Rows(*c, "select id from t order by id"), (Strings{"2", "3"}));
    EXPECT_EQ(Error([&] { c->Execute("alter table t drop nosuch"); }), "Field nosuch not found");
    // The expected message is the parser's own text, spelling included.
    EXPECT_EQ(Error([&] { c->Execute("alter table t add"); }), "Error: Members.Columns length 0 isntead of 1");
    EXPECT_EQ(Rows(*c, "select count(*) from t"), Strings{"2"});
    c->Disconnect();
    // ALTER rebuilds through a temporary table file, which must be gone after the last rebuild.
    EXPECT_FALSE(test::FileExists(dir.File("t.TMP.DBF")));
}

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// Tables without memo or index file whose version byte more than one format
// shares (0x03: dBASE III, IV and V; 0x65: HiPerSix) reopen as the format
// that wrote them: later statements neither fail on its field types nor
// give it another format's memo or index file.
TEST(TableStatementsReopen, EveryFormatReopensWithTheOptionsThatWroteIt) {
    struct Case {
        TDBFFormat format;
        const char* columns;
        const char* values;
        // The memo file that the later ALTER should create: .SMT for HiPerSix and .DBT for the
        // others.
        const char* memoFile;  // made by the ALTER that adds a memo field
    };
    // The first two cases are told apart by their field types (Float, Double). The last three
    // share only Numeric and Char, so the connection's own format must decide.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIV, "(id Numeric(5), f Float(10, 2), o Double)", "(1, 2.5, 3.25)", "t.DBT"},
        {TDBFFormat::dfdBaseV, "(id Numeric(5), f Float(10, 2))", "(1, 2.5)", "t.DBT"},
        {TDBFFormat::dfdBaseIV, "(id Numeric(5), c Char(3))", "(1, 'x')", "t.DBT"},
        {TDBFFormat::dfHiPerSix, "(id Numeric(5), c Char(3))", "(1, 'x')", "t.SMT"},
        {TDBFFormat::dfdBaseIII, "(id Numeric(5), c Char(3))", "(1, 'x')", "t.DBT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format) + " " + c.columns);
        test::TempDir dir;
        // The creating connection is temporary and is destroyed at the end of this statement. The
        // next connection has to learn the table's format from the file alone.
        ConnectTo(dir.Path(), c.format)->Execute(std::string("create table t ") + c.columns);
        auto again = ConnectTo(dir.Path(), c.format);
        again->Execute(std::string("insert into t values ") + c.values);
        EXPECT_EQ(again->Database().FindTable("t")->Format(), c.format);
        again->Execute("alter table t add note Memo");
        again->Execute("update t set note = 'memo text'");
        EXPECT_EQ(Rows(*again, "select id, note from t"), Strings{"1|memo text"});
        EXPECT_TRUE(test::FileExists(dir.File(c.memoFile)));
        // dBASE III and HiPerSix are left out of the CREATE INDEX step.
        if (c.format != TDBFFormat::dfdBaseIII && c.format != TDBFFormat::dfHiPerSix) {
            again->Execute("create index ix on t id");
            EXPECT_EQ(Rows(*again, "select id from t where id = 1"), Strings{"1"});
        }
    }
    // A dBASE IV table with Float and Double fields also opens for a
    // connection whose own format is another (the field types tell).
    test::TempDir dir;
    ConnectTo(dir.Path(), TDBFFormat::dfdBaseIV)->Execute("create table t (f Float(10, 2), o Double)");
    // This connection uses the default format. It must still read and write a table whose Float
    // and Double fields mark it as dBASE IV.
    auto other = ConnectTo(dir.Path());
    other->Execute("insert into t values (2.5, 3.25)");
    EXPECT_EQ(Rows(*other, "select f, o from t"), Strings{"2.5|3.25"});
}

// Two connections of one folder: a table the one made (as an item running
// beside others does, on a connection of its own) is found by the other when a
// statement names it and when it lists its tables; a name with no file stays unknown.
TEST(TableStatementsTwoConnections, ATableMadeByAnotherConnectionIsFoundByName) {
    test::TempDir dir;
    auto first = ConnectTo(dir.Path());
    auto second = ConnectTo(dir.Path());
    second->Execute("create table Made (id Integer, name Char(10))");
    second->Execute("insert into Made values (1, 'one')");
    // Closing `second` before `first` reads means anything `first` finds must come from the folder
    // itself.
    second.reset();
    EXPECT_EQ(Rows(*first, "select id, name from made"), (Strings{"1|one"}));
    const auto names = first->TableNames();
    // The name must appear exactly once in its created case, even though the query above used
    // "made".
    EXPECT_EQ(std::count(names.begin(), names.end(), "Made"), 1) << names.size();
    EXPECT_NE(Error([&] { Rows(*first, "select * from Missing"); }).find("no such table"), std::string::npos);
    // A CREATE that differs from an existing table only in case must fail. "(no error)" is what
    // Error is expected to return when nothing was thrown.
    EXPECT_NE(Error([&] { first->Execute("create table MADE (id Integer)"); }), "(no error)");
}

}  // namespace
}  // namespace kalverin
