#pragma once
// TProgressConvertOutputer: the window's outputer. Lines go to the log box
// and the session log file; the row loop's events move a progress monitor.
// The desktop binds a log box and a display; used on one thread. The log
// box shows at most the first 1000 failures of an item (the file has all).

#include <string>
#include <utility>
#include <vector>

#include "engine/Outputer.h"
#include "engine/ProgressMonitor.h"

namespace kalverin {

// The multi-line text control that shows the run's lines.
class TLogBox {
public:
    virtual ~TLogBox() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const std::string& line) = 0;
};

class TProgressConvertOutputer : public TConvertOutputer {
public:
    // Keeps both (not owned) and binds the monitor to the display.
    void BindControls(TProgressDisplay* display, TLogBox* logBox);
    TGUIProgressMonitor& Monitor() { return monitor_; }

    void Clear() override;
    void Output(const std::string& text) override;
    void OnError() override;
    void OnMessage() override {}
    void OnStart() override;
    void OnEnd() override;
    void OnProgress() override;
    // Items running side by side: the status line names each with its rows
    // ("[#1 Orders] 1200 / 5000 records    [#2 Lines] 800 records").
    void ItemProgress(const std::string& tag, long long rows, long long total, double startTime) override;
    void ItemDone(const std::string& tag) override;

private:
    void ShowRunning();

    TGUIProgressMonitor monitor_;
    // Tag and progress text of each item running side by side, in start order.
    std::vector<std::pair<std::string, std::string>> running_;
    TLogBox* logBox_ = nullptr;
    long long failuresShown_ = 0;
};

}  // namespace kalverin
