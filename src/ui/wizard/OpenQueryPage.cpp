/*
 * Lays out an SQL editor, a word-wrap box, "Show Data" and "Run in SQL Window" buttons, and a
 * sample grid, all bound to controller_.View. "Show Data" pulls the editor text into View.Sql,
 * then validates and loads sample data through the controller, and shows View.Data. "Run in SQL
 * Window" hands the pulled SQL to OnRunQuery when that is set.
 */
#include "ui/wizard/OpenQueryPage.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"

namespace kalverin {

TOpenQueryPage::TOpenQueryPage(TQuerySourceController& controller, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    setObjectName("TOpenQueryDlg");
    auto* layout = new QVBoxLayout(this);
    edtSql_ = Named(new QsciScintilla(this), "edtSql");
    edtSql_->setLexer(new QsciLexerSQL(edtSql_));
    edtSql_->setUtf8(true);
    layout->addWidget(edtSql_, 2);
    auto* buttons = new QHBoxLayout;
    auto* wrap = Named(new QCheckBox("Word Wrap", this), "chkWordWrap");
    auto* showData = Button(this, "btnGetFields", "Show Data");
    auto* run = Button(this, "btnRun", "Run in SQL Window");
    buttons->addWidget(wrap);
    buttons->addStretch();
    buttons->addWidget(showData);
    buttons->addWidget(run);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel("Max show 10 records in this grid", this));
    grdData_ = Grid(this, "grdData", {});
    layout->addWidget(grdData_, 1);
    connect(wrap, &QCheckBox::toggled, this,
            [this](bool on) { edtSql_->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); });
    connect(showData, &QPushButton::clicked, this, [this] {
        PullView();
        Try([&] {
            controller_.Validate();
            controller_.ShowData();
        });
        // The grid is redrawn even when Try caught an error, and it then shows whatever View.Data
        // holds.
        ShowSampleGrid(*grdData_, controller_.View.Data);
    });
    connect(run, &QPushButton::clicked, this, [this] {
        PullView();
        if (OnRunQuery) OnRunQuery(controller_.View.Sql);
    });
}

void TOpenQueryPage::ShowView() {
    // The editor is rewritten only when View.Sql differs from its text, so SQL that just came from
    // the editor through PullView leaves the editor as it is.
    if (edtSql_->text().toStdString() != controller_.View.Sql) edtSql_->setText(Q(controller_.View.Sql));
    ShowSampleGrid(*grdData_, controller_.View.Data);
}

// The SQL is copied exactly as typed, without trimming.
void TOpenQueryPage::PullView() { controller_.View.Sql = edtSql_->text().toStdString(); }

}  // namespace kalverin
