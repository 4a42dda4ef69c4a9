/*
 * Tests the mapping of column types between database kinds. TDBFieldTypeMap turns a source kind's
 * type name into a destination kind's name: set the source and destination kinds, then call
 * ConvertType or ConvertTypes. Some mappings depend on the declared length or precision, and on
 * the destination server version when one is set. A DBF destination yields types only once
 * SetDBFFormat has chosen a file format. TQueryFieldTypeMap does the same from dataset field-type
 * names, and MsSqlTypeToDBFType maps SQL Server types straight to DBF types for each TDBFFormat.
 * The DBF results are checked against a full table, against the field letters each format accepts,
 * and against widths long enough for each type's longest value text.
 */
#include "values/DBFieldTypeMap.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "base/TextUtil.h"
#include "values/DBFDestTypeMap.h"

namespace kalverin {
namespace {

// The order here is the column order of every expected array below; index k both sets the
// destination and picks the expected name.
const char* const kKinds[] = {"Access", "MsSql", "Oracle", "Mysql", "DB2", "Postgres", "Sqlite"};

// A source type name and the destination name expected for it in each of the seven kinds.
struct KindRow {
    const char* type;
    std::array<const char*, 7> expected;  // in the order of kKinds
};

// Every SQL Server type of the source table to each destination kind.
const KindRow kSqlServerRows[] = {
    {"bigint", {"integer", "bigint", "number", "bigint", "bigint", "bigint", "integer"}},
    {"nvarchar(MAX)", {"longchar", "nvarchar(MAX)", "nclob", "longtext", "dbclob", "text", "ntext"}},
    {"binary", {"binary", "binary", "raw", "binary", "blob", "bit varying", "bit varying"}},
    {"real", {"real", "real", "number", "real", "real", "real", "real"}},
    {"bit", {"bit", "bit", "number(1)", "boolean", "smallint", "boolean", "boolean"}},
    {"smalldatetime", {"datetime", "datetime", "date", "datetime", "timestamp", "timestamp", "datetime"}},
    {"char", {"varchar(255)", "char", "char", "char", "character", "char", "char"}},
    {"smallint", {"integer", "int", "number", "int", "integer", "bigint", "integer"}},
    {"datetime", {"datetime", "datetime", "date", "datetime", "timestamp", "timestamp", "datetime"}},
    {"smallmoney", {"currency", "money", "number", "decimal", "decimal", "decimal", "numeric"}},
    {"decimal", {"numeric", "decimal", "number", "decimal", "decimal", "decimal", "numeric"}},
    {"sql_variant",
     {"varchar(255)", "varchar(255)", "varchar2(255)", "varchar(255)", "varchar(255)", "varchar(255)", "varchar(255)"}},
    {"float", {"numeric", "float", "number", "float", "real", "real", "real"}},
    {"text", {"longchar", "varchar(MAX)", "clob", "longtext", "clob", "text", "clob"}},
    {"image", {"longbinary", "varbinary(MAX)", "blob", "longblob", "blob", "bytea", "blob"}},
    {"timestamp",
     {"varchar(255)", "varchar(255)", "varchar2(255)", "varchar(255)", "varchar(255)", "varchar(255)", "varchar(255)"}},
    {"int", {"integer", "int", "number", "int", "integer", "bigint", "integer"}},
    {"tinyint", {"integer", "int", "number", "int", "integer", "bigint", "integer"}},
    {"money", {"currency", "money", "number", "decimal", "decimal", "decimal", "numeric"}},
    {"uniqueidentifier",
     {"varchar(255)", "varchar(255)", "varchar2(255)", "varchar(255)", "varchar(255)", "varchar(255)", "varchar(255)"}},
    {"nchar", {"varchar(255)", "nchar", "nchar", "char", "character", "char", "nchar"}},
    {"varbinary", {"longbinary", "varbinary(MAX)", "blob", "longblob", "blob", "bytea", "blob"}},
    {"ntext", {"longchar", "nvarchar(MAX)", "nclob", "longtext", "dbclob", "text", "ntext"}},
    {"varbinary(MAX)", {"longbinary", "varbinary(MAX)", "blob", "longblob", "blob", "bytea", "blob"}},
    {"numeric", {"numeric", "numeric", "number", "numeric", "decimal", "numeric", "numeric"}},
    {"varchar",
     {"varchar(255)", "varchar(255)", "varchar2(255)", "varchar(255)", "varchar(255)", "varchar(255)", "varchar(255)"}},
    {"nvarchar",
     {"varchar(255)", "nvarchar(255)", "nvarchar2(255)", "nvarchar(255)", "nvarchar(255)", "varchar(255)",
      "nvarchar(255)"}},
    {"varchar(MAX)", {"longchar", "varchar(MAX)", "clob", "longtext", "clob", "text", "clob"}},
    {"xml", {"longchar", "xml", "nclob", "longtext", "clob", "xml", "xml"}},
};

// A fresh map per call means no kind or version set by one case carries into the next.
std::string Convert(const std::string& source, const std::string& dest, const std::string& type) {
    TDBFieldTypeMap map;
    map.SetSourceDBType(source);
    map.SetDestDBType(dest);
    return map.ConvertType(type);
}

// Checks every row against every kind. Names given without a length, like varchar or nvarchar,
// come out with a length of 255 in each kind that has one. Bare char becomes varchar(255) only for
// Access.
TEST(DBFieldTypeMap, EverySqlServerTypeToEveryKind) {
    for (const auto& row : kSqlServerRows) {
        for (size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(Convert("MsSql", kKinds[k], row.type), row.expected[k]) << row.type << " -> " << kKinds[k];
        }
    }
}

// Length and precision pick the result. decimal(18,0) becomes bigint while decimal(18,2) keeps its
// scale. DB2 keeps varchar(4000) but turns varchar(5000) into clob, Access turns anything past 255
// into longchar, and Oracle turns varchar(3000) into clob. A length of 0 or a non-number falls
// back to 255. Source and destination names are matched in any letter case, and "SQL Server" is
// accepted as a source name.
TEST(DBFieldTypeMap, LengthsAndSourceRules) {
    const struct {
        const char* source;
        const char* dest;
        const char* type;
        const char* expected;
    } cases[] = {
        {"SQL Server", "mysql", "decimal(18,0)", "bigint"},
        {"MsSql", "Mysql", "decimal(18,2)", "decimal(18,2)"},
        {"MsSql", "Oracle", "nvarchar(MAX)", "nclob"},
        {"MsSql", "DB2", "varchar(5000)", "clob"},
        {"MsSql", "DB2", "varchar(4000)", "varchar(4000)"},
        {"MsSql", "Access", "varchar(300)", "longchar"},
        {"MsSql", "Access", "varchar(255)", "varchar(255)"},
        {"MsSql", "Access", "decimal(10,2)", "numeric"},
        {"MsSql", "Oracle", "varchar(3000)", "clob"},
        {"MsSql", "Oracle", "nvarchar(3000)", "nclob"},
        {"MsSql", "Oracle", "nvarchar(50)", "nvarchar2(50)"},
        {"MsSql", "MsSql", "varchar(8000)", "varchar(MAX)"},
        {"MsSql", "Postgres", "char(10)", "char(10)"},
        {"MsSql", "Postgres", "NVARCHAR(20)", "varchar(20)"},  // letter case of the type is ignored
        {"MsSql", "Mysql", "varchar(0)", "varchar(255)"},
        {"MsSql", "Mysql", "varchar(abc)", "varchar(255)"},
        {"MsSql", "Mysql", "geography", "varchar(255)"},  // unknown: the kind's "other"
        {"MsSql", "Oracle", "sql_variant", "varchar2(255)"},
        {"Oracle", "MsSql", "number(10,0)", "bigint"},
        {"Oracle", "MsSql", "number(10,2)", "decimal(10,2)"},
        {"Oracle", "MsSql", "timestamp(6)", "datetime"},
        {"Postgres", "MsSql", "numeric(,)", "numeric"},
        {"Sqlite", "MsSql", "varchar(300)", "varchar(MAX)"},
        {"Mysql", "Postgres", "enum", "varchar(255)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Convert(c.source, c.dest, c.type), c.expected) << c.type << " -> " << c.dest;
}

// A DBF destination without SetDBFFormat gives an empty type for every input, in either spelling.
// An unknown source kind also gives an empty type.
TEST(DBFieldTypeMap, DBFDestinationWithoutAFormatGivesEmptyTypes) {
    for (const char* type : {"int", "nvarchar(50)", "decimal(18,2)", "sql_variant", "whatever"}) {
        EXPECT_EQ(Convert("MsSql", "Dbf", type), "") << type;
        EXPECT_EQ(Convert("MsSql", "DBF", type), "") << type;
    }
    EXPECT_EQ(Convert("Unknown", "MsSql", "int"), "");
}

// The major version is read from the full server text: the first string gives 8 even though it
// also contains 2000, and the second gives 15. Below that cut-off, large-object types get the
// upper-case TEXT, NTEXT and IMAGE names. Setting new text on the same map replaces the old
// version.
TEST(DBFieldTypeMap, OldSqlServerDestinationsGetTextTypes) {
    TDBFieldTypeMap map;
    map.SetSourceDBType("Oracle");
    map.SetDestDBType("MsSql");
    map.SetDestServerVersionText("Microsoft SQL Server 2000 - 8.00.194 (Intel X86)");
    EXPECT_EQ(map.DestServerVersion(), 8);
    EXPECT_EQ(map.ConvertType("clob"), "TEXT");
    EXPECT_EQ(map.ConvertType("nclob"), "NTEXT");
    EXPECT_EQ(map.ConvertType("blob"), "IMAGE");
    map.SetDestServerVersionText("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)");
    EXPECT_EQ(map.DestServerVersion(), 15);
    EXPECT_EQ(map.ConvertType("clob"), "varchar(MAX)");
}

TEST(DBFieldTypeMap, ConvertTypesKeepsNamesAndAdjustsSameKinds) {
    TNameValueList types;
    types.Add("Id", "int");
    types.Add("Name", "nvarchar(40)");
    TDBFieldTypeMap map;
    map.SetSourceDBType("MsSql");
    map.SetDestDBType("Oracle");
    // ConvertTypes returns a new list that keeps each name and its order and maps only the values.
    const TNameValueList converted = map.ConvertTypes(types);
    // Text() writes each entry as Name=value followed by CR LF, the last one included.
    EXPECT_EQ(converted.Text(), "Id=number\r\nName=nvarchar2(40)\r\n");

    TNameValueList mysql;
    mysql.Add("Kind", "enum('a','b')");
    map.SetSourceDBType("Mysql");
    map.SetDestDBType("Mysql");
    // Between the same kinds the type is adjusted rather than remapped: enum becomes varchar, but
    // its parenthesised list stays.
    EXPECT_EQ(map.ConvertTypes(mysql).Value("Kind"), "varchar('a','b')");

    TNameValueList postgres;
    postgres.Add("A", "numeric(,)");
    postgres.Add("B", "character varying()");
    map.SetSourceDBType("Postgres");
    map.SetDestDBType("Postgres");
    // Empty parentheses are dropped for numeric and filled with 255 for character varying.
    EXPECT_EQ(map.ConvertTypes(postgres).Text(), "A=numeric\r\nB=character varying(255)\r\n");
}

// Only the destination kind is set, since field-type names are independent of the source. Field
// types a kind does not list, like ftSmallint for Mysql, fall back to varchar(255), and a DBF
// destination without a format gives an empty type.
TEST(QueryFieldTypeMap, FieldTypesToEachKind) {
    const struct {
        const char* kind;
        const char* fieldType;
        const char* expected;
    } cases[] = {
        {"MsSql", "ftString", "varchar(255)"},
        {"MsSql", "ftLargeint", "bigint"},
        {"MsSql", "ftGuid", "uniqueidentifier"},
        {"Oracle", "ftGuid", "varchar2(255)"},
        {"Access", "ftBoolean", "yesno"},
        {"DB2", "ftBytes", "graphic(127)"},
        {"Postgres", "ftFloat", "numeric"},
        {"Sqlite", "ftMemo", "text"},
        {"Mysql", "ftWideString", "varchar(255)"},
        {"Mysql", "ftSmallint", "varchar(255)"},
        {"Dbf", "ftString", ""},
    };
    for (const auto& c : cases) {
        TQueryFieldTypeMap map;
        map.SetDestDBType(c.kind);
        EXPECT_EQ(map.ConvertFieldType(c.fieldType), c.expected) << c.kind << " " << c.fieldType;
    }
}

// ---- The DBF destination map ----

const TDBFFormat kFormats[] = {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV, TDBFFormat::dfdBaseV,
                               TDBFFormat::dfdBaseVII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro,
                               TDBFFormat::dfHiPerSix};

// A SQL Server type and its expected DBF type in each format, in the order of kFormats.
struct DBFRow {
    const char* type;
    // dBASE III, IV, V, VII, FoxPro 2, Visual FoxPro, HiPerSix
    std::array<const char*, 7> expected;
};

// Character types of up to 254 give Char(n), and 255 or more give Memo. Integers get a width that
// holds their minimum text: 11 for int's "-2147483648". decimal(p,s) becomes Numeric(p+2,s), as in
// 18,2 to 20,2, but 5,5 needs 8 for "-0.99999", and 19,0 stays within 20. decimal(38,10) is too
// wide for Numeric and becomes Char(40). varbinary(n) becomes Char(2n) of hex digits until 2n
// passes 254. Types without a rule become Memo.
const DBFRow kDBFRows[] = {
    {"char(10)", {"Char(10)", "Char(10)", "Char(10)", "Char(10)", "Char(10)", "Char(10)", "Char(10)"}},
    {"nvarchar(254)", {"Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)"}},
    {"nvarchar(255)", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"varchar(MAX)", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"nchar(1)", {"Char(1)", "Char(1)", "Char(1)", "Char(1)", "Char(1)", "Char(1)", "Char(1)"}},
    {"text", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"ntext", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"xml", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"sql_variant", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"bit", {"Logical", "Logical", "Logical", "Logical", "Logical", "Logical", "Logical"}},
    {"tinyint",
     {"Numeric(3,0)", "Numeric(3,0)", "Numeric(3,0)", "Numeric(3,0)", "Numeric(3,0)", "Numeric(3,0)", "Numeric(3,0)"}},
    {"smallint",
     {"Numeric(6,0)", "Numeric(6,0)", "Numeric(6,0)", "Numeric(6,0)", "Numeric(6,0)", "Numeric(6,0)", "Numeric(6,0)"}},
    // dBASE VII's Integer cannot hold -2147483648.
    {"int",
     {"Numeric(11,0)", "Numeric(11,0)", "Numeric(11,0)", "Numeric(11,0)", "Numeric(11,0)", "Integer", "Numeric(11,0)"}},
    {"bigint",
     {"Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)",
      "Numeric(20,0)"}},
    {"decimal(18,2)",
     {"Numeric(20,2)", "Numeric(20,2)", "Numeric(20,2)", "Numeric(20,2)", "Numeric(20,2)", "Numeric(20,2)",
      "Numeric(20,2)"}},
    {"decimal(19,0)",
     {"Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)", "Numeric(20,0)",
      "Numeric(20,0)"}},
    {"numeric(5,5)",
     {"Numeric(8,5)", "Numeric(8,5)", "Numeric(8,5)", "Numeric(8,5)", "Numeric(8,5)", "Numeric(8,5)", "Numeric(8,5)"}},
    {"decimal(38,10)", {"Char(40)", "Char(40)", "Char(40)", "Char(40)", "Char(40)", "Char(40)", "Char(40)"}},
    {"money",
     {"Numeric(20,4)", "Numeric(20,4)", "Numeric(20,4)", "Numeric(20,4)", "Numeric(20,4)", "Currency",
      "Numeric(20,4)"}},
    {"smallmoney",
     {"Numeric(12,4)", "Numeric(12,4)", "Numeric(12,4)", "Numeric(12,4)", "Numeric(12,4)", "Currency",
      "Numeric(12,4)"}},
    {"float",
     {"Numeric(20,10)", "Numeric(20,10)", "Numeric(20,10)", "Double", "Numeric(20,10)", "Double", "Numeric(20,10)"}},
    {"real",
     {"Numeric(20,10)", "Numeric(20,10)", "Numeric(20,10)", "Double", "Numeric(20,10)", "Double", "Numeric(20,10)"}},
    {"date", {"Date", "Date", "Date", "Date", "Date", "Date", "Date"}},
    {"datetime", {"Char(23)", "Char(23)", "Char(23)", "Timestamp", "Char(23)", "DateTime", "Char(23)"}},
    {"datetime2", {"Char(29)", "Char(29)", "Char(29)", "Timestamp", "Char(29)", "DateTime", "Char(29)"}},
    {"smalldatetime", {"Char(19)", "Char(19)", "Char(19)", "Timestamp", "Char(19)", "DateTime", "Char(19)"}},
    {"time", {"Char(18)", "Char(18)", "Char(18)", "Char(18)", "Char(18)", "Char(18)", "Char(18)"}},
    {"datetimeoffset", {"Char(36)", "Char(36)", "Char(36)", "Char(36)", "Char(36)", "Char(36)", "Char(36)"}},
    {"uniqueidentifier", {"Char(38)", "Char(38)", "Char(38)", "Char(38)", "Char(38)", "Char(38)", "Char(38)"}},
    {"timestamp", {"Char(16)", "Char(16)", "Char(16)", "Char(16)", "Char(16)", "Char(16)", "Char(16)"}},
    {"binary", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"varbinary(16)", {"Char(32)", "Char(32)", "Char(32)", "Char(32)", "Char(32)", "Char(32)", "Char(32)"}},
    {"varbinary(127)", {"Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)", "Char(254)"}},
    {"varbinary(128)", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"varbinary(MAX)", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"image", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"hierarchyid", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"geography", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"geometry", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},
    {"Rgb", {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo"}},  // a CLR type, by its own name
};

// The format is cast to its number only so the failure message can print it.
TEST(DBFDestTypeMap, EverySqlServerTypeInEveryFormat) {
    for (const auto& row : kDBFRows) {
        for (size_t f = 0; f < 7; ++f) {
            EXPECT_EQ(MsSqlTypeToDBFType(row.type, kFormats[f]), row.expected[f])
                << row.type << " in " << static_cast<int>(kFormats[f]);
        }
    }
}

// The field letters each format accepts, and the letter of each DBF type name.
const std::map<TDBFFormat, std::string> kAllowedLetters = {
    {TDBFFormat::dfdBaseIII, "CDLMN"},   {TDBFFormat::dfdBaseIV, "CDLMNBFGO"},
    {TDBFFormat::dfdBaseV, "CDLMNBFGO"}, {TDBFFormat::dfdBaseVII, "CDLMN+@BFGIO"},
    {TDBFFormat::dfFoxPro2, "CDLMN"},    {TDBFFormat::dfVisualFoxPro, "CDLMN0BFGIPQTVWY"},
    {TDBFFormat::dfHiPerSix, "CDLMN"},
};

// Gives the field letter a DBF type name stands for, reading only the part before "(" in upper
// case. "Numeric(20,2)" becomes NUMERIC and then 'N'.
char LetterOf(const std::string& type, TDBFFormat format) {
    const std::string name = UpperAscii(type.substr(0, type.find('(')));
    static const std::map<std::string, char> letters = {
        {"CHAR", 'C'}, {"NUMERIC", 'N'},  {"DOUBLE", 'O'},    {"CURRENCY", 'Y'}, {"INTEGER", 'I'},
        {"DATE", 'D'}, {"DATETIME", 'T'}, {"TIMESTAMP", '@'}, {"LOGICAL", 'L'},  {"MEMO", 'M'},
    };
    const auto found = letters.find(name);
    // '?' marks a name outside this list, which makes the caller's ASSERT_NE stop the test.
    if (found == letters.end()) return '?';
    // Visual FoxPro stores a Double as its binary-double letter.
    return found->second == 'O' && format == TDBFFormat::dfVisualFoxPro ? 'B' : found->second;
}

// Every type, in every format, must map to a known DBF name whose letter that format accepts. Its
// width must also fit the field, at most 254 for Char and 20 otherwise, so decimal(38,38) must not
// come out as a Numeric wider than 20.
TEST(DBFDestTypeMap, EveryResultIsAcceptedByItsFormat) {
    const std::vector<std::string> types = {"char(1)",
                                            "char(254)",
                                            "varchar(255)",
                                            "nvarchar(MAX)",
                                            "text",
                                            "ntext",
                                            "xml",
                                            "sql_variant",
                                            "bit",
                                            "tinyint",
                                            "smallint",
                                            "int",
                                            "bigint",
                                            "decimal(1,0)",
                                            "decimal(1,1)",
                                            "decimal(18,4)",
                                            "decimal(38,38)",
                                            "numeric",
                                            "money",
                                            "smallmoney",
                                            "float",
                                            "real",
                                            "date",
                                            "datetime",
                                            "datetime2",
                                            "smalldatetime",
                                            "time",
                                            "datetimeoffset",
                                            "uniqueidentifier",
                                            "timestamp",
                                            "binary(1)",
                                            "varbinary(200)",
                                            "image",
                                            "geometry"};
    for (TDBFFormat format : kFormats) {
        for (const std::string& type : types) {
            const std::string dbf = MsSqlTypeToDBFType(type, format);
            const char letter = LetterOf(dbf, format);
            // ASSERT rather than EXPECT, because the letter checks after it mean nothing once the
            // name is unknown.
            ASSERT_NE(letter, '?') << type << " gave " << dbf;
            EXPECT_NE(kAllowedLetters.at(format).find(letter), std::string::npos)
                << type << " gave " << dbf << " in format " << static_cast<int>(format);
            const size_t open = dbf.find('(');
            if (open != std::string::npos) {
                // stoi stops at the first non-digit, so "Numeric(20,2)" gives width 20.
                const int width = std::stoi(dbf.substr(open + 1));
                EXPECT_LE(width, letter == 'C' ? 254 : 20) << type << " gave " << dbf;
            }
        }
    }
}

// Uses dBASE III, whose results for these types are all Char or Numeric with a width. Each width
// must be at least the length of the longest text. For example, datetimeoffset's 10-character
// date, 18-character time and 6-character offset, with two spaces, make 36, matching Char(36).
TEST(DBFDestTypeMap, WidthsHoldTheLongestValueText) {
    // The longest text a value of each type can have, as the reader writes it.
    const struct {
        const char* type;
        const char* longest;
    } cases[] = {
        {"bigint", "-9223372036854775808"},
        {"int", "-2147483648"},
        {"smallint", "-32768"},
        {"tinyint", "255"},
        {"decimal(18,2)", "-9999999999999999.99"},
        {"numeric(5,5)", "-0.99999"},
        {"smallmoney", "-214748.3648"},
        {"datetime", "9999-12-31 23:59:59.997"},
        {"datetime2", "9999-12-31 23:59:59.999999999"},
        {"time", "23:59:59.999999999"},
        {"datetimeoffset", "9999-12-31 23:59:59.999999999 +14:00"},
        {"uniqueidentifier", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"timestamp", "00000000000007D1"},
        {"varbinary(16)", "000102030405060708090A0B0C0D0E0F"},
    };
    for (const auto& c : cases) {
        const std::string dbf = MsSqlTypeToDBFType(c.type, TDBFFormat::dfdBaseIII);
        // Every type here must map to a name with "(" in dBASE III. If it did not, find would
        // return npos, npos + 1 would wrap to 0, and stoi would be handed the whole name.
        const int width = std::stoi(dbf.substr(dbf.find('(') + 1));
        EXPECT_GE(width, static_cast<int>(std::string(c.longest).size())) << c.type << " as " << dbf;
    }
}

TEST(DBFDestTypeMap, ChosenThroughTheTypeMapWithTheConnectionFormat) {
    TDBFieldTypeMap map;
    map.SetSourceDBType("MsSql");
    map.SetDestDBType("Dbf");
    // With Visual FoxPro chosen, int maps to that format's Integer rather than Numeric(11,0).
    map.SetDBFFormat(TDBFFormat::dfVisualFoxPro);
    EXPECT_EQ(map.ConvertType("int"), "Integer");
    EXPECT_EQ(map.ConvertType("nvarchar(40)"), "Char(40)");
    map.SetSourceDBType("Oracle");  // other sources go through the SQL Server type of the same meaning
    EXPECT_EQ(map.ConvertType("varchar2(50)"), "Char(50)");
    EXPECT_EQ(map.ConvertType("clob"), "Memo");

    TQueryFieldTypeMap query;
    query.SetDestDBType("DBF");
    // FoxPro 2 has no date-time field, so ftDateTime gets Char(29), the same width as datetime2.
    query.SetDBFFormat(TDBFFormat::dfFoxPro2);
    EXPECT_EQ(query.ConvertFieldType("ftString"), "Char(254)");
    EXPECT_EQ(query.ConvertFieldType("ftInteger"), "Numeric(11,0)");
    EXPECT_EQ(query.ConvertFieldType("ftDateTime"), "Char(29)");
    EXPECT_EQ(query.ConvertFieldType("ftWideMemo"), "Memo");
    // Changing only the format changes later results, so the format is read at each conversion
    // rather than fixed when the destination is set.
    query.SetDBFFormat(TDBFFormat::dfVisualFoxPro);
    EXPECT_EQ(query.ConvertFieldType("ftDateTime"), "DateTime");
    EXPECT_EQ(query.ConvertFieldType("ftCurrency"), "Currency");
}

}  // namespace
}  // namespace kalverin
