#pragma once
// The "Create Batch File" dialog: the session file, the log file and the
// script to write, the logon of each side as the script's run will use it
// (passwords masked), and "OK" / "Create && Schedule Task" that check the
// values, write the logon sections and the script through the application's
// batch-file creator, and show the new script as text. The creator is not
// owned. Main thread only.

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kalverin {

class TLogonBatchFileCreator;

class TBatchFileDlg : public QDialog {
    Q_OBJECT
public:
    TBatchFileDlg(TLogonBatchFileCreator& creator, QWidget* parent = nullptr);

    // Proposes the log file and the script named like the session file.
    void SetSessionFile(const std::string& sessionFile);
    // Checks and writes; true when the script was written (the dialog then
    // closes). `schedule` hands the script to the task list afterwards.
    bool CreateFiles(bool schedule);

    QLineEdit* SessionFile() const { return session_; }
    QLineEdit* LogFile() const { return log_; }
    QLineEdit* BatchFile() const { return batch_; }

    // The scheduled-task list receives new scripts through this handler
    // (none: the schedule button is disabled).
    static void SetScheduleHandler(std::function<void(QWidget*, const std::string& batchFile)> handler);

private:
    TLogonBatchFileCreator& creator_;
    QLineEdit* session_ = nullptr;
    QLineEdit* log_ = nullptr;
    QLineEdit* batch_ = nullptr;
    QPushButton* schedule_ = nullptr;
};

}  // namespace kalverin
