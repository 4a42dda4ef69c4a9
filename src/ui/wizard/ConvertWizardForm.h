#pragma once
// The conversion wizard's window: a step panel on the left, the work area
// of the current page (one page at a time), and the buttons "Back", "Next"
// and "Cancel", or on the run page "Back", "Stop", "Close", "Save Session"
// and "View". The window's caption is the current step's name. It owns the
// wizard (session and controllers), the pages and what it publishes for
// them (TWizardEnvironment). While a run is going it cannot be closed: the
// user is asked to stop the run first and the window closes once the run
// has ended. Main thread only.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/wizard/ConvertWizard.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace kalverin {

class TDBObjectFactory;
class TLogonBatchFileCreator;
class TRunPage;
class TUIPackage;
class TWizardEnvironment;
class TWizardPageWidget;

// What the user answered the save dialog.
enum class TSaveChoice { Cancel, Save, SaveAndMakeBatchFile };
// Asks for the file a session is saved to: window caption, filter, and the
// proposed file (the answer goes there).
using TSaveSessionDialog = std::function<TSaveChoice(QWidget* parent, const std::string& caption,
                                                     const std::string& filter, std::string& file)>;
// Replaces the save dialog (tests answer it); an empty one restores the file dialog.
TSaveSessionDialog SetSaveSessionDialog(TSaveSessionDialog dialog);
// Where the save dialog opens for the proposed `file`: the sessions folder
// of the per-user documents folder unless the file names another folder.
std::string SaveDialogStart(const std::string& file);

class TConvertWizardForm : public QDialog {
    Q_OBJECT
public:
    TConvertWizardForm(TDBObjectFactory& source, TDBObjectFactory& dest, const std::string& convertType,
                       QWidget* parent = nullptr);
    ~TConvertWizardForm() override;

    TConvertWizard& Wizard() { return *wizard_; }
    // Fills the first page and shows it.
    void Start();
    // Loads a session file and shows its summary page; false (the error
    // shown) when the file cannot be opened.
    bool OpenSessionFile(const std::string& file);

    size_t CurrentPage() const { return current_; }
    TWizardPage CurrentKind() const { return wizard_->Pages()[current_]; }
    TWizardPageWidget* PageWidget(TWizardPage page) const;
    TRunPage* RunPage() const { return runPage_; }
    // The packages bound to the pages, in page order.
    const std::vector<std::unique_ptr<TUIPackage>>& Packages() const { return packages_; }
    QPushButton* ButtonNamed(const char* name) const;

    // The buttons' commands.
    void Next();
    void Back();
    void StopRun();
    // "Save Session": checks and stores every page, then the save dialog.
    bool SaveSession();
    // "Close" of the run page: offers to save a changed session, then closes.
    void CloseWizard();
    // The item map's "View Data" window on a source table of the chosen schema.
    void ViewSourceData(const std::string& table);
    // "View": the destination table's data; for many tables into many, the
    // destination of the item selected on the run page.
    void ViewDestination();
    // The text beside the buttons ("Session saved to ...").
    QString StatusText() const;
    // The batch-file creator that "Save && Make Batch File" opens (the
    // application's; not owned). Without one the wizard makes one over its
    // two logons.
    void SetBatchFileCreator(TLogonBatchFileCreator* creator) { batchCreator_ = creator; }

    // Asked to show a table's data (count: its row count) on one side.
    std::function<void(bool source, const std::string& schema, const std::string& table, bool count)> OnShowTable;
    // Asked to open a query in a source SQL window.
    std::function<void(const std::string& sql)> OnRunQuery;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    // Makes each page's packages by the class names the session object
    // factory registers and binds them; raises when a page lacks a control.
    void BindPackages();
    void ShowPage(size_t index);
    void RunSession();
    void RunFinished();
    void ShowButtonsFor(TWizardPage page);
    bool SaveWithDialog();
    // The destination table of the run page's selected item (many into many).
    std::string SelectedDestTable() const;
    void SetStatusText(const std::string& text);
    // The "Create Batch File" dialog for a saved session file.
    void MakeBatchFile(const std::string& sessionFile);
    // Runs a step of the wizard; a refusal is shown and focuses its control.
    bool Try(const std::function<void()>& step);

    std::unique_ptr<TWizardEnvironment> environment_;
    std::unique_ptr<TConvertWizard> wizard_;
    QListWidget* steps_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<QWidget*> pages_;
    std::vector<std::unique_ptr<TUIPackage>> packages_;
    TRunPage* runPage_ = nullptr;
    size_t current_ = 0;
    bool closeAfterRun_ = false;
    TLogonBatchFileCreator* batchCreator_ = nullptr;
};

}  // namespace kalverin
