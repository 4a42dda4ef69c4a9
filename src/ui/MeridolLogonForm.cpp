/*
 * Builds the two-tab logon dialog and decides when it may close. The constructor makes one logon
 * form per side through CreateLogonForm and MakeForm, puts each in its own tab, and wires Ok to
 * CheckAndAccept, Cancel to reject and Help to the current tab's help page. CheckAndAccept first
 * reconnects any connected side whose fields changed, then asks for the first side still
 * unconnected. It accepts only when both pass. showEvent refreshes both forms' status each time
 * the dialog appears.
 */
#include "ui/MeridolLogonForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "db/logon/DBLogon.h"
#include "db/logon/LogonOption.h"
#include "ui/DBFLogonForm.h"
#include "ui/HelpPages.h"
#include "ui/MsSqlLogonForm.h"
#include "ui/UiMessages.h"

namespace kalverin {

// Only the exact provider name "DBF" gets the DBF form; every other provider name, including an
// empty one, gets the MS SQL form.
TDBLogonForm* CreateLogonForm(TDBLogon& logon, QWidget* parent) {
    if (logon.GetLogonOption()->GetProviderName() == "DBF") return new TDBFLogonForm(logon, parent);
    return new TMsSqlLogonForm(logon, parent);
}

TMeridolLogonForm::TMeridolLogonForm(TDBLogon& source, TDBLogon& dest, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Kalverin Logon");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    source_ = MakeForm(source, "Source");
    dest_ = MakeForm(dest, "Dest");
    // The tab captions take the provider name from each form; "Target" is the caption for the dest
    // side.
    tabs_->addTab(source_, QString::fromStdString(source_->ProviderName() + " (Source)"));
    tabs_->widget(0)->setObjectName("tsSource");
    tabs_->addTab(dest_, QString::fromStdString(dest_->ProviderName() + " (Target)"));
    tabs_->widget(1)->setObjectName("tsDest");
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOk");
    // Ok is kept from being the default button, so pressing Enter in a field does not run
    // CheckAndAccept.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    auto* help = buttons->addButton(tr("Help"), QDialogButtonBox::HelpRole);
    help->setObjectName("btnHelp");
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, &TMeridolLogonForm::CheckAndAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // Help follows the tab in front: index 0 is the source form, any other index the dest
        // form.
        const auto* form = tabs_->currentIndex() == 0 ? source_ : dest_;
        OpenHelpPage(LogonHelpPage(form->ProviderName()));
    });
    // The forms are initialised only after both sit in their tabs.
    source_->InitForm();
    dest_->InitForm();
    resize(520, 440);
}

TDBLogonForm* TMeridolLogonForm::MakeForm(TDBLogon& logon, const char* side) {
    // No parent is passed here; addTab in the constructor gives the form its parent.
    TDBLogonForm* form = CreateLogonForm(logon);
    form->SetSide(side);
    form->SetUseMode(TFormUseMode::fumMultiLogon);
    return form;
}

bool TMeridolLogonForm::BothConnected() const { return source_->IsConnected() && dest_->IsConnected(); }

void TMeridolLogonForm::CheckAndAccept() {
    // A side whose fields changed after its connect (another database
    // chosen) is connected again with them.
    for (TDBLogonForm* form : {source_, dest_}) {
        // A connected side whose reconnect fails is brought to the front and the dialog stays
        // open. Unconnected sides are skipped here and handled by the checks below.
        if (form->IsConnected() && !form->ConnectIfChanged()) {
            tabs_->setCurrentWidget(form);
            return;
        }
    }
    if (!source_->IsConnected()) {
        tabs_->setCurrentIndex(0);
        ShowInformation(this, "Please log on to source " + source_->ProviderName());
        return;
    }
    if (!dest_->IsConnected()) {
        tabs_->setCurrentIndex(1);
        ShowInformation(this, "Please log on to target " + dest_->ProviderName());
        return;
    }
    accept();
}

void TMeridolLogonForm::showEvent(QShowEvent* event) {
    // The status is refreshed before the base class shows the dialog, so each reopening shows the
    // current connection state of both sides.
    source_->RefreshStatus();
    dest_->RefreshStatus();
    QDialog::showEvent(event);
}

}  // namespace kalverin
