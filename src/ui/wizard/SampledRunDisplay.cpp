/*
 * Lets the worker thread report progress and log lines without touching widgets. Each setter only
 * stores the newest value, or appends a line, under the object's mutex. Draw on the main thread
 * takes everything noted so far, resets the pending state and applies only what changed. A later
 * value replaces an earlier one that was never drawn.
 */
#include "ui/wizard/SampledRunDisplay.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace kalverin {

namespace {

// QProgressBar takes int, so 3,000,000,000 is shown as 2,147,483,647; values at or below that pass
// unchanged.
int BarValue(long long value) { return static_cast<int>(std::min<long long>(value, INT32_MAX)); }

}  // namespace

TSampledProgressDisplay::TSampledProgressDisplay(QProgressBar* bar, QLabel* status, QLabel* percent, QLabel* error)
    : bar_(bar), status_(status), percent_(percent), error_(error) {}

void TSampledProgressDisplay::SetBarMaximum(long long maximum) {
    std::lock_guard lock(mutex_);
    pending_.maximum = maximum;
}

void TSampledProgressDisplay::SetBarPosition(long long position) {
    std::lock_guard lock(mutex_);
    pending_.position = position;
}

void TSampledProgressDisplay::SetStatusText(const std::string& text) {
    // The conversion is done before locking, so the mutex is held only for the move.
    QString shown = QString::fromStdString(text);
    std::lock_guard lock(mutex_);
    pending_.status = std::move(shown);
}

void TSampledProgressDisplay::SetPercentText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    std::lock_guard lock(mutex_);
    pending_.percent = std::move(shown);
}

void TSampledProgressDisplay::SetErrorText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    std::lock_guard lock(mutex_);
    pending_.error = std::move(shown);
}

void TSampledProgressDisplay::SetLabel(QLabel* label, const QString& text) {
    label->setText(text);
    label->setToolTip(text);
}

void TSampledProgressDisplay::Draw() {
    TPending now;
    {
        std::lock_guard lock(mutex_);
        // exchange takes all noted values and leaves every optional empty, so an unset field keeps
        // the widget as it was.
        now = std::exchange(pending_, {});
    }
    if (now.maximum) bar_->setMaximum(BarValue(*now.maximum));
    if (now.position) bar_->setValue(BarValue(*now.position));
    if (now.status) SetLabel(status_, *now.status);
    if (now.percent) SetLabel(percent_, *now.percent);
    if (now.error) SetLabel(error_, *now.error);
}

void TSampledLogBox::Clear() {
    std::lock_guard lock(mutex_);
    clear_ = true;
    lines_.clear();
}

void TSampledLogBox::AddLine(const std::string& line) {
    QString text = QString::fromStdString(line);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(text));
}

void TSampledLogBox::Draw() {
    bool clear = false;
    QStringList lines;
    {
        std::lock_guard lock(mutex_);
        // The clear is applied before the lines, so lines added after a Clear remain in the memo.
        clear = std::exchange(clear_, false);
        lines.swap(lines_);
    }
    if (clear) memo_->clear();
    if (!lines.isEmpty()) memo_->appendPlainText(lines.join('\n'));
}

}  // namespace kalverin
