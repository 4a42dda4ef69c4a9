#pragma once
// Command-line runs: name=value arguments that log on to the two databases
// and then run one saved session, every session of a workspace file, or one
// SQL script. What the run reports goes to the log file named by `logfile`;
// on a terminal the same lines (and a progress line per item) also appear on
// standard error. Process returns the exit status: 0 when everything
// succeeded, 1 when the logon, a file, a script or an item failed (a partly
// converted item and a stop count as failed), 2 for usage errors (unknown
// argument names, nothing to run). SIGINT and SIGTERM stop the run as the
// Stop button does. Runs on the calling thread; factories are not owned.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OneTableCommand.h"
#include "base/NameValueList.h"

namespace kalverin {

class TDBObjectFactory;
class TDBConvertObjectFactory;
class TConvertSessionObjectFactory;
class TLogger;
class TFileLogAppender;
class TLogAppender;
class TConvertSessionExecutor;

class TCmdLineProcessor {
public:
    explicit TCmdLineProcessor(std::vector<std::string> arguments);
    virtual ~TCmdLineProcessor();

    void SetSessionObjectFactory(TConvertSessionObjectFactory* factory) { sessionFactory_ = factory; }
    // Prepare, then Execute; returns the exit status.
    int Process();

    const TNameValueList& Arguments() const { return arguments_; }
    // The trimmed value of the first argument `name` (any letter case).
    std::string Argument(const std::string& name) const;

protected:
    // Stores the arguments and attaches the log file; false when there is
    // nothing to run (status set).
    virtual bool Prepare();
    virtual bool Execute() { return false; }
    // Names this run understands besides the logon keys.
    virtual std::vector<std::string> ActionNames() const;
    // Marks the run failed (exit status 1) unless it is failed already.
    void Fail() {
        if (status_ == 0) status_ = 1;
    }

    std::vector<std::string> rawArguments_;
    TNameValueList arguments_;
    std::string LogFile;
    TConvertSessionObjectFactory* sessionFactory_ = nullptr;
    TLogger* log_ = nullptr;
    std::shared_ptr<TFileLogAppender> logAppender_;
    std::shared_ptr<TLogAppender> terminalAppender_;
    bool terminal_ = false;
    int status_ = 0;
};

class TDBConvertCmdLineProcessor : public TCmdLineProcessor {
public:
    using TCmdLineProcessor::TCmdLineProcessor;

    void SetSourceDBFactory(TDBObjectFactory* f) { sourceDB_ = f; }
    void SetDestDBFactory(TDBObjectFactory* f) { destDB_ = f; }
    void SetSourceConvertFactory(TDBConvertObjectFactory* f) { sourceConvert_ = f; }
    void SetDestConvertFactory(TDBConvertObjectFactory* f) { destConvert_ = f; }

protected:
    bool Execute() override;
    std::vector<std::string> ActionNames() const override;

private:
    bool Logon();
    void RunWorkspace();
    void RunSession();
    void RunSqlFile(const std::string& file, const std::string& target);
    // Whether the destination folder holds table `table`.
    bool DestTableExists(const std::string& table) const;
    void RunOneTable(TOneTableRequest request);

    std::string WorkspaceFile;
    std::string SessionFile;
    bool strict_ = false;
    bool strictGiven_ = false;
    int jobs_ = 0;        // 0: the session's Jobs
    std::string verify_;  // verify= of the command line: "Count", "Full" or empty
    TDBObjectFactory* sourceDB_ = nullptr;
    TDBObjectFactory* destDB_ = nullptr;
    TDBConvertObjectFactory* sourceConvert_ = nullptr;
    TDBConvertObjectFactory* destConvert_ = nullptr;
};

// Runs one session file with a log outputer; the executor stops on SIGINT or
// SIGTERM. Returns whether every item of the session succeeded.
class TConvertSessionCmdHandler {
public:
    TConvertSessionCmdHandler(TConvertSessionObjectFactory* factory, std::vector<TDBObjectFactory*> logons,
                              bool terminal)
        : factory_(factory), logons_(std::move(logons)), terminal_(terminal) {}
    bool Run(const std::string& sessionFile, const std::string& logFile);
    // Overrides the sessions' Strict setting (strict=yes|no on the command line).
    void SetStrict(bool strict) { strict_ = strict; }
    // Items of a many-to-many session that may run at once (jobs=N); 0 keeps the session's.
    void SetJobs(int jobs) { jobs_ = jobs; }
    // Overrides the sessions' Verify setting (verify=count|full on the command line).
    void SetVerify(const std::string& mode) { verify_ = mode; }
    // Converts nothing; only verifies each item's destination.
    void SetVerifyOnly(bool verifyOnly) { verifyOnly_ = verifyOnly; }
    // Where the sessions remember their watermarks, instead of beside their files.
    void SetWatermarkFile(const std::string& file) { watermarkFile_ = file; }

private:
    TConvertSessionObjectFactory* factory_;
    std::vector<TDBObjectFactory*> logons_;
    bool terminal_;
    std::optional<bool> strict_;
    int jobs_ = 0;
    std::optional<std::string> verify_;
    bool verifyOnly_ = false;
    std::string watermarkFile_;
};

// The text `kalverin --help` prints.
std::string UsageText();

}  // namespace kalverin
