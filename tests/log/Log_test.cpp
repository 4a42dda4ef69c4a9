/*
 * Checks the logging layer through its public calls: a TLogger hands each message, prefixed with
 * its bracketed level and a tab, to every attached appender whose Level admits it, and TLog looks
 * loggers up by name. The file appender stamps each line, ends it with CRLF, and may be shared by
 * several loggers and threads. The memory appender keeps a stamped text that can be capped. Tests
 * that attach to the global logger detach again before they end, because that logger outlives each
 * test.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "log/Log.h"

using namespace kalverin;
using kalverin::test::ReadFile;
using kalverin::test::TempDir;

namespace {
// Records what reaches it, to check filtering.
class TRecordingAppender : public TLogAppender {
public:
    // Gets the line after the logger's level filter and prefix have been applied, with no time
    // stamp, as the expectations below show.
    void Append(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};
}  // namespace

// Only errorsOnly is set to Error, so debug and info are dropped for it alone. everything keeps
// its default Level, which the last expectation shows lets debug through. Both keep the messages
// in the order they were logged.
TEST(Logger, FiltersByAppenderLevelAndPrefixesTheLevel) {
    TLogger logger;
    auto errorsOnly = std::make_shared<TRecordingAppender>();
    errorsOnly->Level = TLogLevel::Error;
    auto everything = std::make_shared<TRecordingAppender>();
    logger.AddAppender(errorsOnly);
    logger.AddAppender(everything);
    logger.Debug("d");
    logger.Info("i");
    logger.Error("e");
    EXPECT_EQ(errorsOnly->lines, (std::vector<std::string>{"[error]\te"}));
    EXPECT_EQ(everything->lines, (std::vector<std::string>{"[debug]\td", "[info]\ti", "[error]\te"}));
}

// Names are compared without regard to case, and the call without a name returns the same logger
// as "global".
TEST(Logger, RegistryIgnoresCaseAndDefaultsToGlobal) {
    EXPECT_EQ(TLog::GetLogger("CMDLINE"), TLog::GetLogger("cmdline"));
    EXPECT_EQ(TLog::GetLogger(), TLog::GetLogger("global"));
    EXPECT_NE(TLog::GetLogger(), TLog::GetLogger("cmdline"));
}

// One appender attached to two loggers writes the lines of both into one file. At level Info the
// debug line is dropped, which the count of two checks. The pattern is a bracketed stamp with
// milliseconds after a colon, a space, the bracketed level, a tab and the text, ended by CRLF.
TEST(FileLogAppender, StampsEachLineAndSharesAcrossLoggers) {
    TempDir dir;
    auto file = std::make_shared<TFileLogAppender>(dir.File("run.log"));
    file->Level = TLogLevel::Info;
    TLogger a, b;
    a.AddAppender(file);
    b.AddAppender(file);
    a.Info("start execute sql.");
    b.Error("failed");
    a.Debug("hidden");
    const std::string content = ReadFile(dir.File("run.log"));
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[(info|error)\]\t[^\r\n]*\r\n)");
    const auto lines = SplitLines(content);
    ASSERT_EQ(lines.size(), 2u);
    // SplitLines takes off the line end, so it is put back before the whole-line match.
    EXPECT_TRUE(std::regex_match(lines[0] + "\r\n", line)) << lines[0];
    EXPECT_NE(lines[0].find("] [info]\tstart execute sql."), std::string::npos);
    EXPECT_NE(lines[1].find("] [error]\tfailed"), std::string::npos);
}

// Construction does not fail for either name. An empty name makes Append do nothing, while a
// folder that does not exist makes Append throw.
TEST(FileLogAppender, EmptyNameWritesNothingAndMissingFolderFails) {
    TFileLogAppender empty("");
    EXPECT_NO_THROW(empty.Append("x"));
    TFileLogAppender bad("/nonexistent-folder/x/log.txt");
    EXPECT_THROW(bad.Append("x"), std::exception);
}

// Four threads write 50 lines each, so 200 lines are expected. Each thread's text is 200 copies of
// its own letter, so a mixed line would hold two letters or change the line count.
TEST(FileLogAppender, ConcurrentLinesNeverInterleave) {
    TempDir dir;
    auto file = std::make_shared<TFileLogAppender>(dir.File("c.log"));
    TLogger logger;
    logger.AddAppender(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) logger.Info(std::string(200, static_cast<char>('a' + t)));
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = SplitLines(ReadFile(dir.File("c.log")));
    ASSERT_EQ(lines.size(), 200u);
    for (const auto& l : lines) {
        // The text starts after the first tab, which follows the level prefix.
        const std::string body = l.substr(l.find('\t') + 1);
        EXPECT_EQ(body, std::string(200, body[0]));
    }
}

// A hundred lines overflow a 1024-character cap. The kept text is exactly 1024 characters counted
// as UTF-8 characters. It begins with six dots marking the cut and still ends with the newest line
// and its CRLF.
TEST(MemoryLogAppender, KeepsExactlyMaxSizeCharactersAfterTheCut) {
    TMemoryLogAppender memory;
    memory.MaxSize = 1024;
    for (int i = 0; i < 100; ++i) memory.Append("[error]\tline number " + std::to_string(i));
    const std::string text = memory.GetText();
    EXPECT_EQ(Utf8Length(text), 1024u);
    EXPECT_EQ(text.substr(0, 6), "......");
    EXPECT_NE(text.find("line number 99\r\n"), std::string::npos);
    // Clear empties the buffer, so Empty is true and GetText gives an empty string.
    memory.Clear();
    EXPECT_TRUE(memory.Empty());
    EXPECT_EQ(memory.GetText(), "");
}

// Without a cap the line is kept whole, behind a stamp with milliseconds and a tab. Unlike the
// file appender's stamp, this one has no brackets.
TEST(MemoryLogAppender, UnboundedKeepsStampedLines) {
    TMemoryLogAppender memory;
    memory.Append("[info]\thello");
    EXPECT_TRUE(
        std::regex_match(memory.GetText(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\t\[info\]\thello\r\n)")));
}

// A removed appender keeps what it already got but receives none of the later lines.
TEST(Logger, DetachedAppenderReceivesNothingMore) {
    TLogger logger;
    auto memory = std::make_shared<TMemoryLogAppender>();
    logger.AddAppender(memory);
    logger.Error("one");
    logger.RemoveAppender(memory);
    logger.Error("two");
    EXPECT_EQ(SplitLines(memory->GetText()).size(), 1u);
}

// Clean-up paths log what they give up; the log itself failing must not
// escape from them (they run in destructors and noexcept functions).
TEST(Logger, CaughtExceptionIsLoggedWithItsCauseAndNeverRaises) {
    // Throws on every line, so each LogCaughtException call below must swallow one appender's
    // failure while the recording appender still gets the line.
    class TFailingAppender : public TLogAppender {
    public:
        void Append(const std::string&) override { throw std::runtime_error("disk full"); }
    };
    auto recording = std::make_shared<TRecordingAppender>();
    auto failing = std::make_shared<TFailingAppender>();
    TLogger& global = *TLog::GetLogger();
    global.AddAppender(recording);
    global.AddAppender(failing);
    try {
        throw EKalverinError("Cannot write file \"T.DBF\"");
    } catch (...) {
        LogCaughtException(TLogLevel::Warn, "The rollback failed");
    }
    try {
        throw 42;
    } catch (...) {
        LogCaughtException(TLogLevel::Debug, "Closing failed");
    }
    LogCaughtException(TLogLevel::Debug, "Outside a handler");
    // Removed again so the global logger, which outlives this test, no longer holds either
    // appender.
    global.RemoveAppender(failing);
    global.RemoveAppender(recording);
    // The message of an EKalverinError follows the context after a colon. A thrown value that is
    // not an exception and a call with no exception in flight both give "an unknown error". The
    // debug lines arrive because the recording appender keeps its default Level.
    EXPECT_EQ(recording->lines, (std::vector<std::string>{
                                    "[warn]\tThe rollback failed: Cannot write file \"T.DBF\"",
                                    "[debug]\tClosing failed: an unknown error",
                                    "[debug]\tOutside a handler: an unknown error",
                                }));
}
