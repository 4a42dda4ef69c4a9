// A plain "SELECT fields FROM table" is read straight from the table file.
// It must give what the engine gives for the same rows: the same columns
// with the same declared types, the same values of the same kinds, live
// records only, in record order, in every format and for every field type
// the format has; and the same values again as typed cells.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dbf/codec/DBFNumberText.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFTableScan.h"
#include "SqlTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;

// A candidate field: its declaration and the value of row `r` (NULL on
// every fourth row).
struct TCandidate {
    std::string Name, Type;
    std::function<TVirtualValue(int)> Value;
};

std::vector<TCandidate> Candidates() {
    auto s = [](int r) { return std::to_string(r); };
    return {
        {"c", "Char(12)", [=](int r) { return TVirtualValue::Text("text " + s(r) + "  "); }},
        {"v", "Varchar(20)", [=](int r) { return TVirtualValue::Text("var " + s(r)); }},
        {"n", "Numeric(12, 2)", [](int r) { return TVirtualValue::Float(r * 10.25 - 7); }},
        {"whole", "Numeric(18)", [](int r) { return TVirtualValue::Integer(r * 1000000000003LL); }},
        {"f", "Float(20, 4)", [](int r) { return TVirtualValue::Float(r / 7.0); }},
        {"o", "Double", [](int r) { return TVirtualValue::Float(r / 3.0); }},
        {"y", "Currency", [](int r) { return TVirtualValue::Text(std::to_string(r) + ".0125"); }},
        {"i", "Integer", [](int r) { return TVirtualValue::Integer(-r); }},
        {"d", "Date", [=](int r) { return TVirtualValue::Text("2024-02-1" + s(r % 10)); }},
        {"t", "DateTime", [=](int r) { return TVirtualValue::Text("2024-01-01 12:34:5" + s(r % 10)); }},
        {"ts", "Timestamp", [=](int r) { return TVirtualValue::Text("1999-12-31 23:59:0" + s(r % 10)); }},
        {"l", "Logical", [](int r) { return TVirtualValue::Integer(r % 2); }},
        {"m", "Memo", [=](int r) { return TVirtualValue::Text("memo " + s(r)); }},
        {"q", "Varbinary(8)", [](int r) { return TVirtualValue::Binary(std::string("\x01\x00\xff", 3) + char(r)); }},
        {"b", "Blob", [](int r) { return TVirtualValue::Binary(std::string("\x00\x02", 2) + char(r)); }},
    };
}

class TableScan : public ::testing::TestWithParam<TDBFFormat> {
protected:
    test::TempDir dir;
};

// Whether a typed cell of the scan holds the engine's value: the same
// number, text, bytes or truth, a date as the engine's "yyyy-mm-dd" and a
// date-time as its "yyyy-mm-dd hh:nn:ss[.zzz]".
bool CellHoldsValue(const TCell& cell, const TVirtualValue& value) {
    if (cell.IsNull() || !value.ContainsValue()) return cell.IsNull() && !value.ContainsValue();
    const auto* integer = std::get_if<int64_t>(&value.Value);
    const auto* real = std::get_if<double>(&value.Value);
    const auto* text = std::get_if<std::string>(&value.Value);
    switch (cell.Kind) {
        case TCellKind::Integer:
        case TCellKind::Boolean: return integer && *integer == cell.Integer;
        case TCellKind::Double: return real && *real == cell.Double;
        case TCellKind::Decimal: {
            TDecimalDigits digits;
            if (!ParseDecimalDigits(cell.Text, digits)) return false;
            if (integer) return DecimalText(digits) == DecimalText(DecimalDigitsOf(*integer));
            if (text) return DecimalText(digits) == *text;
            double parsed = 0;
            std::from_chars(cell.Text.data(), cell.Text.data() + cell.Text.size(), parsed);
            return real && *real == parsed;
        }
        case TCellKind::TimeStamp: {
            const TCellTimeStamp& t = cell.TimeStamp;
            char shown[40];
            std::snprintf(shown, sizeof shown, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
            std::string expected = shown;
            if (cell.Time != TCellTime::Date) {
                std::snprintf(shown, sizeof shown, " %02d:%02d:%02d", t.Hour, t.Minute, t.Second);
                expected += shown;
                if (t.Nanoseconds) {
                    std::snprintf(shown, sizeof shown, ".%03d", t.Nanoseconds / 1000000);
                    expected += shown;
                }
            }
            return text && *text == expected;
        }
        case TCellKind::Text: return text && *text == cell.Text;
        case TCellKind::Bytes: {
            const auto* bytes = std::get_if<TBytes>(&value.Value);
            return bytes && std::string(bytes->begin(), bytes->end()) == cell.Text;
        }
        case TCellKind::Null: break;
    }
    return false;
}

bool IsScan(TDBFConnection& c, const std::string& sql) {
    auto cursor = c.Open(sql);
    return dynamic_cast<TDBFTableScan*>(cursor.get()) != nullptr;
}

TEST_P(TableScan, GivesTheEnginesColumnsAndValuesForEveryFieldType) {
    auto c = ConnectTo(dir.Path(), GetParam());
    // The fields this format has.
    std::vector<TCandidate> fields;
    for (const auto& candidate : Candidates()) {
        try {
            c->Execute("create table probe (" + candidate.Name + " " + candidate.Type + ")");
        } catch (const std::exception&) {
            continue;
        }
        c->Execute("drop table probe");
        fields.push_back(candidate);
    }
    ASSERT_GE(fields.size(), 6u);
    std::string declaration, names, marks;
    for (const auto& field : fields) {
        declaration += (declaration.empty() ? "" : ", ") + field.Name + " " + field.Type;
        names += (names.empty() ? "" : ", ") + field.Name;
        marks += (marks.empty() ? ":" : ", :") + field.Name;
    }
    c->Execute("create table t (" + declaration + ")");
    for (int r = 1; r <= 9; ++r) {
        TDBFParams params;
        for (const auto& field : fields) params.push_back({field.Name, r % 4 == 0 ? TVirtualValue() : field.Value(r)});
        c->Execute("insert into t (" + names + ") values (" + marks + ")", params);
    }
    c->Execute("delete from t where c like 'text 2%'");

    for (const std::string& list : {std::string("*"), names, "\"" + fields.back().Name + "\", " + names}) {
        SCOPED_TRACE(list);
        const std::string plain = "select " + list + " from T";
        ASSERT_TRUE(IsScan(*c, plain));
        ASSERT_FALSE(IsScan(*c, plain + " where 1 = 1"));
        auto scan = c->Open(plain);
        auto engine = c->Open(plain + " where 1 = 1");
        ASSERT_EQ(scan->Columns().size(), engine->Columns().size());
        for (size_t i = 0; i < scan->Columns().size(); ++i) {
            EXPECT_EQ(scan->Columns()[i].Name, engine->Columns()[i].Name);
            EXPECT_EQ(scan->Columns()[i].DataType, engine->Columns()[i].DataType);
        }
        size_t rows = 0, typed = 0;
        for (;; ++rows) {
            const bool more = engine->Next();
            ASSERT_EQ(scan->Next(), more);
            if (!more) break;
            for (size_t i = 0; i < scan->Columns().size(); ++i) {
                // Typed first: a cell read straight from the record, before
                // the engine's values of the row are made.
                TCell cell;
                if (scan->GetCell(i, cell)) {
                    ++typed;
                    EXPECT_TRUE(CellHoldsValue(cell, engine->Value(i)))
                        << "row " << rows + 1 << ", " << scan->Columns()[i].Name << ": cell kind " << int(cell.Kind)
                        << " '" << cell.Text << "' " << cell.Integer << " " << cell.Double << ", engine '"
                        << engine->Value(i).AsText() << "'";
                }
                EXPECT_TRUE(scan->Value(i) == engine->Value(i))
                    << "row " << rows + 1 << ", " << scan->Columns()[i].Name << ": scan '" << scan->Value(i).AsText()
                    << "' kind " << int(scan->Value(i).Kind) << ", engine '" << engine->Value(i).AsText() << "' kind "
                    << int(engine->Value(i).Kind);
            }
        }
        // Every field of this table reads typed.
        EXPECT_EQ(typed, rows * scan->Columns().size());
        EXPECT_EQ(rows, 8u);  // the deleted record is not read
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TableScan,
                         ::testing::Values(TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV, TDBFFormat::dfdBaseV,
                                           TDBFFormat::dfdBaseVII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro,
                                           TDBFFormat::dfHiPerSix),
                         [](const auto& info) { return DBFFormatName(info.param); });

// Dates and logicals as other programs write them: the scan's typed cells
// read eight digits and the usual letters straight, and leave every other
// form to the value, so both agree with the engine, value for value.
TEST(TableScanStatements, OtherWritersDatesAndLogicalsReadAsTheEngineReadsThem) {
    test::TempDir dir;
    const std::pair<std::string, char> stored[] = {
        {"20240314", 'T'}, {"2024-3-1", 'y'}, {"00010101", 'n'}, {"99991231", 't'}, {"        ", '?'}, {"20240314", ' '},
    };
    {
        auto c = ConnectTo(dir.Path(), TDBFFormat::dfdBaseIII);
        c->Execute("create table t (d Date, l Logical)");
        for (size_t i = 0; i < std::size(stored); ++i) c->Execute("insert into t values (null, null)");
    }
    // The records follow the header; each is a deletion flag, the date's 8 bytes and the logical's 1.
    std::string bytes = test::ReadFile(dir.File("t.DBF"));
    const size_t header = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    ASSERT_EQ(uint8_t(bytes[10]), 10);
    for (size_t i = 0; i < std::size(stored); ++i) {
        bytes.replace(header + i * 10 + 1, 8, stored[i].first);
        bytes[header + i * 10 + 9] = stored[i].second;
    }
    test::WriteFile(dir.File("t.DBF"), bytes);
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfdBaseIII);
    ASSERT_TRUE(IsScan(*c, "select d, l from t"));
    auto scan = c->Open("select d, l from t");
    auto engine = c->Open("select d, l from t where 1 = 1");
    const char* expected[][2] = {{"2024-03-14", "1"}, {"2024-03-01", "1"}, {"0001-01-01", "0"},
                                 {"9999-12-31", "1"}, {"", ""},           {"2024-03-14", ""}};
    for (const auto& row : expected) {
        ASSERT_TRUE(engine->Next());
        ASSERT_TRUE(scan->Next());
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(row[0]) + " " + row[1] + ", column " + std::to_string(i));
            EXPECT_EQ(engine->Value(i).AsText(), row[i]);
            TCell cell;
            ASSERT_TRUE(scan->GetCell(i, cell));
            EXPECT_TRUE(CellHoldsValue(cell, engine->Value(i)));
        }
    }
    EXPECT_FALSE(scan->Next());
}

TEST(TableScanStatements, OnlyAPlainSelectOfKnownFieldsIsReadStraight) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Numeric(5), \"Name\" Char(10))");
    c->Execute("insert into t values (1, 'one')");
    for (const char* sql :
         {"select k from t", "SELECT K, name FROM T;", "select \"k\",[Name] from \"t\"", "  select\n*\nfrom t  "})
        EXPECT_TRUE(IsScan(*c, sql)) << sql;
    for (const char* sql :
         {"select k from t order by k", "select count(*) from t", "select k from t where k = 1", "select k + 1 from t",
          "select k as x from t", "select t.k from t", "select distinct k from t", "select k from t limit 1",
          "select u.k from t u", "select k from t union select 2"})
        EXPECT_FALSE(IsScan(*c, sql)) << sql;
    // Names the folder lacks are left to the engine, which says what is wrong.
    EXPECT_NE(Error([&] { c->Open("select nosuch from t"); }).find("nosuch"), std::string::npos);
    EXPECT_NE(Error([&] { c->Open("select k from nosuch"); }).find("nosuch"), std::string::npos);
}

TEST(TableScanStatements, AnInterruptEndsARunningScan) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (k Numeric(5))");
    for (int i = 0; i < 3; ++i) c->Execute("insert into t values (" + std::to_string(i) + ")");
    auto cursor = c->Open("select k from t");
    ASSERT_TRUE(cursor->Next());
    c->Database().Interrupt();
    EXPECT_EQ(Error([&] { cursor->Next(); }), "interrupted");
    cursor.reset();
    // A scan started after the interrupt runs.
    EXPECT_EQ(test::Rows(*c, "select k from t").size(), 3u);
}

}  // namespace
}  // namespace kalverin
