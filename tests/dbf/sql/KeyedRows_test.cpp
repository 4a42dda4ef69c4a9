// The store's own key lookup finds the live records a keyed UPDATE changes,
// for keys of every kind the writer gives, and leaves to the SQL engine the
// keys only it can compare.

#include <gtest/gtest.h>

#include "SqlTestUtil.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFKeyedRows.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;

double Days(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    double days = 0;
    DateTimeDaysOf(year, month, day, hour, minute, second, ms, days);
    return days;
}

TEST(KeyedRows, FindsTheRecordsOfEachKindOfKey) {
    using V = TVirtualValue;
    struct Case {
        const char* field;
        V key;
        int found;  // -1: only the engine compares it
    };
    const Case cases[] = {
        {"ID", V::Integer(1), 1},
        {"ID", V::Integer(2), 2},  // the deleted third record with key 2 is not found
        {"ID", V::Integer(9), 0},
        {"ID", V::Null(), 0},
        {"ID", V::Text("2"), 2},
        {"ID", V::Float(2.0), 2},
        {"ID", V::Text("2e0"), -1},
        {"C", V::Text("b"), 2},
        {"C", V::Text("b "), 0},
        {"C", V::Text("B"), 0},
        {"C", V::Integer(1), -1},
        {"N", V::Text("2.25"), 2},
        {"N", V::Text("2.250"), 2},
        {"N", V::Float(1.5), 1},
        // The engine reads these digits a last bit off the double the field's own digits give.
        {"N", V::Text("6923.177999"), 1},
        {"N", V::Text("12345678901234567.5"), -1},
        // A date field keeps the day of a date-time.
        {"D", V::DateTime(Days(2024, 2, 1, 12)), 2},
        {"D", V::Text("2024-02-01"), 2},
        {"D", V::Text("someday"), -1},
        // A date-time field keeps milliseconds.
        {"T", V::DateTime(Days(2024, 1, 5, 10, 0, 0, 123) + 0.0004 / 86400), 1},
        {"T", V::Text("2024-02-01 08:30:00.5"), 2},
        {"T", V::DateTime(Days(2024, 2, 1, 8, 30, 0, 501)), 0},
    };
    const std::pair<TDBFFormat, const char*> formats[] = {{TDBFFormat::dfVisualFoxPro, "DateTime"},
                                                          {TDBFFormat::dfdBaseVII, "Timestamp"}};
    const std::vector<std::string> columns = {"ID", "C", "N", "D", "T"};
    for (const auto& [format, dateTime] : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field) + " = " + (c.key.ContainsValue() ? c.key.AsText() : "NULL"));
            test::TempDir dir;
            auto connection = ConnectTo(dir.Path(), format);
            connection->Execute(std::string("create table x (ID Integer, C Char(8), N Numeric(12,6), D Date, T ") +
                                dateTime + ")");
            connection->Execute(std::string("create index IX on x ") + c.field);
            connection->Execute("insert into x values (1, 'a', 1.5, '2024-01-05', '2024-01-05 10:00:00.123')");
            for (int i = 0; i < 3; ++i)
                connection->Execute("insert into x values (2, 'b', 2.25, '2024-02-01', '2024-02-01 08:30:00.500')");
            connection->Execute("insert into x values (3, 'c', 6923.177999, '2024-03-01', '2024-03-01 00:00:00')");
            connection->Execute("delete from x where rowid = 4");
            size_t keyColumn = 0;
            while (columns[keyColumn] != c.field) ++keyColumn;
            TDBFKeyedRows rows(connection->Database(), "x", columns, {keyColumn});
            std::vector<V> values(columns.size());
            values[keyColumn] = c.key;
            EXPECT_EQ(rows.Find(values), c.found >= 0);
            EXPECT_EQ(rows.Found(), std::max(c.found, 0));
        }
    }
}

TEST(KeyedRows, RefusesAKeyNoTagKeysAlone) {
    test::TempDir dir;
    auto connection = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    connection->Execute("create table x (ID Integer, C Char(8), OK Logical)");
    connection->Execute("create index IX on x C");
    EXPECT_EQ(Error([&] { TDBFKeyedRows(connection->Database(), "x", {"ID", "C"}, {0}); }),
              "Table x has no tag that narrows a lookup by its key");
    EXPECT_EQ(Error([&] { TDBFKeyedRows(connection->Database(), "x", {"ID", "OK"}, {1}); }),
              "Field OK is no key the table looks up itself");
    // A tag on one of the key's fields narrows a lookup by both.
    EXPECT_EQ(Error([&] { TDBFKeyedRows(connection->Database(), "x", {"ID", "C"}, {1}); }), "(no error)");
    EXPECT_EQ(Error([&] { TDBFKeyedRows(connection->Database(), "x", {"ID", "C"}, {0, 1}); }), "(no error)");
}

}  // namespace
}  // namespace kalverin
