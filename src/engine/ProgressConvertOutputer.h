#pragma once
// TProgressConvertOutputer: the window's outputer. Lines go to the log box
// and the session log file; the row loop's events move a progress monitor.
// The desktop binds a log box and a display; used on one thread. The log
// box shows at most the first 1000 failures of an item (the file has all).

#include <string>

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

private:
    TGUIProgressMonitor monitor_;
    TLogBox* logBox_ = nullptr;
    long long failuresShown_ = 0;
};

}  // namespace kalverin
