// The demo session converts every table of the demo database; independent
// DBF readers (dbfread and Perl's XBase) read the tables back and each value
// is compared with the source row read through the project's own ODBC layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/DBFFormat.h"
#include "base/TextUtil.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "dbf/formats/DBFFieldNames.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

struct SourceValue {
    TFieldType type;
    bool null;
    std::string text;
};
using SourceRow = std::vector<SourceValue>;

struct Column {
    std::string name;
    TFieldType type;
};

std::string RightTrimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

bool IsNumeric(TFieldType t) {
    switch (t) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftFMTBcd:
        case TFieldType::ftLongWord:
        case TFieldType::ftShortint:
        case TFieldType::ftByte:
        case TFieldType::ftExtended:
        case TFieldType::ftSingle: return true;
        default: return false;
    }
}
bool IsDateTime(TFieldType t) {
    return t == TFieldType::ftDateTime || t == TFieldType::ftTimeStamp || t == TFieldType::ftOraTimeStamp;
}

// Perl's XBase gives Visual FoxPro datetimes as Unix seconds and currency
// as a whole number of ten-thousandths; this turns them back.
std::string PerlDateTime(const std::string& seconds) {
    long long s = 0;
    // Milliseconds, which the field keeps, follow a "."; the comparison is to the second.
    if (!TryParseInt64(seconds.substr(0, seconds.find('.')), s) || s < -62135596800LL) return "";  // day 0 is empty
    const time_t t = static_cast<time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// Whether the reader's text of one value matches the source value:
// texts trimmed as DBF pads them, numbers by value, dates by day,
// datetimes by the second, logicals as T/F, binary values as their hex.
bool Matches(const SourceValue& src, std::string got, bool perlFox) {
    got = RightTrimmed(got);
    double scale = 1;
    if (perlFox && src.type == TFieldType::ftCurrency) scale = 10000;
    if (perlFox && IsDateTime(src.type)) got = PerlDateTime(got);
    if (src.null) {
        // Readers that ignore the null flags of Visual FoxPro see zero.
        double d = 0;
        return got.empty() || (IsNumeric(src.type) && ParseNumber(got, d) && d == 0);
    }
    if (IsNumeric(src.type)) {
        double a = 0, b = 0;
        if (!ParseNumber(src.text, a) || !ParseNumber(got, b)) return false;
        b /= scale;
        return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
    }
    if (src.type == TFieldType::ftBoolean) {
        const bool truth = src.text == "1" || src.text == "True" || src.text == "true";
        return got == (truth ? "T" : "F");
    }
    if (src.type == TFieldType::ftDate) return got.substr(0, 10) == src.text.substr(0, 10);
    if (IsDateTime(src.type)) return got.substr(0, 19) == src.text.substr(0, 19);
    if (src.type == TFieldType::ftGuid) {
        auto bare = [](std::string s) {
            s = ReplaceAll(ReplaceAll(s, "{", ""), "}", "");
            for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return s;
        };
        return bare(got) == bare(src.text);
    }
    return got == RightTrimmed(src.text);
}

std::vector<std::string> SplitOn(const std::string& line, char sep) {
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == sep) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

class DemoReadBackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterDBClasses();
        server = new TestServerProcess({"demo.sql"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // The demo session run into one folder in one format.
    void Convert(const std::string& folder, const std::string& format) const {
        std::filesystem::create_directories(folder);
        const auto r = RunCommand("KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server->Password()) + " " +
                                  ShellQuote(BuildDir() + "/src/kalverin") +
                                  " session=" + ShellQuote(SourceDir() + "/demo/demo.ula") +
                                  " logfile=" + ShellQuote(dir.File("run.log")) + TestServerLogonArgs(*server) +
                                  " dbf_database=" + ShellQuote(folder) + " dbf_format=" + format + " </dev/null");
        ASSERT_EQ(r.status, 0) << r.output << ReadFile(dir.File("run.log"));
    }

    // Every source row of a table in key order, with its columns.
    std::vector<SourceRow> SourceRows(const std::string& table, const std::string& order,
                                      std::vector<Column>& columns) {
        auto connection = ConnectTestServer(*server);
        TUniQuery query(connection.get());
        query.SQL = "select * from " + table + " order by " + order;
        query.Open();
        columns.clear();
        for (size_t i = 0; i < query.FieldCount(); ++i)
            columns.push_back({query.Field(i).FieldName(), query.Field(i).DataType()});
        std::vector<SourceRow> rows;
        for (; !query.Eof(); query.Next()) {
            SourceRow row;
            for (size_t i = 0; i < query.FieldCount(); ++i) {
                row.push_back({columns[i].type, query.Field(i).IsNull(), query.Field(i).AsString()});
            }
            rows.push_back(row);
        }
        return rows;
    }

    static inline TestServerProcess* server = nullptr;
    TempDir dir;
};

struct Reader {
    const char* name;
    std::string command;     // followed by the table's file
    bool takesSkippedNames;  // the names after the file are left out of its lines
};

}  // namespace

TEST_F(DemoReadBackTest, EveryDemoTableReadsBackValueByValue) {
    const std::string peers = SourceDir() + "/tests/dbf/peers/";
    const Reader dbfread{"dbfread", "/usr/bin/python3 " + ShellQuote(peers + "read_dbfread.py"), true};
    const Reader xbase{"XBase", "perl " + ShellQuote(peers + "read_xbase.pl"), false};
    struct Table {
        std::string source, file, order;
    };
    const Table tables[] = {{"dbo.Customers", "Customers", "CustomerID"},
                            {"dbo.Products", "Products", "ProductID"},
                            {"sales.Orders", "Orders", "OrderID"},
                            {"sales.OrderLines", "OrderLines", "OrderID, LineNo"}};
    struct Case {
        const char* format;
        Reader reader;
        // Columns this reader cannot read in this format, left out of the comparison.
        std::vector<std::string> unreadable;
    };
    const Case cases[] = {
        // dbfread takes a dBASE IV memo's length for its text alone, though it counts the
        // block's 8-byte header too, and reads 8 bytes past each memo.
        {"dfdBaseIV", dbfread, {"Notes", "Description", "Photo", "Comment"}},
        {"dfdBaseIV", xbase, {}},
        {"dfVisualFoxPro", dbfread, {"Photo"}},  // printed as raw bytes
        {"dfVisualFoxPro", xbase, {}},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.File(c.format);
        if (!std::filesystem::exists(folder)) Convert(folder, c.format);
        const bool perlFox = std::string(c.format) == "dfVisualFoxPro" && std::string(c.reader.name) == "XBase";
        for (const auto& t : tables) {
            SCOPED_TRACE(std::string(c.format) + " " + t.source + " read by " + c.reader.name);
            std::vector<Column> columns;
            const auto rows = SourceRows(t.source, t.order, columns);
            ASSERT_FALSE(rows.empty());
            std::string command = c.reader.command + " " + ShellQuote(folder + "/" + t.file + ".DBF");
            if (c.reader.takesSkippedNames) {
                // The reader knows the fields by the names the table made for the columns.
                TDBFFormat format{};
                ASSERT_TRUE(TryParseDBFFormat(c.format, format));
                std::vector<std::string> names;
                for (const auto& column : columns) names.push_back(column.name);
                const auto fields = MakeDBFFieldNames(names, format);
                for (size_t k = 0; k < columns.size(); ++k) {
                    const auto& skip = c.unreadable;
                    if (std::find(skip.begin(), skip.end(), columns[k].name) != skip.end())
                        command += " " + ShellQuote(fields[k]);
                }
            }
            const auto r = RunCommand(command, false);
            ASSERT_EQ(r.status, 0) << r.output;
            const auto lines = SplitLines(r.output);
            ASSERT_EQ(lines.size(), rows.size()) << r.output;
            for (size_t i = 0; i < rows.size(); ++i) {
                const auto got = SplitOn(lines[i], '|');
                // Visual FoxPro tables end with the hidden null flags field.
                size_t at = 0;
                for (size_t k = 0; k < columns.size(); ++k) {
                    const auto& skip = c.unreadable;
                    if (std::find(skip.begin(), skip.end(), columns[k].name) != skip.end()) {
                        if (!c.reader.takesSkippedNames) ++at;
                        continue;
                    }
                    ASSERT_LT(at, got.size()) << lines[i];
                    const std::string& read = got[at++];
                    EXPECT_TRUE(Matches(rows[i][k], read, perlFox))
                        << "row " << i + 1 << " column " << columns[k].name << ": source "
                        << (rows[i][k].null ? "NULL" : "'" + rows[i][k].text + "'") << ", read '" << read << "'";
                }
            }
        }
    }
}
