/*
 * Writes the run's log lines and progress text to standard error and keeps count of the progress
 * lines that stand at the end of the screen, so that each full line first erases them and then
 * prints below nothing stale. The session's overall progress is one line redrawn in place
 * (OnProgress), while parallel items get one line each, kept in running_ and redrawn together
 * (DrawRunning). Every write goes through one mutex, and OnEnd wipes the progress before the base
 * class finishes.
 */
#include "app/TerminalOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/ConvertStatus.h"

namespace kalverin {

namespace {

// Guards both the writes to stderr and progressLines, which must change together.
std::mutex stderrLock;
// Progress lines standing at the end of the screen, the cursor on the last.
int progressLines = 0;

// Wipes the progress lines that stand there.
void WipeLocked() {
    // One line: carriage return and erase to end of line.
    if (progressLines == 1) std::fputs("\r\033[K", stderr);
    // The cursor sits on the last line, so it moves up lines-1 and erases to the end of the
    // screen; with 3 lines it writes "\r\033[2A\033[J".
    if (progressLines > 1) std::fprintf(stderr, "\r\033[%dA\033[J", progressLines - 1);
    progressLines = 0;
}

// Writes a whole line, first wiping the progress lines that stand there.
void WriteLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(stderrLock);
    WipeLocked();
    std::fputs(text.c_str(), stderr);
    // A trailing newline is added so the next progress draw starts on a fresh line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void DrawProgress(const std::string& text) {
    std::lock_guard<std::mutex> lock(stderrLock);
    // A single line is overwritten by the "\r\033[K" below; only several lines need wiping first.
    if (progressLines > 1) WipeLocked();
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    std::fflush(stderr);
    progressLines = 1;
}

// One line per running item.
void DrawProgressLines(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(stderrLock);
    WipeLocked();
    for (size_t i = 0; i < lines.size(); ++i) {
        // No newline after the last line, so the cursor stays on it as progressLines assumes.
        if (i) std::fputc('\n', stderr);
        std::fputs(lines[i].c_str(), stderr);
    }
    std::fflush(stderr);
    progressLines = static_cast<int>(lines.size());
}

void WipeProgress() {
    std::lock_guard<std::mutex> lock(stderrLock);
    WipeLocked();
    std::fflush(stderr);
}

}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void TTerminalLogAppender::Append(const std::string& line) { WriteLine(line); }

std::string TTerminalConvertOutputer::ProgressText(long long rows, long long total, double elapsedMs) {
    const double seconds = elapsedMs / 1000.0;
    // Whole rows per second; 5000 rows in 2500 ms gives 2000, and zero elapsed time gives 0.
    const long long rate = seconds > 0 ? static_cast<long long>(rows / seconds) : 0;
    std::string text = std::to_string(rows) + " rows, " + std::to_string(rate) + " rows/s";
    // Integer percent: 250 of 1000 rows gives 25%.
    if (total > 0) text += ", " + std::to_string(rows * 100 / total) + "%";
    return text;
}

void TTerminalConvertOutputer::Output(const std::string& text) {
    // The log gets the line before the terminal shows it.
    TLogConvertOutputer::Output(text);
    WriteLine(text);
}

void TTerminalConvertOutputer::OnStart() {
    TLogConvertOutputer::OnStart();
    // Resets the redraw throttle for the new run.
    lastDraw_ = 0;
}

void TTerminalConvertOutputer::OnProgress() {
    const double now = NowMilliseconds();
    if (now - lastDraw_ < 100) return;  // at most ten redraws a second
    lastDraw_ = now;
    DrawProgress(ProgressText(status_->ConvertedRows, status_->TotalRows, now - status_->StartTime));
}

void TTerminalConvertOutputer::ItemProgress(const std::string& tag, long long rows, long long total, double startTime) {
    const double now = NowMilliseconds();
    const std::string text = tag + ProgressText(rows, total, now - startTime);
    // The text is stored even when the draw is skipped, so the next draw shows the latest count.
    auto at = std::find_if(running_.begin(), running_.end(), [&](const auto& item) { return item.first == tag; });
    if (at == running_.end()) running_.emplace_back(tag, text);
    else at->second = text;
    if (now - lastDraw_ < 100) return;  // at most ten redraws a second
    lastDraw_ = now;
    DrawRunning();
}

void TTerminalConvertOutputer::ItemDone(const std::string& tag) {
    // Not throttled: a finished item's line disappears at once, and an empty list wipes the screen
    // area.
    std::erase_if(running_, [&](const auto& item) { return item.first == tag; });
    DrawRunning();
}

void TTerminalConvertOutputer::DrawRunning() {
    std::vector<std::string> lines;
    for (const auto& [tag, text] : running_) lines.push_back(text);
    if (lines.empty()) WipeProgress();
    else DrawProgressLines(lines);
}

void TTerminalConvertOutputer::OnEnd() {
    // Wiping first means anything printed after the run starts on a clean line.
    WipeProgress();
    TLogConvertOutputer::OnEnd();
}

}  // namespace kalverin
