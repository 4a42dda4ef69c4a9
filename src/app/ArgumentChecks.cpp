/*
 * Checks command-line name=value arguments against a fixed table of rules. `CheckArgumentValues`
 * goes through the rules in table order and, for each rule, finds every argument whose trimmed
 * name matches case-insensitively. For each match it checks repetition, emptiness and, when the
 * rule has an `Accepts` test, the trimmed value. It returns the first fault as a single "kalverin:
 * ..." line, or an empty string when every rule passes. Arguments whose names are in no rule are
 * not looked at here.
 */
#include "app/ArgumentChecks.h"

#include <functional>
#include <vector>

#include "base/DBFFormat.h"
#include "base/TextUtil.h"
#include "db/logon/DBFDBLogonOption.h"
#include "session/RunOptions.h"

namespace kalverin {

namespace {

bool IsWholeNumber(const std::string& value, long long low, long long high) {
    long long number = 0;
    // The text must parse as a 64-bit integer, and both bounds are inclusive.
    return TryParseInt64(value, number) && number >= low && number <= high;
}

bool IsBooleanWord(const std::string& value) {
    // Compared case-insensitively; "-1" counts as a boolean word alongside "1" and "0".
    for (const char* word : {"true", "false", "yes", "no", "1", "0", "-1"})
        if (SameText(value, word)) return true;
    return false;
}

bool IsAuthentication(const std::string& value) { return SameText(value, "server") || SameText(value, "windows"); }

bool IsPort(const std::string& value) { return IsWholeNumber(value, 1, 65535); }

bool IsEncryption(const std::string& value) {
    // Only whether the word is one of these is checked here; which setting each word means is
    // decided where the run reads it.
    for (const char* word : {"on", "optional", "request", "off", "no", "false", "0", "required", "require", "mandatory",
                             "yes", "true", "1", "strict"})
        if (SameText(value, word)) return true;
    return false;
}

// 24 × 3600 × 365 = 31,536,000 seconds, the upper bound printed in the `mssql_timeout` rule.
constexpr long long kLongestTimeout = 24LL * 3600 * 365;

// One argument: what it takes in words, the values it accepts (none: any
// text, or checked where the run reads it), whether it may be empty (values
// the program itself writes empty into batch files) and given more than once.
struct TArgumentRule {
    const char* Name;
    const char* Takes;
    // When this is null, any non-empty text passes.
    std::function<bool(const std::string&)> Accepts = nullptr;
    bool MayBeEmpty = false;
    bool MayRepeat = false;
};

const std::vector<TArgumentRule>& ArgumentRules() {
    static const char* const kPort = "a port number from 1 to 65535";
    static const char* const kAuth = "server or windows";
    static const char* const kYesNo = "yes or no";
    static const char* const kCount = "a whole number from 0";
    // The order of this table decides which fault is reported when several are present. In the
    // table, only `null_if` may repeat, and only the log file, user names and passwords may be
    // empty.
    static const std::vector<TArgumentRule> rules = {
        {"logfile", "the path of the run's log file", nullptr, true},
        {"session", "the path of a session file (.uld, .ulq, .uls or .ula)"},
        {"workspace", "the path of a file that lists session files, one a line"},
        {"sql", "the path of a file of SQL statements"},
        {"source_sql", "the path of a file of SQL statements"},
        {"dest_sql", "the path of a file of SQL statements"},
        {"strict", kYesNo},
        {"jobs", "a number of items from 1 to 16",
         [](const std::string& v) { return IsWholeNumber(v, 1, TConvertMiscOptions::MaxJobs); }},
        {"source_table", "a table or view, as SCHEMA.TABLE or TABLE"},
        {"source_query", "the text of a query"},
        {"source_query_file", "the path of a file that holds a query"},
        {"dest_table", "the name of a DBF table"},
        {"load", "append, replace, update, upsert or none"},
        {"key", "FIELD[+FIELD...]: the fields that find each row"},
        {"create", kYesNo},
        {"rows", kCount},
        {"skip", kCount},
        {"errors", kCount},
        {"null_if", "FIELD:TEXT", nullptr, false, true},
        {"save_session", "the path of the session file to write (.uld or .ulq)"},
        {"run", kYesNo},
        {"verify", "count or full"},
        {"watermark", "the name of a column"},
        {"mssql_username", "a login name", nullptr, true},
        {"username", "a login name", nullptr, true},
        {"dbf_username", "a user name", nullptr, true},
        {"mssql_password", "a password", nullptr, true},
        {"password", "a password", nullptr, true},
        {"dbf_password", "a password", nullptr, true},
        {"mssql_server", "a host name or address"},
        {"server", "a host name or address"},
        {"mssql_port", kPort, IsPort},
        {"port", kPort, IsPort},
        {"mssql_database", "a database name"},
        {"database", "a database name"},
        {"mssql_auth", kAuth, IsAuthentication},
        {"auth", kAuth, IsAuthentication},
        {"dbf_database", "the folder of the DBF tables"},
        {"dbf_format", "dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro or dfHiPerSix",
         [](const std::string& v) {
             // The name is normalized and then parsed; the parsed format is thrown away and only
             // whether parsing succeeded counts.
             TDBFFormat format{};
             return TryParseDBFFormat(NormalizeDBFFormatName(v), format);
         }},
        {"dbf_unicode", "true or false", IsBooleanWord},
        {"dbf_lowercase_names", "yes or no", IsBooleanWord},
        {"dbf_codepage", "a code page number such as 1252",
         [](const std::string& v) { return IsWholeNumber(v, 0, 65535); }},
        {"dbf_index", "ntx or ndx", [](const std::string& v) { return SameText(v, "ntx") || SameText(v, "ndx"); }},
        {"mssql_encrypt", "on, off or required", IsEncryption},
        {"mssql_trust_cert", kYesNo, IsBooleanWord},
        {"mssql_ca_file", "the path of a certificate file"},
        {"mssql_cert_host", "the host name the server's certificate names"},
        {"mssql_driver", "an ODBC driver name or library"},
        {"mssql_dsn", "an ODBC data source name"},
        {"mssql_timeout", "a number of seconds from 0 (no limit) to 31536000",
         [](const std::string& v) { return IsWholeNumber(v, 0, kLongestTimeout); }},
    };
    // Built once, on the first call, and shared by every later check.
    return rules;
}

std::string Line(const TArgumentRule& rule, const std::string& fault) {
    // For example, the `port` rule with the fault "=0 is not valid" gives "kalverin: port=0 is not
    // valid: port takes a port number from 1 to 65535".
    return "kalverin: " + std::string(rule.Name) + fault + ": " + rule.Name + " takes " + rule.Takes;
}

}  // namespace

std::string CheckArgumentValues(const TNameValueList& arguments) {
    // The outer loop runs over the rules, so faults are found in table order, not in the order
    // they appear on the command line.
    for (const TArgumentRule& rule : ArgumentRules()) {
        int given = 0;
        for (const auto& [name, text] : arguments.Entries()) {
            // Names are trimmed and compared case-insensitively, so " PORT" matches the `port`
            // rule.
            if (!SameText(Trim(name), rule.Name)) continue;
            ++given;
            const std::string value = Trim(text);
            // A second occurrence is reported before its value is checked. For a rule that may
            // repeat, every occurrence's value goes through the checks below.
            if (given == 2 && !rule.MayRepeat) return Line(rule, "= is given twice; give it once");
            // A value made only of spaces counts as empty, because it is trimmed first.
            if (value.empty() && !rule.MayBeEmpty) return Line(rule, "= is empty");
            if (!value.empty() && rule.Accepts && !rule.Accepts(value))
                return Line(rule, "=" + value + " is not valid");
        }
    }
    // An empty string means every argument passed its checks.
    return {};
}

}  // namespace kalverin
