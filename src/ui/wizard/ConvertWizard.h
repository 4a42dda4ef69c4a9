#pragma once
// TConvertWizard: one conversion session being built page by page, without
// any window. It makes the session of its kind through the published session
// object factory, the controllers of the kind's pages over the session's
// models, the page list (each page's dialog class asked from the factory by
// item type and dialog kind) and the steps of the step panel, and carries
// out the page transitions: leaving a page checks it (EWizardCheck) and
// stores or prepares what the next page shows. It owns the session and the
// controllers. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "session/ConvertTypeOptions.h"
#include "ui/wizard/WizardControllers.h"

namespace kalverin {

class TConvertSession;

enum class TWizardPage { Source, SourceSet, Dest, DestSet, ItemMap, Summary, Convert };

struct TWizardStep {
    std::string Name;         // the page's caption
    std::string Description;  // shown in the step panel
};

class TConvertWizard {
public:
    explicit TConvertWizard(const std::string& convertType);
    ~TConvertWizard();

    TConvertSession& Session() { return *session_; }
    const TConvertTypeOptions& ConvertType() const;
    const std::vector<TWizardPage>& Pages() const { return pages_; }
    const std::vector<TWizardStep>& Steps() const { return steps_; }
    // The dialog class of page i ("TOpenTableDlg", ...).
    const std::string& DialogClass(size_t i) const { return dialogClasses_[i]; }
    size_t IndexOf(TWizardPage page) const;

    // The controllers of this kind; the ones a kind lacks are null.
    TTableSourceController* TableSource() const { return tableSource_.get(); }
    TQuerySourceController* QuerySource() const { return querySource_.get(); }
    TSourceSetController* SourceSet() const { return sourceSet_.get(); }
    TTableDestController* Dest() const { return dest_.get(); }
    TDestSetController* DestSet() const { return destSet_.get(); }
    TItemMapController* ItemMap() const { return itemMap_.get(); }
    TSummaryController& Summary() const { return *summary_; }
    // In order: source set, destination set, item map, rows and misc.
    std::vector<TDataConvertController*> Controllers() const;

    // Fills the first page's lists.
    void Start();
    // Checks page i and prepares page i + 1; raises EWizardCheck or a
    // catalogue error and then stays on page i.
    void Leave(size_t page);
    // Stores every controller into the models.
    void SaveAll();
    // Checks every controller, then stores them.
    void ValidateAndSaveAll();
    // Loads a session file into the session and every controller (the
    // wizard then shows the summary page). Raises when the file's kind is
    // not the wizard's or a controller cannot show it.
    void LoadFile(const std::string& file);
    // Refreshes the item map after a run (created tables show their names).
    void AfterRun();

private:
    void BuildPages();
    void EnterSummary();
    std::unique_ptr<TConvertSession> session_;
    std::vector<TWizardPage> pages_;
    std::vector<TWizardStep> steps_;
    std::vector<std::string> dialogClasses_;
    std::unique_ptr<TTableSourceController> tableSource_;
    std::unique_ptr<TQuerySourceController> querySource_;
    std::unique_ptr<TSourceSetController> sourceSet_;
    std::unique_ptr<TTableDestController> dest_;
    std::unique_ptr<TDestSetController> destSet_;
    std::unique_ptr<TItemMapController> itemMap_;
    std::unique_ptr<TSummaryController> summary_;
};

}  // namespace kalverin
