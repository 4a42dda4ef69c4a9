// Row statements over real DBF files: INSERT, UPDATE, DELETE and SELECT
// through the engine, affected-row counts, parameters, registry and
// transactions.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "SqlTestUtil.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;
using test::Rows;
using Strings = std::vector<std::string>;

// Each test gets a fresh fixture, and with it its own temporary folder `dir` that the connections
// open, so tables made in one test never meet another's.
class RowStatements : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(RowStatements, InsertSelectUpdateDeleteWithCounts) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Numeric(5), name Char(10), d Date, ok Logical, note Memo)");
    EXPECT_EQ(c->Execute("insert into t values (1, 'one', '2018-03-19', 1, 'first note')"), 1);
    // The text names :n but the parameter is given as "N", and the row reads back "two" below:
    // parameter names match without regard to case.
    EXPECT_EQ(c->Execute("insert into t (k, name) values (:k, :n)",
                         {{"k", TVirtualValue::Integer(2)}, {"N", TVirtualValue::Text("two")}}),
              1);
    EXPECT_EQ(c->Execute("insert into t (k, name) values (5, 'five')"), 1);
    // Columns an insert left out read back as ~, the same mark the metadata test below writes for
    // a value that is absent.
    EXPECT_EQ(Rows(*c, "select * from t order by k"),
              (Strings{"1|one|2018-03-19|1|first note", "2|two|~|~|~", "5|five|~|~|~"}));

    // Only the named column changes; the others (memo and date included) stay.
    EXPECT_EQ(c->Execute("update t set name = 'uno' where k = 1"), 1);
    EXPECT_EQ(Rows(*c, "select * from t where k = 1"), Strings{"1|uno|2018-03-19|1|first note"});

    EXPECT_EQ(c->Execute("delete from t where k = 5"), 1);
    // The deleted record still holds k = 5: neither UPDATE nor DELETE sees it.
    EXPECT_EQ(c->Execute("update t set name = 'again' where k = 5"), 0);
    EXPECT_EQ(c->Execute("delete from t where k = 5"), 0);
    EXPECT_EQ(Rows(*c, "select count(1) from t"), Strings{"2"});
    EXPECT_EQ(c->RowsAffected(), 0);

    // WHERE 1=0 gives the full column list and no rows.
    auto empty = c->Open("select * from t where 1=0");
    ASSERT_EQ(empty->Columns().size(), 5u);
    EXPECT_EQ(empty->Columns()[0].Name, "k");
    // DataType carries the declared width with the type name.
    EXPECT_EQ(empty->Columns()[1].DataType, "CHAR(10)");
    EXPECT_EQ(empty->Columns()[4].Name, "note");
    EXPECT_FALSE(empty->Next());
}

TEST_F(RowStatements, RowIdsAreRecordNumbersPlusOne) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Numeric(5))");
    auto insert = c->Prepare("insert into t values (:k)");
    // The key ":K" binds to :k, so a leading colon and the case of a parameter name are both
    // ignored.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(insert->Execute({{":K", TVirtualValue::Integer(i * 10)}}), 1);
    // The prepared statement is dropped before reading; the TableRelease test shows a live
    // prepared statement keeps its table held.
    insert.reset();
    EXPECT_EQ(Rows(*c, "select rowid, k from t"), (Strings{"1|10", "2|20", "3|30"}));
    c->Execute("delete from t where rowid = 2");
    // A row id past the end or of a deleted record finds nothing.
    EXPECT_EQ(Rows(*c, "select k from t where rowid = 2"), Strings{});
    EXPECT_EQ(Rows(*c, "select k from t where rowid = 99"), Strings{});
    EXPECT_EQ(Rows(*c, "select k from t where rowid = 3"), Strings{"30"});
    // The message names record 1 because the row matched by k = 10 has row id 1.
    EXPECT_EQ(Error([&] { c->Execute("update t set rowid = 7 where k = 10"); }),
              "The row id of a DBF record cannot be changed: record 1 of table t");
    EXPECT_EQ(Error([&] { c->Execute("select 1; select 2"); }), "Only one statement can be run at a time");
}

TEST_F(RowStatements, DeleteMarksRecordsAndKeepsTheRecordCount) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Numeric(5))");
    for (int i = 0; i < 3; ++i) c->Execute("insert into t values (:k)", {{"k", TVirtualValue::Integer(i)}});
    EXPECT_EQ(c->Execute("delete from t"), 3);
    // The connection is closed first so the bytes checked are the file as it left it.
    c->Disconnect();
    const std::string bytes = test::ReadFile(dir.File("t.DBF"));
    // In the DBF header the record count is a little-endian number from byte 4; its low byte still
    // reads 3 after all three rows were deleted.
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 3);  // numRecs unchanged
    // Header length sits in bytes 8 and 9, record length in bytes 10 and 11, both little-endian:
    // bytes 0x41 and 0x00 give 0x41 | 0x00 << 8 = 65.
    const int dataOffset = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    const int recLen = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    // Record r starts at dataOffset + r * recLen, and its first byte is the deletion flag, '*' for
    // a deleted record.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(bytes[dataOffset + r * recLen], '*');
}

TEST_F(RowStatements, BlankCharacterFieldsReadAsNull) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Char(5), n Numeric(3))");
    c->Execute("insert into t values ('', 1)");
    c->Execute("insert into t values ('x', 2)");
    // The adapter lets the blank record through, the engine's own check drops it.
    EXPECT_EQ(Rows(*c, "select n from t where k = ''"), Strings{});
    // A Char field holding only blanks reads as NULL, so IS NULL finds the record that = '' could
    // not.
    EXPECT_EQ(Rows(*c, "select n from t where k is null"), Strings{"1"});
}

TEST_F(RowStatements, RegistryMatchesFileNamesWithoutCase) {
    {
        auto c = ConnectTo(dir.Path());
        c->Execute("create table a (x Numeric(3))");
        c->Execute("create table B (y Numeric(3))");
    }
    // Renaming to a lower-case extension and adding a non-table file checks that the registry
    // finds tables by name without case and skips other files.
    std::rename(dir.File("a.DBF").c_str(), dir.File("a.dbf").c_str());
    test::WriteFile(dir.File("notes.txt"), "not a table");
    auto c = ConnectTo(dir.Path());
    // Table names keep the case of their files: "a" and "B".
    EXPECT_EQ(c->TableNames(), (Strings{"a", "B"}));
    // Statements name tables without regard to case: "b" reaches table B and "A" reaches a.
    EXPECT_EQ(c->Execute("insert into b values (7)"), 1);
    EXPECT_EQ(Rows(*c, "select y from B"), Strings{"7"});
    EXPECT_EQ(c->Execute("insert into A values (1)"), 1);
    // CREATE TABLE compares names the same way, so "b" clashes with the existing B.
    EXPECT_EQ(Error([&] { c->Execute("create table b (z Numeric(3))"); }), "Table \"b\" already exists");
    EXPECT_EQ(Error([&] { c->Execute("select * from nosuch"); }), "no such table: nosuch");
}

TEST_F(RowStatements, ConnectErrorsAndDefaults) {
    // A connection never connected still answers its options with their defaults.
    TDBFConnection fresh;
    EXPECT_EQ(fresh.GetOption("DBFFormat"), "dfdBaseVII");
    EXPECT_EQ(fresh.GetOption("Direct"), "False");
    EXPECT_EQ(fresh.MaxStringLength(), 254);
    EXPECT_EQ(fresh.ServerVersion(), "direct access");
    EXPECT_EQ(fresh.Options().Get(2003), "dfdBaseVII");
    fresh.Options().Set(2003, "dfVisualFoxPro");
    // Option names are read without regard to case.
    EXPECT_EQ(fresh.GetOption("dbfformat"), "dfVisualFoxPro");
    // An unknown format name is refused and named in the message.
    EXPECT_EQ(Error([&] { fresh.SetOption("DBFFormat", "dfNothing"); }), "Unknown DBFFormat dfNothing");

    const std::string missing = dir.File("missing");
    // Connecting to a folder that does not exist fails, quoting the path.
    EXPECT_EQ(Error([&] { ConnectTo(missing); }), "\"" + missing + "\" is not a valid path");
}

TEST_F(RowStatements, UnsupportedMetadataAndCatalogueRows) {
    auto c = ConnectTo(dir.Path());
    c->Execute(
        "create table orders (id Integer not null, name Char(20), amount Numeric(12, 2), "
        "CONSTRAINT pk_orders PRIMARY KEY(id))");
    EXPECT_EQ(Error([&] { c->GetMetaData("Constraints"); }), "Unsupported metadata kind \"Constraints\"");

    // The one table created is the only row Tables lists.
    auto tables = c->GetMetaData("Tables");
    ASSERT_TRUE(tables->Next());
    EXPECT_EQ(tables->Value(tables->ColumnIndex("TABLE_NAME")).AsText(), "orders");
    EXPECT_EQ(tables->Value(tables->ColumnIndex("TABLE_TYPE")).AsText(), "TABLE");
    EXPECT_FALSE(tables->Next());

    TNameValueList restrictions;
    // The restriction "ORDERS" matches the table "orders", so metadata restrictions ignore case
    // too.
    restrictions.SetValue("TABLE_NAME", "ORDERS");
    auto columns = c->GetMetaData("Columns", restrictions);
    Strings rows;
    while (columns->Next()) {
        std::string row;
        for (const char* name :
             {"COLUMN_NAME", "POSITION", "DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE"}) {
            const TVirtualValue v = columns->Value(columns->ColumnIndex(name));
            // Each value is followed by a comma, ~ standing for no value, so a row reads name,
            // position, type, length, precision, scale, nullable.
            row += (v.ContainsValue() ? v.AsText() : "~") + ",";
        }
        rows.push_back(row);
    }
    // Only CHAR reports a length (20) and only NUMERIC a precision and scale (12, 2); NULLABLE
    // reads 0 for all three columns.
    EXPECT_EQ(rows, (Strings{"id,1,INTEGER,~,~,~,0,", "name,2,CHAR,20,~,~,0,", "amount,3,NUMERIC,~,12,2,0,"}));

    auto indexes = c->GetMetaData("Indexes", restrictions);
    ASSERT_TRUE(indexes->Next());
    // The constraint pk_orders is listed as index PK_ORDERS, in capitals.
    EXPECT_EQ(indexes->Value(indexes->ColumnIndex("INDEX_NAME")).AsText(), "PK_ORDERS");
    auto indexColumns = c->GetMetaData("IndexColumns", restrictions);
    ASSERT_TRUE(indexColumns->Next());
    EXPECT_EQ(indexColumns->Value(indexColumns->ColumnIndex("COLUMN_NAME")).AsText(), "id");
}

TEST_F(RowStatements, TransactionsCommitAndRollBackEveryTable) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table a (k Numeric(5), s Char(10), CONSTRAINT pk PRIMARY KEY(k))");
    c->Execute("create table b (k Numeric(5))");
    c->Execute("insert into a values (1, 'one')");
    c->StartTransaction();
    c->Execute("insert into a values (2, 'two')");
    c->Execute("insert into b values (2)");
    // The key of the committed row itself changes inside the transaction, so the rollback must
    // restore both the record and its index entry.
    c->Execute("update a set k = 10, s = 'ten' where k = 1");
    // One rollback undoes the work of both tables: a's insert and update and b's insert.
    c->Rollback();
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(Rows(*c, "select * from a"), Strings{"1|one"});
    EXPECT_EQ(Rows(*c, "select * from b"), Strings{});
    // The index follows the restored record: the old key finds it, the new one does not.
    EXPECT_EQ(Rows(*c, "select s from a where k = 1"), Strings{"one"});
    EXPECT_EQ(Rows(*c, "select s from a where k = 10"), Strings{});

    // Transactions can also be driven by SQL text: BEGIN TRANSACTION, BEGIN, COMMIT and ROLLBACK,
    // in either case.
    c->Execute("begin transaction");
    c->Execute("insert into b values (3)");
    c->Execute("commit");
    c->Execute("BEGIN");
    c->Execute("insert into b values (4)");
    c->Execute("ROLLBACK");
    EXPECT_EQ(Rows(*c, "select * from b"), Strings{"3"});
}

TEST_F(RowStatements, AutoincrementValuesAreHandedBack) {
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    c->Execute("create table t (id Autoinc, name Varchar(10))");
    c->Execute("insert into t (name) values ('a')");
    c->Execute("insert into t (name) values ('b')");
    // LastAutoIncValue gives the value the last insert was handed, here the second row's 2.
    EXPECT_EQ(c->LastAutoIncValue(), 2);
    EXPECT_EQ(Rows(*c, "select id, name from t"), (Strings{"1|a", "2|b"}));
}

TEST_F(RowStatements, IndexedLookupsReadOnlyTheListedRecords) {
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Integer, v Char(10))");
    c->Execute("create index ik on t k");
    c->StartTransaction();
    // Keys are i % 250, so each key 0..249 occurs twice: k = 5 comes from i = 5 and i = 255.
    for (int i = 1; i <= 500; ++i)
        c->Execute("insert into t values (:k, :v)",
                   {{"k", TVirtualValue::Integer(i % 250)}, {"v", TVirtualValue::Text("v" + std::to_string(i))}});
    c->Commit();
    // The table's data object counts the records it reads, which is what the cases below bound.
    TDBFData* data = c->Database().FindTable("t");
    ASSERT_NE(data, nullptr);

    struct Case {
        const char* Where;
        size_t Rows;
        uint64_t MaxReads;
    } cases[] = {
        {"k = 5", 2, 2},  {"k > 247", 4, 4},   {"k >= 248", 4, 4},           {"k < 2", 4, 4},
        {"k <= 1", 4, 4}, {"rowid = 3", 1, 1}, {"k = 5 and v = 'v5'", 1, 2}, {"k = 999", 0, 0},
    };
    for (const auto& cs : cases) {
        const uint64_t before = data->RecordsRead();
        EXPECT_EQ(Rows(*c, std::string("select v from t where ") + cs.Where).size(), cs.Rows) << cs.Where;
        // MaxReads is an upper bound: a lookup the tag narrows must read no more than the records
        // it lists.
        EXPECT_LE(data->RecordsRead() - before, cs.MaxReads) << cs.Where;
    }
    // Without index help the whole table is read.
    const uint64_t before = data->RecordsRead();
    EXPECT_EQ(Rows(*c, "select k from t where v = 'v7'"), Strings{"7"});
    // v has no tag, so finding v7 reads all 500 records.
    EXPECT_GE(data->RecordsRead() - before, 500u);
    // LIKE is left to the engine.
    EXPECT_EQ(Rows(*c, "select k from t where v like 'v49_'").size(), 10u);
}

TEST_F(RowStatements, ConnectionsOnDifferentTablesWorkInParallel) {
    {
        auto c = ConnectTo(dir.Path());
        for (const char* name : {"p1", "p2", "p3", "p4"})
            c->Execute(std::string("create table ") + name + " (k Integer, s Char(20))");
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> errors(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            try {
                // Each thread opens its own connection and writes its own table, so none waits on
                // another's lock.
                auto c = ConnectTo(dir.Path());
                const std::string table = "p" + std::to_string(t + 1);
                c->StartTransaction();
                for (int i = 0; i < 2000; ++i)
                    c->Execute("insert into " + table + " values (:k, :s)",
                               {{"k", TVirtualValue::Integer(i)}, {"s", TVirtualValue::Text("row")}});
                c->Commit();
                if (Rows(*c, "select count(*) from " + table) != Strings{"2000"}) errors[t] = "count";
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// A table file is held (locked against other programs) only while something
// of the connection uses it: a statement, an open cursor, a prepared
// statement or a transaction. A second connection stands for the other
// program: its lock is refused exactly while the first one holds the table.
TEST(TableRelease, TablesAreHeldOnlyWhileAStatementCursorOrTransactionUsesThem) {
    test::TempDir dir;
    auto desktop = test::ConnectTo(dir.Path());
    desktop->Execute("create table t (k Integer, name Char(10), note Memo, CONSTRAINT pk_t PRIMARY KEY(k))");
    desktop->Execute("insert into t values (1, 'one', 'first')");
    desktop->Execute("insert into t values (2, 'two', 'second')");
    auto other = test::ConnectTo(dir.Path());
    // The other connection's UPDATE changes nothing but must still take the table to write; it
    // returns the error text or "(no error)".
    auto otherWrites = [&] { return test::Error([&] { other->Execute("update t set name = name"); }); };

    // Statements already finished on the first connection leave nothing held.
    EXPECT_EQ(otherWrites(), "(no error)") << "after statements of the first connection";
    {
        auto cursor = desktop->Open("select * from t order by k");
        // Once the cursor has read a row the table is held until the cursor is destroyed at the
        // end of this block.
        ASSERT_TRUE(cursor->Next());
        EXPECT_NE(otherWrites().find("in use by another process"), std::string::npos);
    }
    EXPECT_EQ(otherWrites(), "(no error)") << "after the cursor";
    {
        // The prepared statement keeps the table held after its Execute returns, until it goes out
        // of scope.
        auto insert = desktop->Prepare("insert into t values (:k, :n, :m)");
        insert->Execute({{"k", TVirtualValue::Integer(3)},
                         {"n", TVirtualValue::Text("three")},
                         {"m", TVirtualValue::Text("third")}});
        EXPECT_NE(otherWrites().find("in use by another process"), std::string::npos);
    }
    EXPECT_EQ(otherWrites(), "(no error)") << "after the prepared statement";
    desktop->StartTransaction();
    // Inside a transaction the table stays held after the statement ends, until Commit.
    desktop->Execute("update t set name = 'uno' where k = 1");
    EXPECT_NE(otherWrites().find("in use by another process"), std::string::npos);
    desktop->Commit();
    EXPECT_EQ(otherWrites(), "(no error)") << "after the commit";
    // A failing statement releases too.
    EXPECT_NE(test::Error([&] { desktop->Execute("select nosuchfield from t"); }), "(no error)");
    EXPECT_EQ(otherWrites(), "(no error)") << "after a failed statement";

    // What the other connection changed, the table's fields included, is
    // read afresh: its rows, its memo and a field it added.
    other->Execute("insert into t values (4, 'four', 'fourth')");
    other->Execute("alter table t add column extra Char(5)");
    other->Execute("update t set extra = 'x' where k = 4");
    // Row 1 shows the committed 'uno'; rows 1 to 3 read the new field as ~.
    EXPECT_EQ(test::Rows(*desktop, "select k, name, note, extra from t order by k"),
              (Strings{"1|uno|first|~", "2|two|second|~", "3|three|third|~", "4|four|fourth|x"}));
}

TEST_F(RowStatements, AKeyOfSeveralFieldsIsLookedUpAndKeptUniqueThroughItsTag) {
    const TDBFFormat formats[] = {TDBFFormat::dfdBaseVII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro};
    for (TDBFFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        test::TempDir folder;
        auto c = ConnectTo(folder.Path(), format);
        c->Execute(
            "create table ol (orderid Numeric(10,0) not null, lineno Numeric(5,0) not null, qty Numeric(8,2), "
            "CONSTRAINT pk_ol PRIMARY KEY(orderid, lineno))");
        c->StartTransaction();
        // orderid is 1000 + i / 3 and lineno i % 3 + 1, so the 600 pairs are all distinct: orderid
        // 1010 comes from i = 30, 31 and 32 with line numbers 1, 2 and 3.
        for (int i = 0; i < 600; ++i)
            c->Execute("insert into ol values (:o, :l, :q)", {{"o", TVirtualValue::Integer(1000 + i / 3)},
                                                              {"l", TVirtualValue::Integer(i % 3 + 1)},
                                                              {"q", TVirtualValue::Float(i)}});
        c->Commit();
        TDBFData* data = c->Database().FindTable("ol");
        ASSERT_NE(data, nullptr);
        // Both key fields in the condition: the tag lists the one record.
        uint64_t before = data->RecordsRead();
        EXPECT_EQ(c->Execute("update ol set qty = 7 where orderid = 1010 and lineno = 2"), 1);
        // The fields come in the other order and orderid is bound as text "1010", yet the lookup
        // still finds the row.
        EXPECT_EQ(Rows(*c, "select qty from ol where lineno = :l and orderid = :o",
                       {{"o", TVirtualValue::Text("1010")}, {"l", TVirtualValue::Integer(2)}}),
                  Strings{"7"});
        // Both statements together read at most 4 records, so the two-field tag narrowed each
        // lookup.
        EXPECT_LE(data->RecordsRead() - before, 4u);
        // No record has line number 9, so nothing is updated.
        EXPECT_EQ(c->Execute("update ol set qty = 1 where orderid = 1010 and lineno = 9"), 0);
        // A key another record holds is refused; the table keeps 600 records.
        const std::string error = test::Error([&] { c->Execute("insert into ol values (1010, 2, 5)"); });
        EXPECT_NE(error.find("PK_OL already holds the key"), std::string::npos) << error;
        EXPECT_NE(test::Error([&] {
                      // Moving (1010, 2) onto (1010, 1) would duplicate a key another record holds
                      // and is refused too.
                      c->Execute("update ol set lineno = 1 where orderid = 1010 and lineno = 2");
                  }).find("already holds the key"),
                  std::string::npos);
        EXPECT_EQ(Rows(*c, "select count(*) from ol"), Strings{"600"});
        // CREATE INDEX takes an expression and a list of fields.
        c->Execute("create index byqty on ol STR(QTY,8,2)+STR(ORDERID,10)");
        c->Execute("create index pair on ol (lineno, orderid)");
        // CHECK TABLE returns no rows when the table and all its tags agree.
        EXPECT_EQ(Rows(*c, "check table ol"), Strings{});
        // orderid 1100 comes from i = 300 to 302, and i = 302 gives line number 3.
        EXPECT_EQ(Rows(*c, "select orderid from ol where lineno = 3 and orderid = 1100"), Strings{"1100"});
        // ALTER TABLE rebuilds the table with its tags: the key still refuses.
        c->Execute("alter table ol add extra Char(5)");
        EXPECT_EQ(Rows(*c, "check table ol"), Strings{});
        EXPECT_NE(test::Error([&] {
                      // Giving only the key fields is enough for the rebuilt tag to refuse the
                      // duplicate.
                      c->Execute("insert into ol (orderid, lineno) values (1010, 2)");
                  }).find("PK_OL already holds the key"),
                  std::string::npos);
        EXPECT_EQ(Rows(*c, "select count(*) from ol"), Strings{"600"});
    }
}

}  // namespace
}  // namespace kalverin
