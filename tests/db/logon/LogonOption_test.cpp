// Logon options: the session-file, registry, command-line and batch forms,
// validation, the connection description and the transfer to a connection.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "base/Registry.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/LogonHistory.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "db/logon/PasswordCipher.h"
#include "db/logon/SSHConnection.h"

using namespace kalverin;

namespace {

// Sets every field to a value other than its default, so a round trip that drops any field fails:
// port 1533 rather than 1433, SSH port 2222 rather than 22, Required encryption with the
// certificate check on. The password holds the ; } = and " characters of connection strings. DSN
// stays empty, the one field ExpectSameMsSql compares that this builder leaves alone.
TMsSqlDBLogonOption FullMsSqlOption() {
    TMsSqlDBLogonOption o;
    o.Server = "db1";
    o.Port = "1533";
    o.Database = "sales";
    o.Authentication = ServerAuthentication;
    o.Username = "sa";
    o.Password = "pa;s}s=\"w";
    o.SavePassword = true;
    o.UseSSH = true;
    o.SSH().SSHHost = "gate";
    o.SSH().SSHPort = 2222;
    o.SSH().SSHUserName = "tunnel";
    o.SSH().SSHPassword = "ssh secret";
    o.SSH().SSHSavePassword = true;
    o.Encryption = EncryptionRequired;
    o.TrustServerCertificate = false;
    o.CAFile = "/etc/kalverin/ca.pem";
    o.HostNameInCertificate = "db1.example";
    o.Driver = "ODBC Driver 18 for SQL Server";
    return o;
}

// Compares each field a logon stores, DSN included. PasswordEncrypted, SSHPasswordEncrypted and
// UseUnicode are left out; the tests that need them check them on their own.
void ExpectSameMsSql(const TMsSqlDBLogonOption& a, const TMsSqlDBLogonOption& b) {
    EXPECT_EQ(a.Server, b.Server);
    EXPECT_EQ(a.Port, b.Port);
    EXPECT_EQ(a.Database, b.Database);
    EXPECT_EQ(a.Authentication, b.Authentication);
    EXPECT_EQ(a.Username, b.Username);
    EXPECT_EQ(a.Password, b.Password);
    EXPECT_EQ(a.SavePassword, b.SavePassword);
    EXPECT_EQ(a.UseSSH, b.UseSSH);
    EXPECT_EQ(a.SSH().SSHHost, b.SSH().SSHHost);
    EXPECT_EQ(a.SSH().SSHPort, b.SSH().SSHPort);
    EXPECT_EQ(a.SSH().SSHUserName, b.SSH().SSHUserName);
    EXPECT_EQ(a.SSH().SSHPassword, b.SSH().SSHPassword);
    EXPECT_EQ(a.SSH().SSHSavePassword, b.SSH().SSHSavePassword);
    EXPECT_EQ(a.Encryption, b.Encryption);
    EXPECT_EQ(a.TrustServerCertificate, b.TrustServerCertificate);
    EXPECT_EQ(a.CAFile, b.CAFile);
    EXPECT_EQ(a.HostNameInCertificate, b.HostNameInCertificate);
    EXPECT_EQ(a.Driver, b.Driver);
    EXPECT_EQ(a.DSN, b.DSN);
}

// Keeps only the permission bits, so a file readable and writable by its owner alone compares
// equal to 0600. The result of stat is not checked; for a missing file the zeroed struct gives 0.
int FileMode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Adds the pairs in the order given, so a test can place a prefixed key and its plain fallback
// side by side.
TNameValueList Params(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    TNameValueList list;
    for (const auto& [name, value] : pairs) list.Add(name, value);
    return list;
}

}  // namespace

// ---- session file ------------------------------------------------------------

TEST(LogonOptionIni, MsSqlRoundTripKeepsPasswordsPrivate) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    // An unrelated [Load] section is written first, so the test can show that SaveToIni rewrites
    // only its own section.
    test::WriteFile(file, "[Load]\nConvertType=TableToTable\n");
    const TMsSqlDBLogonOption saved = FullMsSqlOption();
    // Saves through a copy, so `saved` keeps the original values for the comparison below.
    TMsSqlDBLogonOption(saved).SaveToIni(file, "SourceDB");

    TMsSqlDBLogonOption loaded;
    loaded.LoadFromIni(file, "SourceDB");
    ExpectSameMsSql(saved, loaded);
    // Both flags come back true because the file held enciphered forms, not because the loaded
    // option set them itself.
    EXPECT_TRUE(loaded.PasswordEncrypted);
    EXPECT_TRUE(loaded.SSH().SSHPasswordEncrypted);

    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("SourceDB", "DBType"), "SQL Server");
    EXPECT_EQ(ini.ReadString("SourceDB", "Password"), EncryptPassword(saved.Password));
    EXPECT_EQ(ini.ReadString("SourceDB", "PasswordEncrypted"), "1");
    EXPECT_EQ(ini.ReadString("SourceDB", "UseSSH"), "1");
    EXPECT_EQ(ini.ReadString("Load", "ConvertType"), "TableToTable");  // other sections untouched
    const std::string text = test::ReadFile(file);
    EXPECT_EQ(text.find("pa;s}s"), std::string::npos);
    EXPECT_EQ(text.find("ssh secret"), std::string::npos);
    // The written session file must be private to its owner.
    EXPECT_EQ(FileMode(file), 0600);
}

TEST(LogonOptionIni, DefaultsAndStoredForms) {
    test::TempDir dir;
    const std::string file = dir.File("s.ula");
    // No Port, no DBFFormat, no flags; a password stored without encipherment
    // is used as it stands, and the SSH group is ignored without UseSSH.
    test::WriteFile(file,
                    "[SourceDB]\nServer=db1\nDatabase=sales\nPassword=plain\nSSHHost=gate\n"
                    "[TargetDB]\nDatabase=/data/dbf\nPassword=\nPasswordEncrypted=1\nUseUnicode=1\n");
    // Loading a section with no Port gives 1433. Password=plain has no PasswordEncrypted flag, so
    // it is used as it stands. SSHHost is dropped because UseSSH is absent, which leaves the SSH
    // group at its defaults (empty host, port 22).
    TMsSqlDBLogonOption ms;
    ms.LoadFromIni(file, "SourceDB");
    EXPECT_EQ(ms.Port, "1433");
    EXPECT_EQ(ms.Password, "plain");
    EXPECT_FALSE(ms.PasswordEncrypted);
    EXPECT_FALSE(ms.UseSSH);
    EXPECT_EQ(ms.SSH().SSHHost, "");
    EXPECT_EQ(ms.SSH().SSHPort, 22);
    EXPECT_EQ(ms.UseUnicode, "False");

    // The DBF section has no DBFFormat and no CodePage, so the defaults dfdBaseVII and 1252 apply.
    // An empty password marked encrypted reads as empty and raises no hex error. The stored
    // UseUnicode=1 reads back as the text "True".
    TDBFDBLogonOption dbf;
    dbf.LoadFromIni(file, "TargetDB");
    EXPECT_EQ(dbf.DBFFormat, "dfdBaseVII");
    EXPECT_EQ(dbf.CodePage, "1252");
    EXPECT_EQ(dbf.Password, "");
    EXPECT_EQ(dbf.UseUnicode, "True");

    // An empty password is written as an empty value and read back empty,
    // replacing the one the section held.
    test::WriteFile(file, "[SourceDB]\nPassword=b451c05134aa9af6\nPasswordEncrypted=1\n");
    // The section holds an enciphered password at this point. Saving an empty one must still write
    // the key with an empty value, so the "absent" default is not what comes back.
    ms.Password.clear();
    ms.SaveToIni(file, "SourceDB");
    EXPECT_EQ(TIniFile(file).ReadString("SourceDB", "Password", "absent"), "");
    ms.LoadFromIni(file, "SourceDB");
    EXPECT_EQ(ms.Password, "");
}

TEST(LogonOptionIni, DBFRoundTripAndBrokenPassword) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    TDBFDBLogonOption saved;
    // The database is the temporary directory, so the path exists.
    saved.Database = dir.Path();
    saved.DBFFormat = "dfVisualFoxPro";
    saved.CodePage = "1251";
    saved.IndexFiles = "NDX";
    saved.UseUnicode = "True";
    saved.Username = "u";
    saved.Password = "p";
    saved.SaveToIni(file, "TargetDB");
    TDBFDBLogonOption loaded;
    loaded.LoadFromIni(file, "TargetDB");
    EXPECT_EQ(loaded.Database, saved.Database);
    EXPECT_EQ(loaded.DBFFormat, "dfVisualFoxPro");
    EXPECT_EQ(loaded.CodePage, "1251");
    EXPECT_EQ(loaded.IndexFiles, "NDX");
    EXPECT_EQ(loaded.UseUnicode, "True");
    EXPECT_EQ(loaded.Password, "p");
    // The DBF option tags its section with DBType=DBF, as the SQL Server one writes "SQL Server".
    EXPECT_EQ(TIniFile(file).ReadString("TargetDB", "DBType"), "DBF");

    // Marked encrypted but not hex: loading must throw, and the message names the file, the
    // section and the key before the cipher's own text.
    test::WriteFile(file, "[TargetDB]\nPassword=not hex\nPasswordEncrypted=1\n");
    try {
        loaded.LoadFromIni(file, "TargetDB");
        // Reached only if LoadFromIni did not throw.
        FAIL() << "no error";
    } catch (const EKalverinError& e) {
        EXPECT_EQ(e.Message(), "File " + file + ", section [TargetDB], key Password: Error: not a Hex String");
    }
}

// ---- registry history --------------------------------------------------------

TEST(LogonOptionRegistry, RoundTripAndWhatIsKept) {
    TMsSqlDBLogonOption saved = FullMsSqlOption();
    // The name given becomes the key under the SQL Server list root; "user@server:port:database"
    // matches the form GetConnectionDescription builds.
    saved.SaveToRegistry("sa@db1:1533:sales");
    const std::string key = "Software\\Quillmere\\SqlServerList\\sa@db1:1533:sales";
    // Flags are stored as "1" and the SSH port as decimal text, while the password gets the same
    // encipherment as in session files.
    EXPECT_EQ(TRegistry::GetString(key, "Save Password"), "1");
    EXPECT_EQ(TRegistry::GetString(key, "SSHPort"), "2222");
    EXPECT_EQ(TRegistry::GetString(key, "Password"), EncryptPassword(saved.Password));
    TMsSqlDBLogonOption loaded;
    loaded.LoadFromRegistry("sa@db1:1533:sales");
    ExpectSameMsSql(saved, loaded);
    // UseUnicode was never set on `saved`, yet it comes back as "False".
    EXPECT_EQ(loaded.UseUnicode, "False");
    // The file behind TRegistry is kept private, like session files.
    EXPECT_EQ(FileMode(TRegistry::FileName()), 0600);

    // Without "Save Password" the password is not kept; Windows Authentication
    // keeps neither user name nor password.
    saved.SavePassword = false;
    saved.SSH().SSHSavePassword = false;
    saved.SaveToRegistry("x");
    loaded.LoadFromRegistry("x");
    EXPECT_EQ(loaded.Password, "");
    EXPECT_EQ(loaded.SSH().SSHPassword, "");
    EXPECT_EQ(loaded.Username, "sa");

    // SavePassword is true again, but Windows Authentication drops the user name and password and
    // stores the save flag as false.
    saved.SavePassword = true;
    saved.Authentication = WindowsAuthentication;
    saved.SaveToRegistry("y");
    loaded.LoadFromRegistry("y");
    EXPECT_EQ(loaded.Username, "");
    EXPECT_EQ(loaded.Password, "");
    EXPECT_FALSE(loaded.SavePassword);
    EXPECT_EQ(loaded.Authentication, WindowsAuthentication);
}

TEST(LogonOptionRegistry, AbsentValuesAndHistoryNames) {
    TDBFDBLogonOption dbf;
    // With nothing stored under this name, UseUnicode is "0". That differs from the "False" the
    // session-file and command-line loads give. Format, SSH and save flags fall back to their
    // defaults.
    dbf.LoadFromRegistry("nothing stored");
    EXPECT_EQ(dbf.UseUnicode, "0");
    EXPECT_EQ(dbf.DBFFormat, "dfdBaseVII");
    EXPECT_FALSE(dbf.UseSSH);
    EXPECT_FALSE(dbf.SavePassword);

    // Each database path serves as its own history name; the two saves create two entries.
    dbf.Database = "C:\\data\\dbf";
    dbf.SaveToRegistry(dbf.Database);
    dbf.Database = "/srv/dbf";
    dbf.SaveToRegistry(dbf.Database);
    // LastTime is a bookkeeping key. It must not show up in the listing below.
    TRegistry::WriteString("Software\\Quillmere\\DBFList\\LastTime", "x", "1");
    // An entry whose key name is written in another encoding, with its Database value giving the
    // display name "D:\old".
    TRegistry::WriteString("Software\\Quillmere\\DBFList\\D:_$slash$_old", "Database", "D:\\old");
    // The backslashes of the history name are stored as "//" in the key name, because a backslash
    // would split the key path.
    EXPECT_TRUE(TRegistry::KeyExists("Software\\Quillmere\\DBFList\\C://data//dbf"));
    EXPECT_EQ(ListLogonHistory(dbf.GetRegistryRoot()),
              (std::vector<std::string>{"C:\\data\\dbf", "/srv/dbf", "D:\\old"}));
    TDBFDBLogonOption loaded;
    // Loading by the original name finds the encoded key. The "0" held since the empty load above
    // comes back as "False".
    loaded.LoadFromRegistry("C:\\data\\dbf");
    EXPECT_EQ(loaded.Database, "C:\\data\\dbf");
    EXPECT_EQ(loaded.UseUnicode, "False");
    EXPECT_EQ(TMsSqlDBLogonOption().GetRegistryRoot(), "Software\\Quillmere\\SqlServerList");
}

// ---- command line ------------------------------------------------------------

TEST(LogonOptionParams, MsSqlKeysFallbacksAndAuthentication) {
    TMsSqlDBLogonOption o;
    // mssql_server is empty, so the plain "server" key is used and trimmed: " db1 " gives "db1".
    // There is no mssql_port, so "port" supplies it. mssql_database wins over "database". The
    // password is trimmed too. dbf_database is not read by the SQL Server option.
    o.LoadFromParams(Params({{"mssql_server", ""},
                             {"server", " db1 "},
                             {"port", "1500"},
                             {"mssql_database", "sales"},
                             {"database", "other"},
                             {"username", "sa"},
                             {"mssql_password", " pw "},
                             {"auth", "server"},
                             {"dbf_database", "/x"}}));
    EXPECT_EQ(o.Server, "db1");
    EXPECT_EQ(o.Port, "1500");
    EXPECT_EQ(o.Database, "sales");
    EXPECT_EQ(o.Username, "sa");
    EXPECT_EQ(o.Password, "pw");
    EXPECT_TRUE(o.UsesServerAuthentication());

    // The auth value selects server authentication when it matches "server" in any case or reads
    // "SQL Server Authentication". Any other text, empty included, means Windows Authentication.
    struct Case {
        const char* auth;
        bool server;
    };
    for (const Case c : {Case{"server", true}, Case{"SERVER", true}, Case{"SQL Server Authentication", true},
                         Case{"Windows Authentication", false}, Case{"", false}}) {
        // Each load starts over: the earlier username and password do not affect the result.
        o.LoadFromParams(Params({{"mssql_server", "db1"}, {"mssql_auth", c.auth}}));
        EXPECT_EQ(o.UsesServerAuthentication(), c.server) << c.auth;
    }
}

TEST(LogonOptionParams, DBFKeysAndDefaults) {
    TDBFDBLogonOption o;
    // Only the dbf_ prefixed key is read, and it is trimmed; the plain "database" key is ignored.
    o.LoadFromParams(Params({{"dbf_database", " /data "}, {"database", "ignored"}}));
    EXPECT_EQ(o.Database, "/data");
    EXPECT_EQ(o.UseUnicode, "False");
    EXPECT_EQ(o.DBFFormat, "dfdBaseVII");
    EXPECT_EQ(o.CodePage, "1252");
    EXPECT_EQ(o.IndexFiles, "NTX");
    // Values are normalised. The index "ndx" becomes "NDX", "TRUE" is stored as "true", and the
    // format gains its "df" prefix: "VisualFoxPro" becomes "dfVisualFoxPro".
    o.LoadFromParams(Params({{"dbf_database", "/d"},
                             {"dbf_index", "ndx"},
                             {"dbf_unicode", "TRUE"},
                             {"dbf_format", "VisualFoxPro"},
                             {"dbf_codepage", "866"},
                             {"dbf_username", "u"},
                             {"dbf_password", "p"}}));
    EXPECT_EQ(o.UseUnicode, "true");
    EXPECT_EQ(o.DBFFormat, "dfVisualFoxPro");
    EXPECT_EQ(o.CodePage, "866");
    EXPECT_EQ(o.IndexFiles, "NDX");
    // Validate requires an existing directory, so /tmp stands in for the path. IndexFiles "IDX" is
    // then refused although everything else passes.
    o.Database = "/tmp";
    EXPECT_TRUE(o.Validate()) << o.ErrorMessage;
    o.IndexFiles = "IDX";
    EXPECT_FALSE(o.Validate());
    o.Database = "/d";
    EXPECT_EQ(o.Username, "u");
    EXPECT_EQ(o.Password, "p");
}

// ---- batch text --------------------------------------------------------------

TEST(LogonOptionBatch, ExactTextAndMaskedForm) {
    TMsSqlDBLogonOption ms;
    ms.Server = "db1";
    ms.Database = "sales";
    ms.Username = "sa";
    ms.Password = "pw";
    ms.Authentication = ServerAuthentication;
    // The argument order is username, password, server, port, database, auth. Each argument has a
    // leading space and a double-quoted value. The unset port is written as 1433, and the
    // authentication as its long name.
    EXPECT_EQ(ms.GetBatchText(),
              " mssql_username=\"sa\" mssql_password=\"pw\" mssql_server=\"db1\" mssql_port=\"1433\""
              " mssql_database=\"sales\" mssql_auth=\"SQL Server Authentication\"");
    // Only the password value changes, to six asterisks, whatever its length.
    EXPECT_EQ(ms.GetMaskedBatchText(),
              " mssql_username=\"sa\" mssql_password=\"******\" mssql_server=\"db1\" mssql_port=\"1433\""
              " mssql_database=\"sales\" mssql_auth=\"SQL Server Authentication\"");

    TDBFDBLogonOption dbf;
    dbf.Database = "/data/dbf";
    EXPECT_EQ(dbf.GetBatchText(),
              " dbf_username=\"\" dbf_password=\"\" dbf_database=\"/data/dbf\" dbf_format=\"dfdBaseVII\""
              " dbf_unicode=\"False\"");
    dbf.CodePage = "866";
    EXPECT_TRUE(EndsWithText(dbf.GetBatchText(), "dbf_unicode=\"False\" dbf_codepage=\"866\"")) << dbf.GetBatchText();
    dbf.IndexFiles = "NDX";
    EXPECT_TRUE(EndsWithText(dbf.GetBatchText(), "dbf_codepage=\"866\" dbf_index=\"NDX\"")) << dbf.GetBatchText();

    // Every argument whose name ends in "password" is masked, whether quoted, bare or empty. An
    // escaped quote inside the quoted value does not end it early. Other arguments are copied
    // unchanged.
    EXPECT_EQ(MaskPasswordArguments("kalverin session=a.uld mssql_password=\"a \\\" b\" password=x dbf_password=\"\""),
              "kalverin session=a.uld mssql_password=\"******\" password=****** dbf_password=\"******\"");
}

TEST(LogonOptionBatch, ShellGivesBackEveryValueAndLoadsIt) {
    TMsSqlDBLogonOption ms;
    ms.Server = "db1";
    // Each value carries characters a shell would expand or split on: $, backquotes, ;, quotes and
    // a backslash.
    ms.Database = "sales $HOME";
    ms.Username = "sa`id`";
    ms.Password = "p;a}s=s'w\"o\\r$d";
    ms.Authentication = ServerAuthentication;
    // The program receives each argument exactly; the batch file runs no command.
    const std::vector<std::string> words = test::ShellWords(ms.GetBatchText());
    const std::vector<std::string> expected = {"mssql_username=sa`id`",      "mssql_password=p;a}s=s'w\"o\\r$d",
                                               "mssql_server=db1",           "mssql_port=1433",
                                               "mssql_database=sales $HOME", "mssql_auth=SQL Server Authentication"};
    EXPECT_EQ(words, expected);

    TNameValueList params;
    // The password contains '=' itself. The round trip can only match if AddLine splits each word
    // at its first '='.
    for (const auto& word : words) params.AddLine(word);
    TMsSqlDBLogonOption back;
    back.LoadFromParams(params);
    EXPECT_EQ(back.GetBatchText(), ms.GetBatchText());
}

// ---- encryption, certificate check and driver ---------------------------------

// Logons stored before these settings existed, and command lines without
// them, encrypt whenever the server offers it and trust its certificate.
TEST(LogonOptionSecurity, DefaultsInEveryStoredForm) {
    test::TempDir dir;
    const std::string file = dir.File("old.uld");
    test::WriteFile(file, "[SourceDB]\nServer=db1\nDatabase=sales\n");
    // Each option starts from FullMsSqlOption's non-default security values, so a load that left a
    // field unset would show here.
    TMsSqlDBLogonOption fromIni = FullMsSqlOption();
    fromIni.LoadFromIni(file, "SourceDB");
    TMsSqlDBLogonOption fromRegistry = FullMsSqlOption();
    fromRegistry.LoadFromRegistry("nothing stored");
    TMsSqlDBLogonOption fromParams = FullMsSqlOption();
    fromParams.LoadFromParams(Params({{"mssql_server", "db1"}}));
    for (const TMsSqlDBLogonOption* o : {&fromIni, &fromRegistry, &fromParams}) {
        EXPECT_EQ(o->Encryption, EncryptionOn);
        EXPECT_TRUE(o->TrustServerCertificate);
        EXPECT_EQ(o->CAFile, "");
        EXPECT_EQ(o->HostNameInCertificate, "");
        EXPECT_EQ(o->Driver, "");
        EXPECT_EQ(o->DSN, "");
    }
    // A default logon keeps its batch text without the new arguments.
    EXPECT_EQ(fromParams.GetBatchText().find("mssql_encrypt"), std::string::npos);
}

TEST(LogonOptionSecurity, ArgumentsBatchTextAndChecks) {
    struct Case {
        const char* value;
        const char* encryption;
    };
    // Values are matched in any case. off/no give Off; on/optional give On;
    // required/yes/strict/mandatory give Required. Unrecognised text such as "sometimes" is kept
    // as it stands, so Validate can report it (see "always" below).
    for (const Case k :
         {Case{"off", EncryptionOff}, Case{"NO", EncryptionOff}, Case{"on", EncryptionOn},
          Case{"optional", EncryptionOn}, Case{"Required", EncryptionRequired}, Case{"yes", EncryptionRequired},
          Case{"strict", EncryptionRequired}, Case{"mandatory", EncryptionRequired}, Case{"sometimes", "sometimes"}}) {
        TMsSqlDBLogonOption o;
        o.LoadFromParams(Params({{"mssql_encrypt", k.value}}));
        EXPECT_EQ(o.Encryption, k.encryption) << k.value;
    }
    TMsSqlDBLogonOption o;
    // "no" turns the certificate check on (TrustServerCertificate false). The CA file is trimmed
    // at its ends but keeps its inner space.
    o.LoadFromParams(Params({{"mssql_server", "db1"},
                             {"mssql_port", "1433"},
                             {"mssql_database", "sales"},
                             {"mssql_auth", "server"},
                             {"mssql_encrypt", "required"},
                             {"mssql_trust_cert", "no"},
                             {"mssql_ca_file", " /etc/my ca.pem "},
                             {"mssql_cert_host", "db1.example"},
                             {"mssql_dsn", "sales-dsn"}}));
    EXPECT_EQ(o.Encryption, EncryptionRequired);
    EXPECT_FALSE(o.TrustServerCertificate);
    EXPECT_EQ(o.CAFile, "/etc/my ca.pem");
    EXPECT_EQ(o.HostNameInCertificate, "db1.example");
    EXPECT_EQ(o.DSN, "sales-dsn");
    // The security arguments follow the standard ones in this order: encrypt, trust_cert, ca_file,
    // cert_host, dsn. The trust flag is written as "no", and the space in the CA path survives
    // inside the quotes.
    EXPECT_TRUE(EndsWithText(o.GetBatchText(),
                             " mssql_encrypt=\"Required\" mssql_trust_cert=\"no\""
                             " mssql_ca_file=\"/etc/my ca.pem\" mssql_cert_host=\"db1.example\""
                             " mssql_dsn=\"sales-dsn\""))
        << o.GetBatchText();
    // The batch line gives the same logon back.
    TNameValueList params;
    for (const auto& word : test::ShellWords(o.GetBatchText())) params.AddLine(word);
    TMsSqlDBLogonOption back;
    back.LoadFromParams(params);
    ExpectSameMsSql(o, back);

    // The values are handed to the connection, every one of them, so that a
    // previous logon's check does not linger.
    TUniConnection connection;
    // The provider is chosen before ApplyToConnection, which then fills the SQL Server specific
    // options.
    connection.SetProviderName("SQL Server");
    o.ApplyToConnection(connection);
    EXPECT_EQ(connection.SpecificOptions().Value("Encryption"), "Required");
    EXPECT_EQ(connection.SpecificOptions().Value("TrustServerCertificate"), "False");
    EXPECT_EQ(connection.SpecificOptions().Value("CAFile"), "/etc/my ca.pem");
    EXPECT_EQ(connection.SpecificOptions().Value("DSN"), "sales-dsn");
    TMsSqlDBLogonOption read;
    // Reading the connection back yields a logon equal to the one applied, security fields
    // included.
    read.ReadFromConnection(connection);
    ExpectSameMsSql(o, read);
    TMsSqlDBLogonOption plain;
    // A default option applied to the same connection must overwrite CAFile with empty and the
    // trust flag with True, not leave the previous values.
    plain.ApplyToConnection(connection);
    EXPECT_EQ(connection.SpecificOptions().Value("CAFile"), "");
    EXPECT_EQ(connection.SpecificOptions().Value("TrustServerCertificate"), "True");

    // Contradictions are refused before anything connects.
    struct Check {
        const char* encryption;
        bool trust;
        const char* driver;
        const char* dsn;
        const char* message;
    };
    // The refusals are checked in this order: trust off with encryption Off, then an unknown
    // encryption word, then a driver given together with a DSN. Windows Authentication keeps
    // username and password out of the check.
    for (const Check k :
         {Check{"On", false, "", "", ""}, Check{"Off", true, "", "", ""},
          Check{"Off", false, "", "",
                "Checking the server certificate needs encryption: choose On or "
                "Required."},
          Check{"always", true, "", "", "Unknown encryption \"always\": choose Off, On or Required."},
          Check{"On", true, "FreeTDS", "sales", "Give either an ODBC driver or a data source (DSN), not both."}}) {
        TMsSqlDBLogonOption v;
        v.Server = "s";
        v.Database = "d";
        v.Authentication = WindowsAuthentication;
        v.Encryption = k.encryption;
        v.TrustServerCertificate = k.trust;
        v.Driver = k.driver;
        v.DSN = k.dsn;
        // An empty expected message means Validate must succeed.
        EXPECT_EQ(v.Validate(), *k.message == 0);
        EXPECT_EQ(v.ErrorMessage, k.message);
    }
}

// ---- validation and description ----------------------------------------------

TEST(LogonOptionValidate, MessagesInOrder) {
    TMsSqlDBLogonOption ms;
    struct MsCase {
        const char* server;
        const char* database;
        const char* auth;
        const char* message;
    };
    // The checks run in a fixed order (server, database, then authentication), and only the first
    // failure is reported. `ms` is reused, so the last case also shows that a successful Validate
    // clears ErrorMessage.
    for (const MsCase c :
         {MsCase{"", "", "", "Please choose Server."}, MsCase{"s", "", "", "Please choose Database."},
          MsCase{"s", "d", "", "Please choose Authentication."}, MsCase{"s", "d", WindowsAuthentication, ""}}) {
        ms.Server = c.server;
        ms.Database = c.database;
        ms.Authentication = c.auth;
        EXPECT_EQ(ms.Validate(), *c.message == 0);
        EXPECT_EQ(ms.ErrorMessage, c.message);
    }

    test::TempDir dir;
    TDBFDBLogonOption dbf;
    struct DbfCase {
        std::string database, format, codePage, message;
    };
    // Each case fixes the previous case's fault. The path must be given and must exist, the format
    // must be known (dfClipper is not), and the code page must be supported. dfHiPerSix with 1251
    // passes.
    const DbfCase cases[] = {
        {"", "dfdBaseVII", "1252", "Please choose DBF path."},
        {dir.File("none"), "dfdBaseVII", "1252", "Path " + dir.File("none") + " not exists."},
        {dir.Path(), "dfClipper", "1252", "Unknown DBF format dfClipper."},
        {dir.Path(), "dfdBaseIII", "abc", "Code page abc is not supported."},
        {dir.Path(), "dfHiPerSix", "1251", ""},
    };
    for (const auto& c : cases) {
        dbf.Database = c.database;
        dbf.DBFFormat = c.format;
        dbf.CodePage = c.codePage;
        EXPECT_EQ(dbf.Validate(), c.message.empty());
        EXPECT_EQ(dbf.ErrorMessage, c.message);
    }
}

TEST(LogonOptionConnection, DescriptionApplyAndRead) {
    TUniConnection connection;
    connection.SetProviderName("SQL Server");
    TMsSqlDBLogonOption ms;
    ms.Server = "S";
    // A port that is not a number reaches the connection as 1433.
    ms.Port = "not a port";
    ms.Database = "sales";
    ms.Username = "sa";
    ms.Password = "pw";
    ms.Authentication = "server";
    ms.ApplyToConnection(connection);
    EXPECT_EQ(connection.Port, 1433);
    EXPECT_EQ(connection.Username, "sa");
    EXPECT_EQ(connection.Password, "pw");
    // The authentication value "server" becomes the provider option auServer.
    EXPECT_EQ(connection.SpecificOptions().Value("Authentication"), "auServer");
    // The description takes the form user@server:port:database.
    EXPECT_EQ(ms.GetConnectionDescription(connection), "sa@S:1433:sales");

    // Under Windows Authentication the connection's user and password are cleared, and the
    // description drops the "user@" part.
    ms.Authentication = WindowsAuthentication;
    ms.ApplyToConnection(connection);
    EXPECT_EQ(connection.Username, "");
    EXPECT_EQ(connection.Password, "");
    EXPECT_EQ(connection.SpecificOptions().Value("Authentication"), "auWindows");
    EXPECT_EQ(ms.GetConnectionDescription(connection), "S:1433:sales");
    connection.Database.clear();
    // An empty database drops the ":database" part as well.
    EXPECT_EQ(ms.GetConnectionDescription(connection), "S:1433");

    TMsSqlDBLogonOption read;
    // Port 0 reads back as "1433", and the auWindows option reads back as Windows Authentication.
    connection.Port = 0;
    connection.Database = "db";
    read.ReadFromConnection(connection);
    EXPECT_EQ(read.Port, "1433");
    EXPECT_EQ(read.Server, "S");
    EXPECT_EQ(read.Authentication, WindowsAuthentication);

    // Through a tunnel the connection points at the local end; the option
    // copies the tunnel settings and the history names the real server.
    TSSHConnection tunnel;
    ms = FullMsSqlOption();
    ms.ApplyToConnectionAndTunnel(connection, tunnel);
    EXPECT_EQ(tunnel.SSHHost, "gate");
    EXPECT_EQ(tunnel.SSHPort, 2222);
    EXPECT_EQ(tunnel.SSHUserName, "tunnel");
    EXPECT_EQ(tunnel.SSHPassword, "ssh secret");
    // The connection now points at the local tunnel end. The description still uses the option's
    // server and port (db1:1533), so the history names the real server.
    connection.Server = "127.0.0.1";
    connection.Port = 4217;
    EXPECT_EQ(ms.GetConnectionDescription(connection), "sa@db1:1533:sales");
    read.ReadFromConnectionAndTunnel(connection, tunnel);
    EXPECT_FALSE(read.UseSSH);  // the tunnel is not open
    EXPECT_EQ(read.SSH().SSHHost, "gate");

    TUniConnection dbfConnection;
    dbfConnection.SetProviderName("DBF");
    TDBFDBLogonOption dbf;
    dbf.Database = "/data/dbf";
    dbf.DBFFormat = "dfFoxPro2";
    dbf.UseUnicode = "True";
    // Applying a DBF logon also sets Direct to True and writes the default code page 1252.
    dbf.ApplyToConnection(dbfConnection);
    EXPECT_EQ(dbfConnection.Database, "/data/dbf");
    EXPECT_EQ(dbfConnection.SpecificOptions().Value("DBFFormat"), "dfFoxPro2");
    EXPECT_EQ(dbfConnection.SpecificOptions().Value("UseUnicode"), "True");
    EXPECT_EQ(dbfConnection.SpecificOptions().Value("Direct"), "True");
    EXPECT_EQ(dbfConnection.SpecificOptions().Value("CodePage"), "1252");
    EXPECT_EQ(dbf.GetConnectionDescription(dbfConnection), "/data/dbf");
    // Doubled slashes collapse to one, and the trailing slash is kept.
    dbfConnection.Database = "/data//dbf/";
    EXPECT_EQ(dbf.GetConnectionDescription(dbfConnection), "/data/dbf/");  // "//" would read back as "\"
    dbfConnection.Database = "/data/dbf";
    TDBFDBLogonOption dbfRead;
    dbfRead.ReadFromConnection(dbfConnection);
    EXPECT_EQ(dbfRead.DBFFormat, "dfFoxPro2");
    EXPECT_EQ(dbfRead.UseUnicode, "True");
    EXPECT_EQ(dbfRead.Database, "/data/dbf");
}

TEST(LogonHistory, RememberedLogonsAndTheLastOneOfEachSide) {
    TUniConnection connection;
    connection.SetProviderName("SQL Server");
    TMsSqlDBLogonOption o;
    const std::string root = o.GetRegistryRoot();
    // Clearing the root gives an empty history, for which InitialHistoryEntry returns "".
    TRegistry::DeleteKey(root);
    EXPECT_EQ(InitialHistoryEntry(root, "Source"), "");

    o.Server = "db1";
    o.Database = "sales";
    o.Authentication = WindowsAuthentication;
    o.ApplyToConnection(connection);
    // RememberLogon returns the connection description, stores the logon under it and records it
    // as the last entry for the named side.
    EXPECT_EQ(RememberLogon(o, connection, "Source"), "db1:1433:sales");
    o.Server = "db2";
    o.ApplyToConnection(connection);
    EXPECT_EQ(RememberLogon(o, connection, "Dest"), "db2:1433:sales");

    // The side name is placed inside the value name: "Source" gives LastSourceServer.
    EXPECT_EQ(TRegistry::GetString(root, "LastSourceServer"), "db1:1433:sales");
    EXPECT_EQ(TRegistry::GetString(root, "LastDestServer"), "db2:1433:sales");
    EXPECT_EQ(InitialHistoryEntry(root, "Source"), "db1:1433:sales");
    EXPECT_EQ(InitialHistoryEntry(root, "Dest"), "db2:1433:sales");
    EXPECT_EQ(InitialHistoryEntry(root, ""), "db1:1433:sales");  // no "LastServer": the first entry
    TMsSqlDBLogonOption loaded;
    // The name that InitialHistoryEntry returns is a history key from which the logon loads.
    loaded.LoadFromRegistry(InitialHistoryEntry(root, "Dest"));
    EXPECT_EQ(loaded.Server, "db2");

    // The help topic is chosen by provider name.
    EXPECT_EQ(LogonHelpTopic("SQL Server"), "Help.chm::/logon/mssql_logon.html");
    EXPECT_EQ(LogonHelpTopic("DBF"), "Help.chm::/logon/dbf_logon.html");
}
