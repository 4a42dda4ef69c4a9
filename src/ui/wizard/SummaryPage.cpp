/*
 * Lays out the summary page's controls and moves their values to and from the TSummaryController's
 * View. ShowView writes every field from View and then decides which optional controls show.
 * PullView copies the typed text back unparsed, leaving all checking to the controller's Validate
 * and DoSave. The preview grid exists only when the page is built with `preview`, and each use of
 * it first checks for null.
 */
#include "ui/wizard/SummaryPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "session/NToNItemMapOptions.h"
#include "session/RunOptions.h"
#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"

namespace kalverin {

TSummaryPage::TSummaryPage(TSummaryController& controller, bool preview, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    // The field names given below, such as "edtConvertRows" and "edtLogFile", match the names the
    // controller's Validate reports with its errors.
    setObjectName(preview ? "TPreviewSummaryDlg" : "TSimpleSummaryDlg");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Summary", this));
    memSummary_ = Named(new QPlainTextEdit(this), "memSummary");
    memSummary_->setReadOnly(true);
    memSummary_->setMaximumHeight(90);
    layout->addWidget(memSummary_);
    auto* form = new QFormLayout;
    auto* rowsLine = new QHBoxLayout;
    cbbConvertRows_ = Combo(this, "cbbConvertRows", false);
    cbbConvertRows_->setMinimumWidth(80);
    cbbConvertRows_->addItems({"All", "Part"});
    edtConvertRows_ = Named(new QLineEdit(this), "edtConvertRows");
    rowsLine->addWidget(cbbConvertRows_);
    rowsLine->addWidget(edtConvertRows_);
    rowsLine->addStretch();
    form->addRow("Convert Rows ", rowsLine);
    edtSkipRows_ = Named(new QLineEdit(this), "edtSkipRows");
    form->addRow(Named(new QLabel("Skip Rows", this), "lblSkipRows"), edtSkipRows_);
    edtErrorsToAllow_ = Named(new QLineEdit(this), "edtErrorsToAllow");
    form->addRow("Errors to allow", edtErrorsToAllow_);
    edtLogFile_ = Named(new QLineEdit(this), "edtLogFile");
    form->addRow("Log File", edtLogFile_);
    // After each item: None, Count (rows) or Full (every value) against the source.
    cbbVerify_ = Combo(this, "cbbVerify", false);
    cbbVerify_->addItems({"None", "Count", "Full"});
    form->addRow("Verify", cbbVerify_);
    spnJobs_ = Named(new QSpinBox(this), "spnJobs");
    // This range matches the clamp that DoSave applies, so the page cannot offer a count the
    // controller would change.
    spnJobs_->setRange(1, TConvertMiscOptions::MaxJobs);
    spnJobs_->setToolTip(
        "Tables converted at once, each on connections of its own; "
        "tables into one destination table still run one after another.");
    lblJobs_ = Named(new QLabel("Tables at once", this), "lblJobs");
    form->addRow(lblJobs_, spnJobs_);
    // Shown for a many-to-many session only (ShowView).
    spnJobs_->setVisible(false);
    lblJobs_->setVisible(false);
    layout->addLayout(form);
    if (preview) {
        layout->addWidget(new QLabel("Preview", this));
        grdPreview_ = Grid(this, "grdPreview", {});
        layout->addWidget(grdPreview_, 1);
    } else {
        layout->addStretch();
    }
    // Only a user's choice emits textActivated; ShowView calls ShowRowsType itself after setting
    // the text from code.
    connect(cbbConvertRows_, &QComboBox::textActivated, this, [this] { ShowRowsType(); });
}

// The count field shows only for "Part", because for "All" the count is not used.
void TSummaryPage::ShowRowsType() { edtConvertRows_->setVisible(cbbConvertRows_->currentText() == "Part"); }

void TSummaryPage::ShowView() {
    const auto& view = controller_.View;
    memSummary_->setPlainText(Q(view.Summary));
    cbbConvertRows_->setCurrentText(Q(view.RowsType));
    edtConvertRows_->setText(Q(view.Rows));
    edtSkipRows_->setText(Q(view.SkipRows));
    edtErrorsToAllow_->setText(Q(view.ErrorsToAllow));
    edtLogFile_->setText(Q(view.LogFile));
    cbbVerify_->setCurrentText(Q(view.Verify));
    // The value is set even when hidden, so PullView returns the loaded Jobs unchanged, and DoSave
    // ignores it unless jobs are offered.
    spnJobs_->setValue(view.Jobs);
    spnJobs_->setVisible(view.JobsOffered);
    lblJobs_->setVisible(view.JobsOffered);
    ShowRowsType();
    // grdPreview_ stays null on pages built without a preview.
    if (grdPreview_) ShowSampleGrid(*grdPreview_, view.Preview);
}

void TSummaryPage::PullView() {
    auto& view = controller_.View;
    view.RowsType = cbbConvertRows_->currentText().toStdString();
    view.Rows = edtConvertRows_->text().toStdString();
    view.SkipRows = edtSkipRows_->text().toStdString();
    view.ErrorsToAllow = edtErrorsToAllow_->text().toStdString();
    view.LogFile = edtLogFile_->text().toStdString();
    view.Verify = cbbVerify_->currentText().toStdString();
    // Jobs is read even when the spin box is hidden; the controller saves it only when JobsOffered
    // is set.
    view.Jobs = spnJobs_->value();
}

}  // namespace kalverin
