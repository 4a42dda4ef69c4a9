#pragma once
// A SQL window on one database side: a SQL editor, a result grid that reads
// the rows of a query as the user scrolls, and an information memo for
// scripts and errors. Statements run in the window's worker thread (see
// TSqlRunner); "Stop Execute" cancels the running one. On SQL Server the
// window has a connection of its own, made from the side's; on a DBF folder
// it shares the side's connection. Closing the window stops and waits for
// its worker before anything is freed. Main thread only.

#include <QThread>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/EditableQuery.h"

class QAction;
class QLabel;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QTextEdit;
class QsciScintilla;

namespace kalverin {

class TDBObjectFactory;
class TResultModel;
class TSqlRunner;
class TUniConnection;

class TSqlForm : public QWidget {
    Q_OBJECT
public:
    TSqlForm(TDBObjectFactory& factory, QWidget* parent = nullptr);
    ~TSqlForm() override;

    void SetSqlText(const std::string& text);
    std::string SqlText() const;
    // Loads a SQL file into the editor; fails with the file's error.
    void LoadFromFile(const std::string& fileName);
    // Saves the editor's text (nothing when it is empty).
    void SaveToFile(const std::string& fileName);

    // The "Run" action: the selection, or the whole text without one.
    void Run();
    // The "Stop Execute" action: the memo and the status bar say
    // "Stopping..." until the statement has ended.
    void Stop();
    // Stops the running statement and closes the window once it has ended
    // (at once when nothing runs); no question is asked.
    void StopAndClose();
    bool IsRunning() const { return running_; }
    // Writes the edited grid rows back to their table.
    void PostEdits();
    // Shows the window on its own, centred and modal, running its text at once
    // (a destination table's data seen from the wizard).
    void RunModal(QWidget* parent);

    QsciScintilla* Editor() const { return editor_; }
    QTableView* Grid() const { return grid_; }
    TResultModel* Model() const { return model_; }
    QTextEdit* Memo() const { return memo_; }
    QStatusBar* StatusBar() const { return status_; }
    bool GridShown() const;
    // The memo's lines as plain text and which of them are errors.
    const std::vector<std::pair<QString, bool>>& MemoLines() const { return memoLines_; }
    QAction* RunAction() const { return run_; }
    QAction* StopAction() const { return stop_; }

signals:
    // A run starts with `sql` (after substitution).
    void runStarted(const QString& sql);
    void runEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AddMemoLine(const QString& text, bool error);
    void RenderMemo();
    void ShowGrid(bool grid);
    void RunFinished(bool hasResult, qlonglong affected, qlonglong count, double seconds, bool stopped);
    void RowsWritten(bool ok);
    void ShowCellText(const QModelIndex& index);
    void CopyFromGrid();
    void PasteToGrid();
    void OpenSqlFile();
    void SaveSql();
    void UpdateActions();
    // Reads the table and key of a single-table query, so its rows can be edited.
    void PrepareEditing(const std::string& sql);
    void ShutDownWorker();
    // Closes the window, or the child window that holds it.
    void CloseWindow();

    TDBObjectFactory& factory_;
    std::unique_ptr<TUniConnection> ownConnection_;
    TUniConnection* connection_ = nullptr;
    QThread worker_;
    // Repeats the cancel while a stopped run still works: one run may send
    // several statements (a count before the query).
    QTimer stopRepeater_;
    TSqlRunner* runner_ = nullptr;
    QsciScintilla* editor_ = nullptr;
    QTableView* grid_ = nullptr;
    TResultModel* model_ = nullptr;
    QTextEdit* memo_ = nullptr;
    QStackedWidget* bottom_ = nullptr;
    QStatusBar* status_ = nullptr;
    QAction* run_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* post_ = nullptr;
    QAction* cancelEdits_ = nullptr;
    std::vector<std::pair<QString, bool>> memoLines_;
    bool running_ = false;
    // Close once the stopped statement has ended.
    bool closeAfterStop_ = false;
    std::string macroValue_;
    // What of the last query's rows can be edited and how they are written back.
    TEditableQuery edits_;
};

}  // namespace kalverin
