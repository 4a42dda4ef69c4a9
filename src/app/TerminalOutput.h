#pragma once
// What a command-line run shows on a terminal: the lines of the run's log
// (TTerminalLogAppender, attached to the command-line logger) and the
// session's lines with a progress line per running item that is redrawn at
// most ten times a second (TTerminalConvertOutputer). Both write standard error under
// one lock, so a stop from the signal thread never tears a line.

#include <string>
#include <utility>
#include <vector>

#include "engine/Outputer.h"
#include "log/Log.h"

namespace kalverin {

// Whether standard error is a terminal.
bool StderrIsTerminal();

class TTerminalLogAppender : public TLogAppender {
public:
    void Append(const std::string& line) override;
};

class TTerminalConvertOutputer : public TLogConvertOutputer {
public:
    void Output(const std::string& text) override;
    void OnStart() override;
    void OnProgress() override;
    void OnEnd() override;
    void ItemProgress(const std::string& tag, long long rows, long long total, double startTime) override;
    void ItemDone(const std::string& tag) override;

    // "N rows, R rows/s" and ", P%" when the total is known.
    static std::string ProgressText(long long rows, long long total, double elapsedMs);

private:
    void DrawRunning();

    double lastDraw_ = 0;
    // The items running side by side: tag and progress text, in start order.
    std::vector<std::pair<std::string, std::string>> running_;
    bool lineShown_ = false;
};

}  // namespace kalverin
