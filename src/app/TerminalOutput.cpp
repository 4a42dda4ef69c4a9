#include "app/TerminalOutput.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "engine/ConvertStatus.h"

namespace kalverin {

namespace {

std::mutex stderrLock;
bool progressOnScreen = false;

// Writes a whole line, first wiping a progress line that stands there.
void WriteLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(stderrLock);
    if (progressOnScreen) std::fputs("\r\033[K", stderr);
    progressOnScreen = false;
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void DrawProgress(const std::string& text) {
    std::lock_guard<std::mutex> lock(stderrLock);
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    std::fflush(stderr);
    progressOnScreen = true;
}

void WipeProgress() {
    std::lock_guard<std::mutex> lock(stderrLock);
    if (progressOnScreen) std::fputs("\r\033[K", stderr);
    progressOnScreen = false;
    std::fflush(stderr);
}

}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void TTerminalLogAppender::Append(const std::string& line) { WriteLine(line); }

std::string TTerminalConvertOutputer::ProgressText(long long rows, long long total, double elapsedMs) {
    const double seconds = elapsedMs / 1000.0;
    const long long rate = seconds > 0 ? static_cast<long long>(rows / seconds) : 0;
    std::string text = std::to_string(rows) + " rows, " + std::to_string(rate) + " rows/s";
    if (total > 0) text += ", " + std::to_string(rows * 100 / total) + "%";
    return text;
}

void TTerminalConvertOutputer::Output(const std::string& text) {
    TLogConvertOutputer::Output(text);
    WriteLine(text);
}

void TTerminalConvertOutputer::OnStart() {
    TLogConvertOutputer::OnStart();
    lastDraw_ = 0;
}

void TTerminalConvertOutputer::OnProgress() {
    const double now = NowMilliseconds();
    if (now - lastDraw_ < 100) return;  // at most ten redraws a second
    lastDraw_ = now;
    DrawProgress(ProgressText(status_->ConvertedRows, status_->TotalRows, now - status_->StartTime));
}

void TTerminalConvertOutputer::OnEnd() {
    WipeProgress();
    TLogConvertOutputer::OnEnd();
}

}  // namespace kalverin
