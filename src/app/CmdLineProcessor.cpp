/*
 * Turns a list of name=value arguments into an unattended run and yields its exit status.
 * TCmdLineProcessor::Process calls Prepare, which checks the names and values and attaches the
 * log-file and terminal appenders; it then calls the subclass's Execute while a TStopSignals
 * object is alive. TDBConvertCmdLineProcessor::Execute refuses usage errors with status 2 before
 * any logon, logs on the source and destination factories, then runs exactly one of a one-table
 * run, a workspace, a session or an SQL script. Every session goes through
 * TConvertSessionCmdHandler::Run, which loads it, builds the outputer and executor, and points the
 * stop, cancel and abort actions at the connections or the executor only while they exist.
 */
#include "app/CmdLineProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ArgumentChecks.h"
#include "app/OneTableCommand.h"
#include "app/StopSignals.h"
#include "app/TerminalOutput.h"
#include "base/ShippedFiles.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/SqlExecutor.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/DBLogon.h"
#include "db/logon/LogonOption.h"
#include "engine/Outputer.h"
#include "log/Log.h"
#include "session/ConvertSession.h"
#include "session/DestSetOptions.h"
#include "session/SessionExecutor.h"
#include "session/RunOptions.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

// `name` is lowered but the keys are compared as they stand, so this matches case-insensitively
// only as far as LogonParamKeys returns lower-case keys.
bool IsLogonKey(const std::string& name) {
    const std::string lower = LowerAscii(name);
    for (const auto& key : LogonParamKeys()) {
        if (key == lower) return true;
    }
    return false;
}

// An empty path is refused before the filesystem is asked; a missing path and a folder are both
// false.
bool IsFile(const std::string& path) { return !path.empty() && fs::is_regular_file(path); }

// Why `path` cannot be read as a `what` file ("session file"), as one log
// line: missing (the designed text), a folder, or no regular file.
std::string NotAFileText(const std::string& what, const std::string& path, const std::string& wanted) {
    // The error_code overload keeps a failed status from throwing; a status that cannot be read is
    // not a file that exists, so it takes the first branch. For example, a missing /data/x.uld as
    // a "session file" gives "session file: /data/x.uld not exists."
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (path.empty() || !fs::exists(status)) return what + ": " + path + " not exists.";
    if (fs::is_directory(status)) return what + ": " + path + " is a folder: give the path of " + wanted + ".";
    return what + ": " + path + " is no regular file: give the path of " + wanted + ".";
}

// A session of any kind keeps its settings in the section "Load"; a file
// without it (another INI file, a text file) holds no session.
bool HoldsSession(const std::string& path) {
    // An exception while opening or reading is taken as "no session", so an unreadable file is
    // refused the same way as one without [Load].
    try {
        return TIniFile(path, false).SectionExists("Load");
    } catch (const std::exception&) {
        return false;
    }
}

std::string NotASessionText(const std::string& path) {
    return "session file: " + path + " holds no session: it has no [Load] section.";
}

// Binary mode keeps the bytes as they are, CR LF included; callers check IsFile first.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Built afresh on each call, because the help folder and demo paths come from FindShippedFiles at
// run time; the one-table arguments are spliced in from OneTableUsageText.
std::string UsageText() {
    const TShippedFiles shipped = FindShippedFiles();
    return "Usage: kalverin [NAME=VALUE ...] [TASK]\n"
           "       kalverin --open [SESSION-FILE]\n"
           "\n"
           "Without arguments the desktop starts; --open starts it with a session file open in\n"
           "the conversion wizard. With arguments Kalverin runs unattended:\n"
           "\n"
           "  session=FILE      run a saved session (.uld, .ulq, .uls, .ula)\n"
           "  workspace=FILE    run every session file listed in FILE, one path per line\n"
           "  source_sql=FILE   run a SQL script on the source database\n"
           "  dest_sql=FILE     run a SQL script on the destination DBF folder\n"
           "  sql=FILE          run a SQL script on the source (else the destination)\n"
           "  logfile=FILE      append the run's log to FILE\n"
           "  jobs=N            convert up to N tables of a many-tables session (.ula) at once, each\n"
           "                    on connections of its own (1 to 16; default: the session's Jobs, else 1);\n"
           "                    tables loaded into one destination table still run one after another,\n"
           "                    and log lines of items running at once start with [#item source]\n"
           "  strict=yes|no     yes: a row in which any value would be stored changed (characters\n"
           "                    outside the code page, a text cut to its field) fails and goes to\n"
           "                    the bad file; no: values are changed and counted (the session's\n"
           "                    Strict setting applies when not given)\n"
           "\n" +
           OneTableUsageText() +
           "\n"
           "Incremental loads: an item whose session names Watermark=COLUMN (a rowversion, an ever-\n"
           "growing key or a date-time set on every change) converts every row once, then reads only\n"
           "the rows above the highest value converted and upserts them by its key; the values are\n"
           "kept in SESSION-FILE.watermarks. Rows deleted at the source are not tracked: they stay\n"
           "in the DBF table.\n"
           "\n"
           "Logon (without these, the session file's [SourceDB] and [TargetDB] sections are used):\n"
           "  mssql_server=HOST mssql_port=PORT mssql_database=NAME mssql_auth=server|windows\n"
           "  mssql_username=USER mssql_password=PASSWORD (or KALVERIN_MSSQL_PASSWORD in the environment)\n"
           "  mssql_timeout=SECONDS (a statement fails after so long without a byte; default 600, 0: never)\n"
           "  mssql_encrypt=on|off|required (on: whenever the server offers it)\n"
           "  mssql_trust_cert=yes|no (no: check the server certificate against mssql_ca_file=FILE,\n"
           "      else the system's certificates, and the host name mssql_cert_host=NAME, else the server)\n"
           "  mssql_driver=ODBC-DRIVER or mssql_dsn=DATA-SOURCE (default: the FreeTDS driver)\n"
           "  dbf_database=FOLDER dbf_format=dfdBaseIII|dfdBaseIV|dfdBaseV|dfdBaseVII|dfFoxPro2|dfVisualFoxPro|dfHiPerSix\n"
           "  dbf_unicode=true|false dbf_codepage=N\n"
           "  dbf_index=ntx|ndx (index files of dBASE III and HiPerSix tables, one per key; default ntx)\n"
           "  dbf_lowercase_names=yes|no (yes: new tables get lower-case file names, customers.dbf with\n"
           "      customers.fpt and customers.cdx; no, the default: the table name as given, .DBF, .FPT)\n"
           "\n"
           "One bare word after the arguments (a scheduled task's name) is ignored.\n"
           "\n"
           "Examples:\n"
           "  kalverin session=/data/orders.uld logfile=/data/orders.log\n"
           "  KALVERIN_MSSQL_PASSWORD=secret kalverin mssql_server=db1 mssql_database=sales \\\n"
           "      mssql_auth=server mssql_username=sa dbf_database=/data/dbf session=orders.uld\n"
           "  kalverin workspace=/data/nightly.txt logfile=/data/nightly.log\n"
           "  kalverin LOGON source_table=dbo.Orders dest_table=ORDERS load=replace create=yes verify=full\n"
           "  kalverin LOGON source_query='select id, name from dbo.Customers where active = 1' \\\n"
           "      dest_table=CUST load=upsert key=id null_if=name:n/a errors=0 strict=yes\n"
           "  kalverin LOGON source_query_file=/data/late.sql dest_table=LATE rows=1000 skip=500\n"
           "  kalverin LOGON source_table=sales.Lines load=update key=order_id+line_no verify=count\n"
           "  kalverin LOGON source_table=dbo.Orders dest_table=ORDERS save_session=/data/orders.uld\n"
           "      (writes the session only; run=yes runs it as well)\n"
           "  kalverin LOGON source_table=dbo.Orders dest_table=ORDERS load=none verify=full\n"
           "      (converts nothing: checks ORDERS against dbo.Orders)\n"
           "  kalverin session=/data/orders.uld verify=full\n"
           "  (LOGON stands for the logon arguments above, as in the second example)\n"
           "\n"
           "Exit status: 0 when everything succeeded; 1 when the logon, a file, a script or an item\n"
           "failed (a partly converted or stopped item counts as failed); 2 for a usage error.\n"
           "On a terminal the log and a progress line are also shown on standard error.\n"
           "\n"
           "Help pages: " +
           shipped.HelpFolder +
           "index.html\n"
           "Demo session: " +
           shipped.DemoSession + " (its database: " + shipped.DemoFixture + ", served by the demo server)\n";
}

// --- TCmdLineProcessor

TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> arguments) : rawArguments_(std::move(arguments)) {}

// Detaches only the appenders Prepare attached, so later use of the "cmdline" logger stops writing
// to this run's log file and terminal.
TCmdLineProcessor::~TCmdLineProcessor() {
    if (log_ && logAppender_) log_->RemoveAppender(logAppender_);
    if (log_ && terminalAppender_) log_->RemoveAppender(terminalAppender_);
}

// Values are trimmed, so logfile=" " reads the same as no logfile at all.
std::string TCmdLineProcessor::Argument(const std::string& name) const { return Trim(arguments_.Value(name)); }

// The base class knows only logfile; subclasses add their own names, and Prepare accepts these
// plus every logon key.
std::vector<std::string> TCmdLineProcessor::ActionNames() const { return {"logfile"}; }

// Returns false whenever the run must not go on, with status_ as the exit code: no arguments at
// all gives 2 without printing anything, while --help, --list-arguments and --version return false
// with status_ as it was.
bool TCmdLineProcessor::Prepare() {
    if (rawArguments_.empty()) {
        status_ = 2;
        return false;
    }
    // Only recognised as the sole argument; alone it is checked before the loop, which would
    // otherwise report it as an unknown bare word.
    if (rawArguments_.size() == 1 && (rawArguments_[0] == "--help" || rawArguments_[0] == "-h")) {
        std::fputs(UsageText().c_str(), stdout);
        return false;
    }
    // The argument names, one a line: what the shell's completion offers.
    if (rawArguments_.size() == 1 && rawArguments_[0] == "--list-arguments") {
        for (const auto& name : ActionNames()) std::printf("%s\n", name.c_str());
        for (const auto& key : LogonParamKeys()) std::printf("%s\n", key.c_str());
        return false;
    }
    if (rawArguments_.size() == 1 && rawArguments_[0] == "--version") {
        std::printf("kalverin 0.1.0\n");
        return false;
    }
    // Every argument is a name=value pair; one bare word at the end (the
    // name a scheduled task adds) is ignored.
    std::vector<std::string> unknown;
    const auto known = ActionNames();
    // Traced: "session=a.uld nightly" skips nightly (last, not first); "nightly" alone, or a bare
    // word anywhere before the last place, is reported as unknown.
    for (size_t i = 0; i < rawArguments_.size(); ++i) {
        const std::string& arg = rawArguments_[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            if (i + 1 == rawArguments_.size() && i > 0) continue;
            unknown.push_back(arg);
            continue;
        }
        // Lines are added before their names are checked; unknown names still land in arguments_,
        // but the run ends below.
        arguments_.AddLine(arg);
        const std::string name = Trim(arg.substr(0, eq));
        // Logon keys are matched by IsLogonKey and action names by SameText, so the case of a name
        // does not matter for either.
        bool ok = IsLogonKey(name);
        for (const auto& k : known) ok = ok || SameText(k, name);
        if (!ok) unknown.push_back(name);
    }
    // Every unknown name is printed before the run is refused, not just the first.
    for (const auto& name : unknown) std::fprintf(stderr, "kalverin: unknown argument: %s\n", name.c_str());
    if (!unknown.empty()) {
        std::fprintf(stderr, "Run 'kalverin --help' for the arguments.\n");
        status_ = 2;
        return false;
    }
    // Values are checked only after all names are known, since CheckArgumentValues leaves names
    // outside its table alone.
    if (const std::string wrong = CheckArgumentValues(arguments_); !wrong.empty()) {
        std::fprintf(stderr, "%s\n", wrong.c_str());
        status_ = 2;
        return false;
    }

    LogFile = Argument("logfile");
    log_ = TLog::GetLogger("cmdline");
    if (!LogFile.empty()) {
        // Opening for append creates a missing file and touches no existing line; a failure here
        // is a runtime fault, status 1 rather than the usage status 2.
        std::ofstream probe(LogFile, std::ios::app);
        if (!probe) {
            std::fprintf(stderr, "kalverin: cannot write the log file %s\n", LogFile.c_str());
            status_ = 1;
            return false;
        }
        logAppender_ = std::make_shared<TFileLogAppender>(LogFile);
        logAppender_->Level = TLogLevel::Info;
        log_->AddAppender(logAppender_);
    }
    // The same flag later makes the session handler use the terminal outputer.
    terminal_ = StderrIsTerminal();
    if (terminal_) {
        terminalAppender_ = std::make_shared<TTerminalLogAppender>();
        terminalAppender_->Level = TLogLevel::Info;
        log_->AddAppender(terminalAppender_);
    }
    return true;
}

// Prepare runs before the TStopSignals object exists; Execute runs while it is alive. A stop
// requested at any point marks the run failed even when Execute reported success, and an exception
// is logged and counted as a failure rather than escaping.
int TCmdLineProcessor::Process() {
    if (!Prepare()) return status_;
    TStopSignals signals;
    try {
        if (!Execute()) Fail();
    } catch (const std::exception& e) {
        log_->Error(e.what());
        Fail();
    }
    if (signals.StopRequested()) Fail();
    return status_;
}

// --- TDBConvertCmdLineProcessor

std::vector<std::string> TDBConvertCmdLineProcessor::ActionNames() const {
    // Names a conversion run accepts on top of the logon keys; the one-table names are appended so
    // Prepare does not report them as unknown.
    std::vector<std::string> names = {"logfile",    "session",  "workspace", "sql",
                                      "source_sql", "dest_sql", "strict",    "jobs"};
    for (const auto& name : OneTableArgumentNames()) names.push_back(name);
    return names;
}

// Order matters: every usage error (one-table arguments, verify, nothing to run, strict, code
// page) sets status 2 and returns before Logon, so a bad argument never opens a connection.
bool TDBConvertCmdLineProcessor::Execute() {
    SessionFile = Argument("session");
    WorkspaceFile = Argument("workspace");
    const std::string sourceSql = Argument("source_sql"), destSql = Argument("dest_sql"), sql = Argument("sql");
    // A one-table run, and verify= for any run: arguments that cannot go
    // together or values they do not take are usage errors.
    TOneTableRequest oneTable;
    const bool isOneTable = WantsOneTable(arguments_);
    if (const std::string wrong = ReadOneTableArguments(arguments_, oneTable); !wrong.empty()) {
        std::fprintf(stderr, "%s\n", wrong.c_str());
        status_ = 2;
        return false;
    }
    // The one-table reader may already have set the verify mode; the plain verify= argument is
    // only interpreted when it left it empty.
    verify_ = oneTable.Verify;
    if (arguments_.Contains("verify") && verify_.empty()) {
        verify_ = VerifyModeName(Argument("verify"));
        // For example verify=all maps to no mode and the run stops with "verify=all is not valid:
        // verify takes count or full".
        if (verify_.empty()) {
            std::fprintf(stderr, "kalverin: verify=%s is not valid: verify takes count or full\n",
                         Argument("verify").c_str());
            status_ = 2;
            return false;
        }
    }
    // Any one of these is enough; a one-table request counts even without a file argument.
    if (!isOneTable && WorkspaceFile.empty() && SessionFile.empty() && sourceSql.empty() && destSql.empty() &&
        sql.empty()) {
        std::fprintf(stderr,
                     "kalverin: nothing to run: give session=, workspace=, sql=, source_sql=, dest_sql=,\n"
                     "source_table=, source_query= or source_query_file=\n"
                     "Run 'kalverin --help' for the arguments.\n");
        status_ = 2;
        return false;
    }
    // Checked by CheckArgumentValues already.
    if (const std::string jobs = Argument("jobs"); !jobs.empty()) jobs_ = std::stoi(jobs);
    const std::string strict = Argument("strict");
    if (!strict.empty()) {
        // strictGiven_ tells "strict=no" apart from no strict= at all, so the session's own Strict
        // setting applies only in the second case.
        if (!ParseYesNoArgument(strict, strict_)) {
            std::fprintf(stderr, "kalverin: strict=%s: give strict=yes or strict=no\n", strict.c_str());
            status_ = 2;
            return false;
        }
        strictGiven_ = true;
    }
    // An unknown code page is refused before anything runs, as a usage error:
    // given on the command line, or kept in the session file's [TargetDB].
    bool hasLogonArguments = false;
    // The same rule as in Logon: any logon key means the command line's logon wins, so the session
    // file's CodePage is checked only when no logon argument is given. dbf_codepage is itself a
    // logon key, so the two sources never mix.
    for (const auto& [name, value] : arguments_.Entries()) hasLogonArguments = hasLogonArguments || IsLogonKey(name);
    std::string codePage = Argument("dbf_codepage");
    // A session file without [TargetDB] or CodePage reads as empty and nothing is checked.
    if (!hasLogonArguments && IsFile(SessionFile))
        codePage = Trim(TIniFile(SessionFile, false).ReadString("TargetDB", "CodePage", ""));
    if (!codePage.empty()) {
        if (const std::string error = CheckDBFCodePage(codePage); !error.empty()) {
            std::fprintf(stderr, "kalverin: %s\n", error.c_str());
            status_ = 2;
            return false;
        }
    }
    // A file that holds no session is refused before any logon is tried.
    if (WorkspaceFile.empty() && !SessionFile.empty() && IsFile(SessionFile) && !HoldsSession(SessionFile)) {
        log_->Error(NotASessionText(SessionFile));
        return false;
    }
    if (!Logon()) return false;
    // One kind of run only, in this order of precedence: with both session= and sql= given, only
    // the session runs.
    if (isOneTable) RunOneTable(oneTable);
    else if (!WorkspaceFile.empty()) RunWorkspace();
    else if (!SessionFile.empty()) RunSession();
    else if (!sourceSql.empty()) RunSqlFile(sourceSql, "source");
    else if (!destSql.empty()) RunSqlFile(destSql, "dest");
    else RunSqlFile(sql, "check");
    // The run functions report faults through Fail rather than a return value, so success is read
    // back from status_.
    return status_ == 0;
}

namespace {

// What a user can do when a session file holds no logon.
const char* const kLogonHint =
    "Give the logon as arguments (kalverin --help lists them), or save the session in the desktop with "
    "\"Save & Make Batch File\", which stores the logon in the session file.";

}  // namespace

// The same factory may serve both sides; with neither set there is nothing to log on to and the
// run goes on.
bool TDBConvertCmdLineProcessor::Logon() {
    if (!sourceDB_ && !destDB_) return true;
    // A stop during the logon ends a login that the server holds up, at once:
    // nothing else of the run has begun.
    struct TLogonStop {
        TStopSignals* signals = TStopSignals::Current();
        ~TLogonStop() {
            if (signals) signals->SetStopAction(nullptr);
        }
    } stop;
    if (stop.signals) {
        // The lambda keeps its own copy of both pointers and aborts every connection that exists
        // at the moment of the stop.
        stop.signals->SetStopAction([sides = std::vector<TDBObjectFactory*>{sourceDB_, destDB_}] {
            for (TDBObjectFactory* side : sides)
                if (side && side->GetConnection()) side->GetConnection()->Abort();
        });
        // A stop that came before the action was installed would never call it, so it is caught
        // here.
        if (stop.signals->StopRequested()) return false;
    }
    bool hasLogonArguments = false;
    for (const auto& [name, value] : arguments_.Entries()) hasLogonArguments = hasLogonArguments || IsLogonKey(name);
    const bool hasIni = IsFile(SessionFile);
    // Without a session file the INI object gets an empty path, and every read of it below is
    // guarded by hasIni.
    const TIniFile ini(hasIni ? SessionFile : std::string(), false);
    try {
        bool result = true;
        // Source precedence: logon arguments, then [SourceDB], then [TargetDB] only when source
        // and destination are one factory. For example a session with only [TargetDB] and a shared
        // factory logs on from [TargetDB].
        if (sourceDB_) {
            if (hasLogonArguments) {
                result = sourceDB_->GetDBLogon()->LogonFromParams(arguments_);
            } else if (hasIni && ini.SectionExists("SourceDB")) {
                result = sourceDB_->GetDBLogon()->LogonFromIni(SessionFile, "SourceDB");
            } else if (destDB_ == sourceDB_ && hasIni && ini.SectionExists("TargetDB")) {
                result = sourceDB_->GetDBLogon()->LogonFromIni(SessionFile, "TargetDB");
            } else {
                log_->Error("Can not logon Source DB, no cmd params, no ini values.");
                log_->Error(kLogonHint);
                return false;
            }
            if (!result) return false;
        }
        // The destination gets a logon of its own only when it is a different factory; when they
        // are the same, the source logon above already covers it.
        if (destDB_ && destDB_ != sourceDB_) {
            if (hasLogonArguments) return destDB_->GetDBLogon()->LogonFromParams(arguments_);
            if (hasIni && ini.SectionExists("TargetDB"))
                return destDB_->GetDBLogon()->LogonFromIni(SessionFile, "TargetDB");
            log_->Error("Can not logon Target DB, no cmd params, no ini values.");
            log_->Error(kLogonHint);
            return false;
        }
        return result;
    } catch (const std::exception& e) {
        log_->Error(e.what());
        return false;
    }
}

// Logon ran once before this, with the session= file if any, so every listed session shares those
// connections. A failing session does not end the list; each line replaces SessionFile, and an
// empty line fails as a missing session file.
void TDBConvertCmdLineProcessor::RunWorkspace() {
    if (!IsFile(WorkspaceFile)) {
        log_->Error(NotAFileText("workspace file", WorkspaceFile, "a text file that lists session files"));
        Fail();
        return;
    }
    log_->Info(WorkspaceFile);
    std::ifstream in(WorkspaceFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A stop is honoured between sessions only; the session already running is stopped by the
        // handler's own actions.
        if (TStopSignals::Current() && TStopSignals::Current()->StopRequested()) break;
        // A file written on Windows ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        SessionFile = line;
        RunSession();
    }
}

// Three checks, each a logged failure: the path is a regular file, the session factory accepts it,
// and it has a [Load] section.
void TDBConvertCmdLineProcessor::RunSession() {
    if (!IsFile(SessionFile)) {
        log_->Error(NotAFileText("session file", SessionFile, "a session file (.uld, .ulq, .uls or .ula)"));
        Fail();
        return;
    }
    log_->Info(SessionFile);
    if (!sessionFactory_ || !sessionFactory_->IsSessionFile(SessionFile)) {
        log_->Error("invalid session file: " + SessionFile);
        Fail();
        return;
    }
    if (!HoldsSession(SessionFile)) {
        log_->Error(NotASessionText(SessionFile));
        Fail();
        return;
    }
    // Strict, jobs and verify are handed over only when given on the command line, so otherwise
    // the session file's own settings stand.
    TConvertSessionCmdHandler handler(sessionFactory_, {sourceDB_, destDB_}, terminal_);
    if (strictGiven_) handler.SetStrict(strict_);
    if (jobs_ > 0) handler.SetJobs(jobs_);
    if (!verify_.empty()) handler.SetVerify(verify_);
    try {
        if (!handler.Run(SessionFile, LogFile)) Fail();
    } catch (const std::exception& e) {
        log_->Error(e.what());
        Fail();
    }
}

namespace {

// A folder of this run's own under the temporary folder, removed with everything in it.
class TPrivateFolder {
public:
    // TMPDIR is used unless unset or empty; mkdtemp replaces the XXXXXX in the buffer in place and
    // creates the folder, or the constructor throws.
    TPrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalverin-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw EKalverinError("Cannot create a temporary folder: " + pattern);
        path_ = pattern;
    }
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left silently.
    ~TPrivateFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// Names are compared case-insensitively against every table of the destination; destDB_ must be
// set, which the caller checks first.
bool TDBConvertCmdLineProcessor::DestTableExists(const std::string& table) const {
    for (const auto& name : destDB_->GetDBDictionary()->GetTableNames(""))
        if (SameText(name, table)) return true;
    return false;
}

// The request is taken by value so that Create can be switched on below without touching the
// caller's copy.
void TDBConvertCmdLineProcessor::RunOneTable(TOneTableRequest request) {
    try {
        LoadQueryFile(request);
        if (!sessionFactory_) throw EKalverinError("There is no session factory to make the session with.");
        // A verify-only run writes nothing, so a missing table is not looked for; otherwise it is
        // refused unless CreateIfMissing allows making it.
        if (!request.Create && !request.VerifyOnly() && destDB_ && !DestTableExists(request.DestTable)) {
            if (!request.CreateIfMissing) {
                log_->Error("Table " + request.DestTable + " does not exist in " + destDB_->GetConnection()->Database +
                            ": give create=yes to make it from " +
                            (request.IsQuery() ? std::string("the query") : request.SourceTable) + ".");
                Fail();
                return;
            }
            request.Create = true;
        }
        auto session = BuildOneTableSession(request, *sessionFactory_, destDB_);
        // Declared at function scope so the temporary folder and its session file outlive
        // handler.Run and are removed on every exit, exceptions included.
        std::optional<TPrivateFolder> folder;
        std::string file;
        if (!request.SaveSession.empty()) {
            file = SessionFileName(request.SaveSession, request.IsQuery());
            SaveOneTableSession(*session, file);
            log_->Info("Saved the session in " + file);
            // save_session= without run=yes writes the file and stops here, with nothing
            // converted.
            if (!request.Run) return;
        } else {
            // The run goes through the same session file the arguments stand for.
            folder.emplace();
            // The extension comes from the session's own default, so the handler's factory sees
            // the file as the right kind of session.
            file = folder->Path() + "/command-line." + session->FileSetting.DefaultExt;
            session->SaveOptions(file);
        }
        // The handler loads its own session from the file, so this one is released first.
        session.reset();
        log_->Info(request.IsQuery() ? "Query into " + request.DestTable
                                     : "Table " + request.SourceTable + " into " + request.DestTable);
        TConvertSessionCmdHandler handler(sessionFactory_, {sourceDB_, destDB_}, terminal_);
        handler.SetVerifyOnly(request.VerifyOnly());
        // Without a saved session the watermarks outlive the run's temporary file.
        if (request.SaveSession.empty() && !request.Watermark.empty())
            handler.SetWatermarkFile(CommandLineWatermarkFile());
        if (!handler.Run(file, LogFile)) Fail();
    } catch (const std::exception& e) {
        log_->Error(e.what());
        Fail();
    }
}

// The target "check", used for sql=, takes the source when there is one, else the destination.
void TDBConvertCmdLineProcessor::RunSqlFile(const std::string& file, const std::string& target) {
    TDBObjectFactory* factory = target == "source" ? sourceDB_
                                : target == "dest" ? destDB_
                                                   : (sourceDB_ ? sourceDB_ : destDB_);
    if (!factory) {
        log_->Error("can not execute sql file, check your parameter sql/source_sql/dest_sql.");
        Fail();
        return;
    }
    log_->Info("start execute sql.");
    try {
        // The whole file is logged and sent in one Execute call; "end execute sql." is logged even
        // after a failure.
        if (!IsFile(file)) throw EKalverinError("SQL file " + file + " not exists.");
        const std::string text = ReadWholeFile(file);
        log_->Info(text);
        factory->GetSqlExecutor()->Execute(text);
    } catch (const std::exception& e) {
        log_->Error("exception: " + std::string(e.what()));
        Fail();
    }
    log_->Info("end execute sql.");
}

// --- TConvertSessionCmdHandler

bool TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
    // A stop that came before this session began skips it without loading anything.
    TStopSignals* signals = TStopSignals::Current();
    if (signals && signals->StopRequested()) return false;
    // While the session loads, a stop cancels the catalogue statement a
    // connection runs at once; once the executor runs, a stop stops it (a run
    // whose rows flow ends at its next row) and cancels the statements only
    // when the run is still going a moment later (a server that sends
    // nothing). Either way a connection whose wait the cancel did not end is
    // broken after that.
    const std::vector<TDBObjectFactory*> sides = logons_;
    auto cancelAll = [sides] {
        for (TDBObjectFactory* side : sides)
            if (side && side->GetConnection()) side->GetConnection()->Cancel();
    };
    // Clears all three actions on every exit, including an exception from CreateSession or the
    // executor, so no action outlives this call.
    struct TActions {
        TStopSignals* signals;
        ~TActions() {
            if (!signals) return;
            signals->SetStopAction(nullptr);
            signals->SetCancelAction(nullptr);
            signals->SetAbortAction(nullptr);
        }
    } actions{signals};
    if (signals) {
        // Only while the session loads: stop cancels the running statements and abort breaks the
        // connections.
        signals->SetStopAction(cancelAll);
        signals->SetAbortAction([sides] {
            for (TDBObjectFactory* side : sides)
                if (side && side->GetConnection()) side->GetConnection()->Abort();
        });
    }
    std::unique_ptr<TConvertSession> session;
    try {
        session = factory_->CreateSession(sessionFile);
    } catch (const std::exception& e) {
        // A load failure while a stop is requested is reported as "stopped", its own message going
        // to the debug log; any other failure is rethrown to the caller's catch.
        if (!signals || !signals->StopRequested()) throw;
        TLog::GetLogger()->Debug(std::string("Stopped while loading the session: ") + e.what());
        throw EKalverinError("stopped");
    }
    // Each override applies only when it was set on the handler; otherwise the loaded session's
    // values stand.
    if (strict_) session->DestSet().SetStrict(*strict_);
    if (verify_) session->Misc().Verify = *verify_;
    if (!watermarkFile_.empty()) session->WatermarkFile = watermarkFile_;
    std::unique_ptr<TConvertOutputer> outputer;
    // On a terminal the terminal outputer is used with the log file name; otherwise the factory
    // picks the outputer for this session file.
    if (terminal_) {
        outputer = std::make_unique<TTerminalConvertOutputer>();
        outputer->SetFileName(logFile);
    } else {
        outputer = factory_->CreateOutputer(sessionFile, logFile);
    }
    auto executor = factory_->CreateExecutor(sessionFile);
    executor->Jobs = jobs_;
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    executor->VerifyOnly = verifyOnly_;
    // Each logged-on side gets a check the executor can call to make sure its connection is still
    // up.
    for (TDBObjectFactory* side : logons_) {
        if (!side) continue;
        executor->ConnectionChecks.push_back([side] { return side->GetDBLogon()->EnsureConnected(); });
    }
    if (signals) {
        // These replace the load-time actions: now a stop stops the executor, and cancel also
        // cancels its statements before those of the connections.
        signals->SetStopAction([e = executor.get()] { e->Stop(); });
        signals->SetCancelAction([e = executor.get(), cancelAll] {
            e->CancelStatements();
            cancelAll();
        });
        signals->SetAbortAction([e = executor.get(), sides] {
            for (TDBObjectFactory* side : sides)
                if (side && side->GetConnection()) side->GetConnection()->Abort();
            e->AbortWorkers();
        });
        // A stop that arrived between loading and here would otherwise be missed, since it came
        // before these actions were set.
        if (signals->StopRequested()) executor->Stop();
    }
    const bool ran = executor->Execute();
    // Cleared right after Execute, because the executor is destroyed below while TActions clears
    // only at return, and an action must never reach a destroyed executor.
    if (signals) {
        signals->SetStopAction(nullptr);
        signals->SetCancelAction(nullptr);
        signals->SetAbortAction(nullptr);
    }
    // Success needs both a completed Execute and every item succeeded.
    const bool ok = ran && executor->AllSucceeded();
    // The executor holds raw pointers to the outputer and the session, so it is destroyed before
    // them.
    executor.reset();
    outputer.reset();
    session.reset();
    return ok;
}

}  // namespace kalverin
