/*
 * Turns the one-table arguments into a TOneTableRequest, checks them, and builds, saves or
 * describes the equivalent session. ReadOneTableArguments validates the name=value list and
 * returns a usage message, or empty text when all is well or no one-table run was asked for.
 * LoadQueryFile then replaces a query file name with the query's text, and BuildOneTableSession
 * fills a TableToTable or QueryToTable session from the request, reading the destination's field
 * list when null_if is given without create=yes. SaveOneTableSession writes that session, keeping
 * a .bak copy of a file it replaces. Errors found before the run come back as text; those found
 * while building or saving throw EKalverinError.
 */
#include "app/OneTableCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "session/ConvertSession.h"
#include "session/DestOptions.h"
#include "session/RunOptions.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

// skip= without rows=: every row after the skipped ones.
constexpr long long kEveryRow = 1000000000000000LL;

// Names that mean nothing without a source table or query.
const char* const kOneTableOnly[] = {"dest_table", "load",    "key", "create",    "rows",        "skip",
                                     "errors",     "null_if", "run", "watermark", "save_session"};
// The order decides which name a clash message names first: source_table, then source_query, then
// source_query_file.
const char* const kSources[] = {"source_table", "source_query", "source_query_file"};
// Runs that a one-table run cannot go with.
const char* const kOtherRuns[] = {"session", "workspace", "sql", "source_sql", "dest_sql"};

// Every usage message starts with the program name.
std::string Usage(const std::string& text) { return "kalverin: " + text; }

// An absent name leaves value empty and succeeds. A present value must parse as a 64-bit whole
// number of at least 0, so rows=-1 or rows=ten sets error and returns false.
bool ReadCount(const TNameValueList& arguments, const char* name, std::optional<long long>& value, std::string& error) {
    if (!arguments.Contains(name)) return true;
    const std::string text = Trim(arguments.Value(name));
    long long n = 0;
    if (!TryParseInt64(text, n) || n < 0) {
        error = Usage(std::string(name) + "=" + text + " is not valid: " + name + " takes a whole number from 0");
        return false;
    }
    value = n;
    return true;
}

// An absent name leaves value empty, so callers can tell "not given" apart from "no".
bool ReadYesNo(const TNameValueList& arguments, const char* name, std::optional<bool>& value, std::string& error) {
    if (!arguments.Contains(name)) return true;
    bool flag = false;
    const std::string text = Trim(arguments.Value(name));
    if (!ParseYesNoArgument(text, flag)) {
        error = Usage(std::string(name) + "=" + text + ": give " + name + "=yes or " + name + "=no");
        return false;
    }
    value = flag;
    return true;
}

// "id + line,part" -> "id+line+part".
std::string KeyText(const std::string& text) {
    // The '+' appended to the text flushes the last part. Each part is trimmed and empty parts are
    // dropped, so "a,,b" gives "a+b" and an empty text gives an empty key.
    std::string key, part;
    for (char c : text + "+") {
        if (c != '+' && c != ',') {
            part += c;
            continue;
        }
        if (!Trim(part).empty()) key += (key.empty() ? "" : "+") + Trim(part);
        part.clear();
    }
    return key;
}

std::string ReadWholeFile(const std::string& path) {
    // Read in binary mode so the query text passes unchanged; a file that cannot be opened throws.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EKalverinError("source_query_file: cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Letter case is ignored. yes, true or 1 set value true and return true; no, false or 0 set value
// false and return true; any other text returns false and leaves value as it was.
bool ParseYesNoArgument(const std::string& text, bool& value) {
    for (const char* word : {"yes", "true", "1"})
        if (SameText(text, word)) return value = true;
    for (const char* word : {"no", "false", "0"})
        if (SameText(text, word)) return !(value = false);
    return false;
}

// Unlike kOneTableOnly this list also holds the source names and verify; strict is in neither
// list.
const std::vector<std::string>& OneTableArgumentNames() {
    static const std::vector<std::string> names = {
        "source_table", "source_query", "source_query_file", "dest_table",   "load", "key",    "create",   "rows",
        "skip",         "errors",       "null_if",           "save_session", "run",  "verify", "watermark"};
    return names;
}

// verify alone does not ask for a one-table run, since it also goes with session=.
bool WantsOneTable(const TNameValueList& arguments) {
    for (const char* name : kSources)
        if (arguments.Contains(name)) return true;
    for (const char* name : kOneTableOnly)
        if (arguments.Contains(name)) return true;
    return false;
}

std::string ReadOneTableArguments(const TNameValueList& arguments, TOneTableRequest& request) {
    // Finding a second source name gives the clash message, so at most one of the three may be
    // given.
    std::string source;
    for (const char* name : kSources) {
        if (!arguments.Contains(name)) continue;
        if (!source.empty()) return Usage(source + "= and " + name + "= cannot go together: give one source");
        source = name;
    }
    if (source.empty()) {
        // With no source, any one-table-only name is a usage error; with none of them the result
        // is empty and the request is untouched, meaning no one-table run.
        for (const char* name : kOneTableOnly)
            if (arguments.Contains(name))
                return Usage(std::string(name) + "= needs source_table=, source_query= or source_query_file=");
        return {};
    }
    for (const char* name : kOtherRuns)
        if (arguments.Contains(name))
            return Usage(source + "= and " + name + "= cannot go together: one run at a time");

    const std::string value = Trim(arguments.Value(source));
    if (value.empty()) return Usage(source + "= is empty");
    if (source == "source_table") {
        // Only the first dot splits: "dbo.Orders" gives schema dbo and table Orders, "a.b.c" gives
        // schema a and table "b.c", "Orders" gives no schema, and "dbo." names no table.
        const auto dot = value.find('.');
        request.SourceSchema = dot == std::string::npos ? "" : Trim(value.substr(0, dot));
        request.SourceTable = Trim(dot == std::string::npos ? value : value.substr(dot + 1));
        if (request.SourceTable.empty()) return Usage("source_table=" + value + " names no table");
    } else if (source == "source_query") {
        request.Query = value;
    } else {
        request.QueryFile = value;
    }

    request.DestTable = Trim(arguments.Value("dest_table"));
    // A query has no table name to fall back on, so it needs dest_table=; a table source defaults
    // to its own table name.
    if (request.DestTable.empty() && request.IsQuery()) return Usage(source + "= needs dest_table=NAME");
    const bool destGiven = !request.DestTable.empty();
    if (!destGiven) request.DestTable = request.SourceTable;
    // The table is a file of the DBF folder: a name cannot lead out of it.
    for (unsigned char c : request.DestTable) {
        // Both slashes and bytes below 0x20 are refused; bytes from 0x80 up pass because c is
        // unsigned. The message depends on whether the name was given or taken from the source.
        if (c != '/' && c != '\\' && c >= 0x20) continue;
        if (!destGiven)
            return Usage("source_table=" + value + " gives the table name " + request.DestTable +
                         ", which no DBF table can have (no '/', '\\' or control characters): give dest_table=NAME");
        return Usage("dest_table=" + request.DestTable +
                     " is not valid: a table name has no '/', '\\' or "
                     "control characters");
    }

    if (arguments.Contains("load")) {
        // Case is ignored and the canonical spelling is stored: load=UPSERT gives "Upsert".
        // Without load= the request keeps the LoadType it already holds.
        const std::string load = Trim(arguments.Value("load"));
        request.LoadType.clear();
        for (const char* type : {"Append", "Replace", "Update", "Upsert", "None"})
            if (SameText(load, type)) request.LoadType = type;
        if (request.LoadType.empty())
            return Usage("load=" + load + " is not valid: load takes append, replace, update, upsert or none");
    }
    request.Key = KeyText(arguments.Value("key"));
    request.Watermark = Trim(arguments.Value("watermark"));
    // update and upsert find rows by key, so those two need key=.
    const bool keyed = request.LoadType == "Update" || request.LoadType == "Upsert";
    if (keyed && request.Key.empty())
        return Usage("load=" + LowerAscii(request.LoadType) +
                     " needs key=FIELD[+FIELD...]: the fields that find "
                     "each row");
    if (!request.Watermark.empty()) {
        // The watermark checks: load=none reads no rows, rows= and skip= would leave rows unread
        // for good, and a query has no primary key to fall back on.
        if (request.VerifyOnly()) return Usage("watermark= and load=none cannot go together: load=none reads no rows");
        if (arguments.Contains("rows") || arguments.Contains("skip"))
            return Usage("watermark= cannot go with rows= or skip=: rows outside them would never be read");
        if (request.IsQuery() && request.Key.empty())
            return Usage("watermark= with a query needs key=FIELD[+FIELD...]: the fields that find a changed row");
    }
    // With a watermark the key also serves the later runs, which upsert.
    if (!request.Key.empty() && !keyed && !request.VerifyOnly() && request.Watermark.empty())
        return Usage("key= goes with load=update, load=upsert or load=none, not load=" + LowerAscii(request.LoadType));

    std::string error;
    std::optional<bool> create, run;
    // The reads stop at the first failure because of ||, and its message is returned. strict,
    // rows, skip and errors go straight into the request; create and run go into locals because
    // whether they were given matters below.
    if (!ReadYesNo(arguments, "create", create, error) || !ReadYesNo(arguments, "run", run, error) ||
        !ReadYesNo(arguments, "strict", request.Strict, error) || !ReadCount(arguments, "rows", request.Rows, error) ||
        !ReadCount(arguments, "skip", request.Skip, error) || !ReadCount(arguments, "errors", request.Errors, error))
        return error;
    if (create.value_or(false) && request.VerifyOnly()) return Usage("create=yes and load=none cannot go together");
    // create=no and no create= both give Create false; they differ in CreateIfMissing, which is
    // true only when create= is absent and the run is not load=none.
    request.Create = create.value_or(false);
    // Without create= a missing table is made (the run looks), unless only verifying.
    request.CreateIfMissing = !create && !request.VerifyOnly();

    // null_if may be given more than once, so every entry is walked instead of looked up by name.
    // The name is trimmed and matched in any case, and only the first colon splits:
    // null_if=CODE:a:b maps field CODE to text "a:b", and the text is not trimmed.
    for (const auto& [name, text] : arguments.Entries()) {
        if (!SameText(Trim(name), "null_if")) continue;
        const auto colon = text.find(':');
        const std::string field = colon == std::string::npos ? "" : Trim(text.substr(0, colon));
        if (field.empty()) return Usage("null_if=" + text + " is not valid: give null_if=FIELD:TEXT");
        request.NullIf.emplace_back(field, text.substr(colon + 1));
    }

    if (arguments.Contains("verify")) {
        // An empty name back from VerifyModeName marks text that is not count or full.
        request.Verify = VerifyModeName(arguments.Value("verify"));
        if (request.Verify.empty())
            return Usage("verify=" + Trim(arguments.Value("verify")) + " is not valid: verify takes count or full");
    }

    // run= is only allowed with save_session=. Without save_session= the request always runs; with
    // it, only on run=yes.
    request.SaveSession = Trim(arguments.Value("save_session"));
    if (run && request.SaveSession.empty()) return Usage("run= goes with save_session=FILE");
    request.Run = request.SaveSession.empty() || run.value_or(false);
    if (!request.SaveSession.empty()) {
        if (request.VerifyOnly()) return Usage("load=none converts nothing: there is no session to save");
        // The extension is compared in lower case and may be left off: "out.ULD" passes for a
        // table session, "out.uld" fails for a query session, and "out" passes for both.
        const std::string ext = LowerAscii(fs::path(request.SaveSession).extension().string());
        const std::string wanted = request.IsQuery() ? ".ulq" : ".uld";
        if (!ext.empty() && ext != wanted)
            return Usage("save_session=" + request.SaveSession + ": a " +
                         (request.IsQuery() ? std::string("query") : std::string("table")) + " session is a " + wanted +
                         " file");
    }
    return {};
}

void LoadQueryFile(TOneTableRequest& request) {
    // Nothing changes without a query file; a file holding only white space counts as holding no
    // query.
    if (request.QueryFile.empty()) return;
    request.Query = Trim(ReadWholeFile(request.QueryFile));
    if (request.Query.empty()) throw EKalverinError("source_query_file: " + request.QueryFile + " holds no query");
}

std::unique_ptr<TConvertSession> BuildOneTableSession(const TOneTableRequest& request,
                                                      TConvertSessionObjectFactory& factory, TDBObjectFactory* dest) {
    auto session = factory.NewSession(TConvertTypeOptions(request.IsQuery() ? "QueryToTable" : "TableToTable"));
    TSourceOptions& source = session->SourceSet().Current();
    // The source options are of the table kind for TableToTable; otherwise they are taken as query
    // options and given the query text.
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&source)) {
        if (!request.SourceSchema.empty()) table->SetSchema(request.SourceSchema);
        table->SetTableName(request.SourceTable);
    } else {
        dynamic_cast<TQuerySourceOptions&>(source).Sql = request.Query;
    }

    TTableDestOptions& to = session->DestSet().Current();
    to.SetTableName(request.DestTable);
    // A verification alone writes nothing; a keyed type keeps its key in the session.
    to.TableOptions.LoadType = !request.VerifyOnly() ? request.LoadType : request.Key.empty() ? "Append" : "Upsert";
    to.TableOptions.UpdateKey = request.Key;
    // Without strict= the destination is not strict.
    to.TableOptions.Strict = request.Strict.value_or(false);
    to.TableOptions.CreateTable = request.Create;
    if (!request.NullIf.empty()) {
        if (request.Create) {
            // The fields of a table made by the run are matched by name.
            for (const auto& [field, text] : request.NullIf) to.AddEntry({field, "", text, false});
        } else {
            // Every field of the table in order, as an empty mapping has them.
            if (!dest) throw EKalverinError("null_if: the destination is not logged on.");
            const auto fields = dest->GetDBDictionary()->GetFieldNames(to.GetSchema(), to.GetTableName());
            // An empty field list is taken to mean the table does not exist.
            if (fields.empty())
                throw EKalverinError("null_if: table " + to.GetTableName() +
                                     " does not exist in the destination (create=yes makes it).");
            // Every null_if field must be in the table (case ignored) before any entry is added,
            // so one bad name adds no entries.
            for (const auto& [field, text] : request.NullIf) {
                bool found = false;
                for (const auto& f : fields) found = found || SameText(f, field);
                if (!found)
                    throw EKalverinError("null_if: table " + to.GetTableName() + " has no field " + field + ".");
            }
            // One entry per table field, in the table's order; when null_if names a field twice
            // the last text wins.
            for (const auto& f : fields) {
                TDestItemInfo info{f, "", "", false};
                for (const auto& [field, text] : request.NullIf)
                    if (SameText(f, field)) info.NullIf = text;
                to.AddEntry(info);
            }
        }
    }

    TConvertRowsSelectOptions& rows = session->RowsSelect();
    // rows=100 skip=20 gives Part, 100 rows after 20; skip=20 alone gives Part with kEveryRow rows
    // after 20; neither gives All with LoadRows 0.
    rows.LoadRowsType = request.Rows || request.Skip ? "Part" : "All";
    rows.LoadRows = request.Rows ? *request.Rows : request.Skip ? kEveryRow : 0;
    rows.SkipRows = request.Skip.value_or(0);
    // Without errors= the session's own ErrorsToAllow is kept.
    if (request.Errors) session->Misc().ErrorsToAllow = *request.Errors;
    rows.Watermark = request.Watermark;
    session->Misc().Verify = request.Verify;
    return session;
}

std::string SessionFileName(const std::string& file, bool query) {
    // A name that has an extension is kept as given: "out" becomes "out.ulq" for a query, while
    // "out.dbs" stays as it is.
    return fs::path(file).extension().empty() ? file + (query ? ".ulq" : ".uld") : file;
}

void SaveOneTableSession(TConvertSession& session, const std::string& file) {
    std::error_code ec;
    // An existing file is first copied to FILE.bak, replacing any older backup; a failed copy
    // stops the save before the file is written.
    if (fs::exists(file, ec)) {
        fs::copy_file(file, file + ".bak", fs::copy_options::overwrite_existing, ec);
        if (ec) throw EKalverinError("Cannot copy \"" + file + "\" to \"" + file + ".bak\": " + ec.message());
    } else {
        // A new session file is its owner's alone; the save keeps that mode.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw EKalverinError("Cannot create the session file " + file + ": " + std::strerror(errno));
        ::close(fd);
    }
    session.SaveOptions(file);
}

// The watermarks of runs that save no session are kept here, as the usage text says.
std::string CommandLineWatermarkFile() { return UserAppFolder() + "command-line.watermarks"; }

// The watermark line embeds this file's path, so the text is built on each call.
std::string OneTableUsageText() {
    return "One table without a session file (with the logon arguments below):\n"
           "  source_table=SCHEMA.TABLE  convert a table or view, or\n"
           "  source_query=TEXT          the rows of a query, or\n"
           "  source_query_file=FILE     the rows of the query in FILE\n"
           "  dest_table=NAME            the DBF table (default: the source table's name)\n"
           "  load=append|replace|update|upsert|none\n"
           "                             how rows go in (default append); none converts nothing and\n"
           "                             only verifies the table (by key= when given, else row by row)\n"
           "  key=FIELD[+FIELD...]       the fields that find a row for update and upsert (',' works too)\n"
           "  create=yes|no              yes (the default): make the table when it does not exist,\n"
           "                             with the types the creator maps and the source's keys as\n"
           "                             index tags; no: a missing table fails the run\n"
           "  rows=N skip=N              convert N rows, after skipping N rows\n"
           "  errors=N                   rows that may fail before the item stops (default 50)\n"
           "  null_if=FIELD:TEXT         a value TEXT goes into FIELD as NULL (give it once per field)\n"
           "  watermark=COLUMN           incremental: the first run converts every row, later runs only\n"
           "                             the rows whose COLUMN (a rowversion, a growing key, a date-time\n"
           "                             set on every change) is above the highest value converted,\n"
           "                             upserted by key= (else the table's primary key); kept beside\n"
           "                             the saved session, else in " +
           CommandLineWatermarkFile() +
           ";\n"
           "                             rows deleted at the source are not tracked\n"
           "  save_session=FILE          write the equivalent session (.uld, .ulq) instead of running it;\n"
           "  run=yes                    with save_session=: write it, then run it\n"
           "  verify=count|full          after each item (with session= too): count compares the rows\n"
           "                             converted with the rows the table holds; full also compares\n"
           "                             every value and names the first row and column that differ,\n"
           "                             then checks the table's indexes (CHECK TABLE); a difference\n"
           "                             fails the item\n";
}

}  // namespace kalverin
