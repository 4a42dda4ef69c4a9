/*
 * Checks the ODBC layer's text handling without a server. BuildOdbcConnectionString is tested for
 * FreeTDS and other drivers, covering quoting, password masking, encryption and certificate
 * options, and the combinations it refuses with EKalverinError. The file also tests parsing server
 * date-time texts into TSQLTimeStamp and building catalogue type texts with MsSqlTypeText. Each
 * test builds its input in place and compares whole strings, substrings or the start of an error
 * message.
 */
#include <gtest/gtest.h>

#include "base/Error.h"
#include "db/catalogue/DBDictionary.h"
#include "db/UniConnection.h"
#include "db/odbc/OdbcConnectionString.h"
#include "db/odbc/OdbcCursor.h"

namespace kalverin {
namespace {

TEST(OdbcConnectionStringTest, QuotesEveryValueAndMasksThePassword) {
    TUniConnection c;
    c.SetProviderName("SQL Server");
    c.Server = "db1";
    c.Port = 1433;
    c.Database = "sales";
    c.Username = "sa";
    // A password holding ";", "}" and "=" shows that FreeTDS's braced value carries them through
    // unchanged.
    c.Password = "p;w}d=x";
    c.SpecificOptions().SetValue("Authentication", "auServer");
    // With no Driver option the FreeTDS form is used: the port gets its own PORT keyword, and
    // unbraced encryption, TDS version and charset settings come at the end.
    EXPECT_EQ(BuildOdbcConnectionString(c),
              "DRIVER={FreeTDS};SERVER={db1};PORT={1433};DATABASE={sales};UID={sa};PWD={p;w}d=x};"
              "Encryption=request;TDS_Version=7.4;ClientCharset=UTF-8");
    // A true second argument replaces the password with six asterisks, and no part of the real one
    // may remain.
    const std::string masked = BuildOdbcConnectionString(c, true);
    EXPECT_NE(masked.find("PWD={******}"), std::string::npos);
    EXPECT_EQ(masked.find("p;w"), std::string::npos);

    // FreeTDS ends a braced value at "};" and cannot take one that holds it.
    c.Password = "x};DATABASE={master";
    EXPECT_THROW(BuildOdbcConnectionString(c), EKalverinError);
    c.Password = "x}";
    // A password ending in "}" is refused for FreeTDS as well, not only one holding "};".
    EXPECT_THROW(BuildOdbcConnectionString(c), EKalverinError);

    // Other drivers take the standard quoting with "}" doubled.
    c.Password = "x};DATABASE={master";
    // With another driver the same password is accepted with its "}" doubled, giving
    // PWD={x}};DATABASE={master}. The port joins the server as "db1,1433".
    c.SpecificOptions().SetValue("Driver", "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(BuildOdbcConnectionString(c),
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER={db1,1433};DATABASE={sales};UID={sa};"
              "PWD={x}};DATABASE={master};Encrypt={yes};TrustServerCertificate={yes}");
    c.SpecificOptions().SetValue("Authentication", "auWindows");
    // Windows authentication replaces UID and PWD with Trusted_Connection={Yes}; the encryption
    // keywords still follow.
    EXPECT_EQ(BuildOdbcConnectionString(c),
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER={db1,1433};DATABASE={sales};Trusted_Connection={Yes};"
              "Encrypt={yes};TrustServerCertificate={yes}");
}

// Encryption and the certificate check become FreeTDS's own setting (the CA
// file and the host check go to its configuration file) or the usual
// keywords of other drivers; what a driver cannot check is refused.
TEST(OdbcConnectionStringTest, EncryptionAndCertificateChecks) {
    struct Case {
        const char* driver;
        const char* encryption;
        const char* trust;
        const char* caFile;
        const char* hostName;
        const char* expected;  // the end of the string, or the start of the error
        bool refused;
    };
    // Empty options give FreeTDS's defaults. While the certificate is trusted, "Off", "On" and
    // "Required" map to off, request and require. Checking the certificate with no host name
    // switches to the entry SERVERNAME={kalverin-checked}. A host name that differs from the
    // server "db1" only in case keeps the inline form, with require.
    const Case cases[] = {
        {"", "", "", "", "", "PWD={pw};Encryption=request;TDS_Version=7.4;ClientCharset=UTF-8", false},
        {"", "Off", "True", "", "", "PWD={pw};Encryption=off;TDS_Version", false},
        {"", "On", "True", "", "", "PWD={pw};Encryption=request;TDS_Version", false},
        {"", "Required", "True", "", "", "PWD={pw};Encryption=require;TDS_Version", false},
        // Checking the certificate needs an encrypted connection.
        {"", "On", "False", "", "", "DRIVER={FreeTDS};SERVERNAME={kalverin-checked};UID", false},
        {"", "On", "False", "", "DB1", "PWD={pw};Encryption=require;TDS_Version", false},
        {"", "Off", "False", "", "", "Checking the server certificate needs encryption", true},
        {"", "Sometimes", "True", "", "", "Unknown encryption \"Sometimes\"", true},
        {"", "On", "False", "", "other.example", "The FreeTDS driver checks the server certificate against", true},
        {"", "On", "False", "/nonexistent/ca.pem", "", "The CA file \"/nonexistent/ca.pem\" does not exist.", true},
        {"ODBC Driver 18 for SQL Server", "Off", "True", "", "", "PWD={pw};Encrypt={no};TrustServerCertificate={yes}",
         false},
        {"ODBC Driver 18 for SQL Server", "Required", "False", "", "db.example",
         "PWD={pw};Encrypt={yes};TrustServerCertificate={no};HostNameInCertificate={db.example}", false},
        {"ODBC Driver 18 for SQL Server", "On", "False", "/etc/ca.pem", "", "A CA file can be given with the FreeTDS",
         true},
    };
    // For a refused case, the error text must start with `expected` (rfind at position 0); for an
    // accepted case, `expected` may appear anywhere in the string.
    auto check = [](const TUniConnection& c, const std::string& expected, bool refused) {
        if (refused) {
            try {
                BuildOdbcConnectionString(c);
                // Reached only when no exception was thrown.
                ADD_FAILURE() << "not refused";
            } catch (const EKalverinError& e) {
                EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
            }
            return;
        }
        const std::string text = BuildOdbcConnectionString(c);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    };
    for (const Case& k : cases) {
        // Every option is set in each case, even to an empty text, so the cases differ only in
        // their own values.
        SCOPED_TRACE(std::string(k.driver) + "/" + k.encryption + "/" + k.trust + "/" + k.hostName);
        TUniConnection c;
        c.SetProviderName("SQL Server");
        c.Server = "db1";
        c.Username = "sa";
        c.Password = "pw";
        c.SpecificOptions().SetValue("Authentication", "auServer");
        c.SpecificOptions().SetValue("Driver", k.driver);
        c.SpecificOptions().SetValue("Encryption", k.encryption);
        c.SpecificOptions().SetValue("TrustServerCertificate", k.trust);
        c.SpecificOptions().SetValue("CAFile", k.caFile);
        c.SpecificOptions().SetValue("HostNameInCertificate", k.hostName);
        check(c, k.expected, k.refused);
    }
    // A FreeTDS data source keeps its own settings and cannot take the check.
    TUniConnection c;
    c.SetProviderName("SQL Server");
    // Only a DSN and the certificate check are given, with no server or credentials.
    c.SpecificOptions().SetValue("DSN", "sales");
    c.SpecificOptions().SetValue("TrustServerCertificate", "False");
    check(c, "The FreeTDS driver takes the certificate check of a data source", true);
}

TEST(OdbcCursorTest, ParsesServerDateTimeTexts) {
    const struct {
        const char* text;
        TSQLTimeStamp expected;
    } cases[] = {
        {"2018-03-19 14:05:09.123", {2018, 3, 19, 14, 5, 9, 123, 0, 0}},
        {"2018-03-19", {2018, 3, 19, 0, 0, 0, 0, 0, 0}},
        {"14:05:09.1234567", {0, 0, 0, 14, 5, 9, 123, 0, 0}},
        {"2018-03-19 14:05:09.5000000 +01:30", {2018, 3, 19, 14, 5, 9, 500, 1, 30}},
        {"2018-03-19 14:05:09 -05:00", {2018, 3, 19, 14, 5, 9, 0, -5, 0}},
    };
    for (const auto& c : cases) {
        // Fractions come out as milliseconds, cut rather than rounded, so ".1234567" gives 123. A
        // text with only a time leaves the date parts at 0, and "-05:00" gives TZHour -5 with
        // TZMinute 0.
        const TSQLTimeStamp ts = ParseSqlTimeStamp(c.text);
        EXPECT_EQ(
            std::vector<int>(
                {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions, ts.TZHour, ts.TZMinute}),
            std::vector<int>({c.expected.Year, c.expected.Month, c.expected.Day, c.expected.Hour, c.expected.Minute,
                              c.expected.Second, c.expected.Fractions, c.expected.TZHour, c.expected.TZMinute}))
            << c.text;
    }
}

TEST(MsSqlTypeTextTest, CatalogueTypeTexts) {
    // The arguments are type name, precision, scale, length and the whole-name flag. The name is
    // lowercased and length -1 becomes MAX. int drops its precision and scale and text drops its
    // length, while decimal and an unknown name keep theirs.
    EXPECT_EQ(MsSqlTypeText("decimal", "18", "2", "", false), "decimal(18,2)");
    EXPECT_EQ(MsSqlTypeText("NVARCHAR", "", "", "-1", false), "nvarchar(MAX)");
    EXPECT_EQ(MsSqlTypeText("varbinary", "", "", "-1", false), "varbinary(MAX)");
    EXPECT_EQ(MsSqlTypeText("nchar", "", "", "10", false), "nchar(10)");
    EXPECT_EQ(MsSqlTypeText("int", "10", "0", "", false), "int");
    EXPECT_EQ(MsSqlTypeText("text", "", "", "2147483647", false), "text");
    // only the field-type list needs whole names
    EXPECT_EQ(MsSqlTypeText("mydecimal", "5", "1", "", false), "mydecimal(5,1)");
    // With the flag set, the same user type comes back as its bare name.
    EXPECT_EQ(MsSqlTypeText("mydecimal", "5", "1", "", true), "mydecimal");
}

}  // namespace
}  // namespace kalverin
