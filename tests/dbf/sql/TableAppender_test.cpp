// Rows appended straight into a table must be the rows the prepared INSERT
// stores: the same bytes in the table and memo files, the same value-change
// counts, the same failures, the same generated autoincrement values.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "SqlTestUtil.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFTableAppender.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;
using test::Rows;

// Reads the whole file in binary mode, so the table and memo files of a and b can be compared byte
// for byte.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Format {
    TDBFFormat format;
    const char* columns;  // the table's fields, after "create table x "
    // Extension of the memo file that the format makes, used to name both tables' memo files when
    // their bytes are compared.
    const char* memoExtension;
};

// Tables a and b are declared alike; each row goes to a through the prepared INSERT and to b
// through the appender, and everything the two produce must match.
TEST(TableAppender, StoresWhatThePreparedInsertStores) {
    // Only the Visual FoxPro table's id is Autoinc, so there the generated values are compared
    // too; in the other formats id is left out and stays NULL.
    const Format formats[] = {
        {TDBFFormat::dfdBaseIII,
         "(id Numeric(6), n Numeric(8,2), f Numeric(19,6), y Numeric(12,4), d Date, t Char(19), ok Logical, "
         "c Char(6), v Char(6), note Memo)",
         ".dbt"},
        {TDBFFormat::dfVisualFoxPro,
         "(id Autoinc, n Numeric(8,2), f Double, y Currency, d Date, t DateTime, ok Logical, "
         "c Char(6), v Varchar(6), note Memo)",
         ".fpt"},
        {TDBFFormat::dfdBaseVII,
         "(id Numeric(6), n Numeric(8,2), f Float(19,6), y Numeric(12,4), d Date, t Timestamp, ok Logical, "
         "c Char(6), v Char(6), note Memo)",
         ".dbt"},
    };
    // The columns written, in another order than the table's; id is left out.
    const std::vector<std::string> columns = {"NOTE", "n", "c", "v", "ok", "t", "d", "y", "f"};
    using V = TVirtualValue;
    // Rows mix value kinds against field types: text for numbers and dates, integers for text and
    // logicals, an all-NULL row, NaN and an empty binary memo. The row after the failing one shows
    // that both writers carry on alike.
    const std::vector<std::vector<V>> rows = {
        {V::Text("memo text"), V::Text("12.5"), V::Text("abc"), V::Text("xy"), V::Boolean(true),
         V::Text("2024-02-03 04:05:06"), V::Text("2024-02-03"), V::Text("12.3456"), V::Float(1.5)},
        {V(), V(), V(), V(), V(), V(), V(), V(), V()},
        {V::Text("€ und Ω"), V::Integer(7), V::Text("Ωmega!!"), V::Text("abcdefgh"), V::Boolean(false),
         V::DateTime(45000.5), V::DateTime(45000), V::Currency({123456}), V::Float(std::nan(""))},
        {V::Binary(TBytes{}), V::Float(-0.125), V::Integer(42), V::Text(""), V::Integer(1), V::Text("2000-01-01"),
         V::Text("1999-12-31"), V::Integer(-5), V::Float(142857.14285714287)},
        // Fails: the number does not fit n (8,2).
        {V::Text("x"), V::Text("123456789012"), V::Text("a"), V::Text("b"), V::Boolean(true), V(), V(), V(), V()},
        {V::Text("after the failure"), V::Float(1e6), V(), V(), V(), V(), V(), V(), V::Integer(3)},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(static_cast<int>(f.format));
        test::TempDir dir;
        // Each format runs in its own temporary folder.
        auto connection = ConnectTo(dir.Path(), f.format);
        connection->Execute(std::string("create table a ") + f.columns);
        connection->Execute(std::string("create table b ") + f.columns);
        auto insert = connection->Prepare(
            "insert into a (note, n, c, v, ok, t, d, y, f) "
            "values (:note, :n, :c, :v, :ok, :t, :d, :y, :f)");
        // The table as "B" and the field as "NOTE" are upper-case names for lower-case
        // declarations.
        TDBFTableAppender appender(connection->Database(), "B", columns);
        // Both writes run in the same transaction, so the appender must take part in the
        // connection's transaction as the INSERT does.
        connection->StartTransaction();
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            TDBFParams params;
            // Parameter names are lower-cased column names, so "NOTE" binds to ":note" of the
            // prepared statement.
            for (size_t i = 0; i < columns.size(); ++i) params.push_back({":" + LowerAscii(columns[i]), rows[r][i]});
            // Append gets its own copy of the row; `rows` stays as it is for the next format.
            std::vector<TVirtualValue> values = rows[r];
            const std::string insertError = Error([&] { insert->Execute(params); });
            // Read between the two writes: after the append, the value must be the one the insert
            // left, so b's generated id matches a's.
            const int64_t insertAutoInc = connection->Database().LastAutoIncValue();
            const std::string appendError = Error([&] { appender.Append(values); });
            // A failure names the table file: b's where a's was named.
            EXPECT_EQ(ReplaceAll(appendError, "b.DBF", "a.DBF"), insertError);
            // Change counts and generated values are compared only for rows that the insert
            // stored.
            if (insertError == "(no error)") {
                EXPECT_EQ(appender.ValueChanges(), insert->ValueChanges());
                EXPECT_EQ(connection->Database().LastAutoIncValue(), insertAutoInc);
            }
        }
        connection->Commit();
        insert.reset();
        // Compares the rows as the engine reads them before comparing the raw files.
        EXPECT_EQ(Rows(*connection, "select * from b"), Rows(*connection, "select * from a"));
        // Disconnect comes before the files are read, so the bytes compared are those the
        // connection wrote.
        connection->Disconnect();
        EXPECT_EQ(FileBytes(dir.File("b.dbf")), FileBytes(dir.File("a.dbf")));
        EXPECT_EQ(FileBytes(dir.File(std::string("b") + f.memoExtension)),
                  FileBytes(dir.File(std::string("a") + f.memoExtension)));
    }
}

// A commit keeps the first row, a rollback drops the second, and the third, with no transaction
// open, is written at once.
TEST(TableAppender, RowsFollowTheConnectionTransaction) {
    test::TempDir dir;
    auto connection = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    connection->Execute("create table t (id Integer primary key, name Char(10))");
    // Only name is written; the id primary key is not among the appender's columns.
    TDBFTableAppender appender(connection->Database(), "t", {"name"});
    std::vector<TVirtualValue> values = {TVirtualValue::Text("kept")};
    connection->StartTransaction();
    appender.Append(values);
    connection->Commit();
    connection->StartTransaction();
    values = {TVirtualValue::Text("dropped")};
    appender.Append(values);
    connection->Rollback();
    values = {TVirtualValue::Text("outside")};
    appender.Append(values);  // outside a transaction: stored at once
    EXPECT_EQ(Rows(*connection, "select name from t"), (std::vector<std::string>{"kept", "outside"}));
}

// The constructor checks the table and every named field, so a wrong name fails before any row is
// appended.
TEST(TableAppender, RefusesUnknownTablesAndFields) {
    test::TempDir dir;
    auto connection = ConnectTo(dir.Path());
    connection->Execute("create table t (name Char(10))");
    EXPECT_EQ(Error([&] { TDBFTableAppender(connection->Database(), "nope", {"name"}); }), "Table nope not found");
    EXPECT_EQ(Error([&] {
                  TDBFTableAppender(connection->Database(), "t", {"name", "age"});
              }),
              "Table t has no field age");
}

}  // namespace
}  // namespace kalverin
