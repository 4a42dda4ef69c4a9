#pragma once
// The main window of the desktop program: menus, toolbar, the object trees of
// both sides on the left, SQL windows as tabbed children on the right, and
// the logon and logoff flow. It works on the two database object factories it
// is given (not owned). Conversion commands stay disabled until both sides
// are logged on. Main thread only; command errors are shown to the user.

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/wizard/WizardHost.h"

class QAction;
class QMdiArea;
class QTabWidget;

namespace kalverin {

class TDBObjectView;
class TMDIPager;
class TMeridolLogonForm;
class TSqlForm;

class TMainForm : public QMainWindow, public TWizardHost {
    Q_OBJECT
public:
    TMainForm(TDBObjectFactory& source, TDBObjectFactory& dest, QWidget* parent = nullptr);
    ~TMainForm() override;

    // An action by its object name ("actLogon", "actSourceSqlQuery", ...).
    QAction* Action(const std::string& name) const;
    TMeridolLogonForm* LogonDialog() const { return logonDialog_; }
    TDBObjectView* SourceView() const { return sourceView_; }
    TDBObjectView* TargetView() const { return targetView_; }
    QMdiArea* MdiArea() const { return mdi_; }
    TMDIPager* Pager() const { return pager_; }
    QTabWidget* SidePanel() const { return sides_; }
    bool LoggedOn() const { return loggedOn_; }
    TDBObjectFactory& SourceFactory() const override { return source_; }
    TDBObjectFactory& DestFactory() const override { return dest_; }
    // Whether showing the window starts the logon (on by default).
    void SetLogonOnShow(bool on) { logonOnShow_ = on; }

    // "Logon": shows the logon dialog; true when both sides are connected.
    bool Logon();
    // After the dialog closed with both sides connected.
    void LoggedOnBothSides();
    void Logoff();

    // New SQL windows; `source` picks the side.
    TSqlForm* NewSqlWindow(bool source);
    TSqlForm* OpenSqlFile(bool source, const std::string& fileName);
    // "View Table Data" of a side's selected table or view.
    TSqlForm* ViewTableData(bool source);
    std::string DatabaseInformation() const;
    // "Create Table" of a side's object tree; true when a table was created.
    bool CreateTable(bool source);
    // "View Table Struct" of a side's selected table.
    void ViewTableStruct(bool source);
    // The create-table dialog while it is open (for tests and pictures).
    class TCreateTableDlg* OpenCreateTableDialog() const {
        return openCreateTable_;
    }
    TLogonBatchFileCreator& BatchFileCreator() const override { return *batchCreator_; }
    // "Source " or "Target " + the side's provider name: how the side's windows are captioned.
    std::string SidePrefix(bool source) const override;
    QWidget* HostWindow() override { return this; }
    void RefreshObjectTrees() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddAction(QMenu* menu, const char* name, const QString& caption, std::function<void()> slot);
    void BuildMenus();
    void BuildToolbar();
    void SetLoggedOnState(bool on);
    void UpdateCaptions();
    TDBObjectFactory& Side(bool source) const { return source ? source_ : dest_; }
    void ShowStartDialog();
    // The SQL windows whose statement still runs.
    std::vector<TSqlForm*> RunningSqlWindows() const;
    // True when no statement runs. Otherwise asks `question`; on OK stops
    // every running statement, shows "Stopping..." and calls `then` once
    // they have all ended; false either way.
    bool StopStatementsFirst(const std::string& question, std::function<void()> then);
    void TileWindows(bool horizontally);

    TDBObjectFactory& source_;
    TDBObjectFactory& dest_;
    TMeridolLogonForm* logonDialog_ = nullptr;
    TDBObjectView* sourceView_ = nullptr;
    TDBObjectView* targetView_ = nullptr;
    QTabWidget* sides_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    TMDIPager* pager_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::unique_ptr<TLogonBatchFileCreator> batchCreator_;
    bool loggedOn_ = false;
    bool logonOnShow_ = true;
    bool shownOnce_ = false;
    // Statements are being stopped before a close or logoff.
    bool stopping_ = false;
    class TCreateTableDlg* openCreateTable_ = nullptr;
};

// Whether this process has shown the start dialog already.
bool StartDialogShown();
// A session file to open in its wizard once the main window has logged on
// (`kalverin --open FILE`, the desktop's way to open a session file); it
// takes the place of the start dialog.
void SetSessionFileToOpen(const std::string& file);

}  // namespace kalverin
