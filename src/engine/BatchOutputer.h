#pragma once
// Batch outputers receive one report per item of a session with several
// items. TGridBatchOutputer fills a grid of items (one row per item) through
// TItemGrid; TProgressBatchOutputer moves a progress monitor once per item.
// The desktop binds the widgets; used on one thread.

#include <string>
#include <vector>

#include "engine/ProgressMonitor.h"

namespace kalverin {

class TBatchOutputer {
public:
    virtual ~TBatchOutputer() = default;
    // What a session run shows of its items as they go.
    virtual void SelectItem(const std::string& name) = 0;
    virtual void SetStatus(const std::string& result) = 0;
    virtual void SetCount(long long n) = 0;
    virtual void SetDestination(const std::string& name) = 0;
    virtual void Reset() = 0;
    virtual void SetItemCount(long long n) = 0;
    virtual void SetTotalRecords(long long n) = 0;
    virtual void ShowError(const std::string& text) = 0;
};

// The item grid as the batch outputer sees it.
class TItemGrid {
public:
    enum class TDestColumnKind { None, Text, List };
    virtual ~TItemGrid() = default;
    virtual int RowCount() const = 0;
    virtual std::string Name(int row) const = 0;
    virtual void SetStatus(int row, const std::string& text) = 0;
    virtual void SetCount(int row, const std::string& text) = 0;
    virtual TDestColumnKind DestColumnKind() const = 0;
    // Sets the destination cell; a list column adds the name to its choices when missing.
    virtual void SetDestination(int row, const std::string& name) = 0;
};

// The colour of a status cell: "Failed" red, "Partly" purple, "Success" green, others olive.
enum class TStatusColour { Red, Purple, Green, Olive };
TStatusColour StatusColour(const std::string& result);

class TGridBatchOutputer : public TBatchOutputer {
public:
    explicit TGridBatchOutputer(TItemGrid* grid) : grid_(grid) {}
    // The first row named exactly `name`, else the first named so without regard to case; else unchanged.
    void SelectItem(const std::string& name) override;
    void SetStatus(const std::string& result) override;
    void SetCount(long long n) override;
    void SetDestination(const std::string& name) override;
    void Reset() override;
    void SetItemCount(long long) override {}
    void SetTotalRecords(long long) override {}
    void ShowError(const std::string&) override {}
    int CurrentRow() const { return row_; }

private:
    TItemGrid* grid_;
    int row_ = -1;
};

class TProgressBatchOutputer : public TBatchOutputer {
public:
    // Binds the monitor; its Unit becomes `unit` ("tables") and its Interval 1.
    void BindControls(TProgressDisplay* display, const std::string& unit);
    TGUIProgressMonitor& Monitor() { return monitor_; }

    void SelectItem(const std::string& name) override;
    void SetStatus(const std::string& result) override;
    void SetCount(long long n) override;
    void SetDestination(const std::string& name) override;
    void Reset() override;
    void SetItemCount(long long n) override;
    void SetTotalRecords(long long n) override;
    void ShowError(const std::string& text) override;

private:
    void Update();

    TGUIProgressMonitor monitor_;
    std::string currentName_;
    std::string currentDest_;
    long long done_ = 0;
    long long currentCount_ = 0;
    long long total_ = 0;
};

}  // namespace kalverin
