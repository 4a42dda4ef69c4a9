#pragma once
// The run page's progress bar, labels and memo as the conversion's worker
// sees them. The worker's calls only note the newest values (and the new
// memo lines) under a mutex; the page draws what changed from a timer on
// the main thread. However fast rows flow, the window thus shows the run
// as it is a moment ago and its event queue stays short.

#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

#include "engine/ProgressConvertOutputer.h"
#include "engine/ProgressMonitor.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace kalverin {

class TSampledProgressDisplay : public TProgressDisplay {
public:
    TSampledProgressDisplay(QProgressBar* bar, QLabel* status, QLabel* percent, QLabel* error);

    // Any thread.
    void SetBarMaximum(long long maximum) override;
    void SetBarPosition(long long position) override;
    void SetStatusText(const std::string& text) override;
    void SetPercentText(const std::string& text) override;
    void SetErrorText(const std::string& text) override;

    // Main thread: shows the values noted since the last call.
    void Draw();

private:
    struct TPending {
        std::optional<long long> maximum, position;
        std::optional<QString> status, percent, error;
    };
    static void SetLabel(QLabel* label, const QString& text);

    QProgressBar* bar_;
    QLabel* status_;
    QLabel* percent_;
    QLabel* error_;
    std::mutex mutex_;
    TPending pending_;
};

class TSampledLogBox : public TLogBox {
public:
    explicit TSampledLogBox(QPlainTextEdit* memo) : memo_(memo) {}

    // Any thread.
    void Clear() override;
    void AddLine(const std::string& line) override;

    // Main thread: empties the memo when asked and appends the new lines.
    void Draw();

private:
    QPlainTextEdit* memo_;
    std::mutex mutex_;
    bool clear_ = false;
    QStringList lines_;
};

}  // namespace kalverin
