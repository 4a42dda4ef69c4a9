#pragma once
// The base of the work areas of the wizard's pages: widgets inside the
// wizard's window, not dialogs of their own, each showing its controller's
// view (ShowView) and writing the user's entries back (PullView). A
// command's error is shown in a message box. Main thread only.

#include <QWidget>
#include <functional>

#include "ui/wizard/DataConvertController.h"

// The controls the pages hold.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QsciScintilla;

namespace kalverin {

class TWizardPageWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void ShowView() = 0;
    virtual void PullView() = 0;
    // Runs a command and shows its error, if any; true when it succeeded.
    bool Try(const std::function<void()>& command);
};

// Fills a grid with a header of column names and the sample rows, numbered
// from 1 in a first column; columns keep to about 200 pixels.
void ShowSampleGrid(QTableWidget& grid, const TSampleGrid& data);

}  // namespace kalverin
