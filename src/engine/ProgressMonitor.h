#pragma once
// Progress monitors: a bar with a percentage, a status text with counts and
// time estimates, and an error text. TGUIProgressMonitor holds the arithmetic
// and draws through a TProgressDisplay that the desktop binds to its widgets
// (tests bind a recording one). TMockProgressMonitor shows nothing. Used on
// one thread.

#include <string>

namespace kalverin {

// The widgets a monitor draws on. Every setter shows its value at once.
class TProgressDisplay {
public:
    virtual ~TProgressDisplay() = default;
    virtual void SetBarMaximum(long long maximum) = 0;
    virtual void SetBarPosition(long long position) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // also as its hint
    virtual void SetPercentText(const std::string& text) = 0;
    virtual void SetErrorText(const std::string& text) = 0;  // also as its hint
};

class TProgressMonitor {
public:
    virtual ~TProgressMonitor() = default;
    // Told by the converter as rows go; `n` counts the rows done so far.
    virtual void SetMax(long long n) = 0;  // -1: unknown
    virtual void StepTo(long long n) = 0;
    virtual void Finish(long long n) = 0;
    virtual void Reset() = 0;
    virtual void ShowError(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

class TMockProgressMonitor : public TProgressMonitor {
public:
    void SetMax(long long) override {}
    void StepTo(long long) override {}
    void Finish(long long) override {}
    void Reset() override {}
    void ShowError(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
};

class TGUIProgressMonitor : public TProgressMonitor {
public:
    // Keeps the display (not owned), sets Unit to "records" and resets.
    void Bind(TProgressDisplay* display);

    void SetMax(long long n) override;
    // Draws only when n is a multiple of Interval, or when the total is
    // unknown and at least a fifth of a second passed since the last drawing.
    void StepTo(long long n) override;
    void Finish(long long n) override;
    void Reset() override;
    void ShowError(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    // SetStatusText(current status + "    " + text).
    void AppendStatus(const std::string& text);

    double StartTick = 0;    // milliseconds
    long long Interval = 1;  // 0 counts as 1
    std::string Unit;
    long long Max() const { return max_; }
    bool Unknown() const { return unknown_; }
    const std::string& StatusText() const { return statusText_; }

private:
    void SetPosition(long long n);

    TProgressDisplay* display_ = nullptr;
    long long max_ = 0;
    long long barMax_ = 0;
    bool unknown_ = false;
    std::string statusText_;
    double lastUnknownDraw_ = -1e18;
};

}  // namespace kalverin
