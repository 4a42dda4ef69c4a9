#pragma once
// Named loggers with level-filtered appenders. A logger has no output of its
// own: it hands each line, prefixed with its level, to its appenders. Loggers,
// appenders and the registry are safe to use from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kalverin {

enum class TLogLevel : unsigned char { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

// "[debug]\t", "[info]\t", ...
const char* LogLevelPrefix(TLogLevel level);
// Local time as "yyyy-mm-dd hh:mm:ss:zzz".
std::string LogTimeStamp();

// Base of all appenders: receives formatted lines at or above its level.
class TLogAppender {
public:
    virtual ~TLogAppender() = default;
    virtual void Append(const std::string& line) = 0;
    TLogLevel Level = TLogLevel::Debug;
};

// Appends each line, stamped, to a text file: open, append, close per line,
// under a lock per file name so concurrent lines never interleave.
class TFileLogAppender : public TLogAppender {
public:
    explicit TFileLogAppender(std::string fileName) : FileName(std::move(fileName)) {}
    void Append(const std::string& line) override;
    std::string FileName;
};

// Keeps the lines in memory, optionally cut to the last MaxSize characters.
class TMemoryLogAppender : public TLogAppender {
public:
    void Append(const std::string& line) override;
    // All kept lines, each followed by CR LF.
    std::string GetText() const;
    void Clear();
    bool Empty() const;
    size_t MaxSize = 0;  // in characters; 0 means unbounded

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A named logger. Appenders are shared: a logger keeps an appender alive while
// it is attached, so a line is never written to an appender that is gone.
class TLogger {
public:
    void AddAppender(std::shared_ptr<TLogAppender> appender);
    void RemoveAppender(const std::shared_ptr<TLogAppender>& appender);
    void Log(TLogLevel level, const std::string& text);
    void Debug(const std::string& text) { Log(TLogLevel::Debug, text); }
    void Info(const std::string& text) { Log(TLogLevel::Info, text); }
    void Error(const std::string& text) { Log(TLogLevel::Error, text); }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<TLogAppender>> appenders_;
};

// Names the item a thread converts while it lives: every line a logger
// writes on that thread starts with the tag ("[#2 dbo.Orders] "), so that the
// lines of items running side by side can be told apart in one log.
class TLogItemTag {
public:
    explicit TLogItemTag(std::string tag);
    ~TLogItemTag();
    TLogItemTag(const TLogItemTag&) = delete;
    TLogItemTag& operator=(const TLogItemTag&) = delete;
    // The tag of the calling thread; empty when none is set.
    static const std::string& Current();

private:
    std::string previous_;
};

// The process-wide registry of loggers; names are matched without regard to case.
class TLog {
public:
    static TLogger* GetLogger(const std::string& name = "Global");
};

// Logs "<context>: <message of the exception being handled>" on the Global
// logger at `level`. For catch blocks on clean-up paths that go on after a
// failure, so that the log shows what was given up; never raises, so
// destructors and noexcept functions may call it.
void LogCaughtException(TLogLevel level, std::string_view context) noexcept;

}  // namespace kalverin
