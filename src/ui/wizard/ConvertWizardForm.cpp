/*
 * Shows a TConvertWizard as a dialog, with a fixed-width step list, a stack holding one widget per
 * wizard page, and a row of buttons beside a status label. The constructor makes the environment
 * and the wizard, builds the page widgets in the wizard's page order, then binds the UI packages
 * the factory names for each page. Next pulls the current page's view into its controller, lets
 * the wizard leave that page, shows the next one, and starts the run on reaching Convert. Try
 * turns errors into messages. While the run page reports Running, Back, Save Session and Close do
 * nothing, and closing only offers to stop.
 */
#include "ui/wizard/ConvertWizardForm.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/DBObjectFactory.h"
#include "db/logon/DBLogon.h"
#include "session/BatchFileCreator.h"
#include "session/ConvertSession.h"
#include "session/DestSetOptions.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionManager.h"
#include "ui/BatchFileDlg.h"
#include "ui/ElidedLabel.h"
#include "ui/HelpPages.h"
#include "ui/UiMessages.h"
#include "session/SessionObjectFactory.h"
#include "ui/wizard/RunPage.h"
#include "ui/wizard/UIPackages.h"
#include "ui/wizard/ViewDataForm.h"
#include "ui/wizard/WizardCheck.h"
#include "ui/wizard/WizardEnvironment.h"
#include "ui/wizard/WizardPages.h"

namespace kalverin {

namespace {

// SaveWithDialog uses this dialog when one is set and FileDialog otherwise; SetSaveSessionDialog
// replaces it.
TSaveSessionDialog saveDialog;

// Returns Cancel unless the dialog is accepted with a file. Only then does `file` change, to the
// first selected path.
TSaveChoice FileDialog(QWidget* parent, const std::string& caption, const std::string& filter, std::string& file) {
    // The kind's filter is "Caption(*.ext)|*.ext"; the dialog shows its first half.
    const std::string shown = filter.substr(0, filter.find('|'));
    QFileDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(SaveDialogStart(file)),
                       QString::fromStdString(shown));
    dialog.setObjectName("dlgSaveSession");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The second button lives in the toolkit's own dialog, not in a desktop one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    bool makeBatch = false;
    // If the dialog has no button box, no second button is added, and the result can only be Save
    // or Cancel.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        QPushButton* make = buttons->addButton("Save && Make Batch File", QDialogButtonBox::ActionRole);
        make->setObjectName("btnSaveAndMakeBatchFile");
        // The lambda captures `dialog` and `makeBatch` by reference, which holds because exec
        // below blocks until the dialog closes.
        QObject::connect(make, &QPushButton::clicked, &dialog, [&] {
            makeBatch = true;
            // The dialog's own accept checks the name and asks before replacing a file.
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
            // Still open (the user declined to replace a file): a later "Save" only saves.
            if (dialog.isVisible()) makeBatch = false;
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return TSaveChoice::Cancel;
    file = dialog.selectedFiles().front().toStdString();
    return makeBatch ? TSaveChoice::SaveAndMakeBatchFile : TSaveChoice::Save;
}

// The button is parented to the form, which deletes it. ButtonNamed finds it later by its object
// name.
QPushButton* AddButton(QHBoxLayout* row, QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

}  // namespace

// An empty name gives the documents folder, "a.ext" gives that folder's string with "a.ext"
// appended, and "/x/a.ext" is returned as it is. Only '/' counts as a path separator.
std::string SaveDialogStart(const std::string& file) {
    if (file.empty()) return UserDocumentsFolder();
    // A bare name is saved in the sessions folder, so the dialog opens there.
    if (file.find('/') == std::string::npos) return UserDocumentsFolder() + file;
    return file;
}

// Returns the dialog it replaced, so a caller can put it back later.
TSaveSessionDialog SetSaveSessionDialog(TSaveSessionDialog dialog) {
    TSaveSessionDialog old = std::move(saveDialog);
    saveDialog = std::move(dialog);
    return old;
}

// The wizard constructor may raise (an unknown kind or a failed cast), and then no form is made.
TConvertWizardForm::TConvertWizardForm(TDBObjectFactory& source, TDBObjectFactory& dest, const std::string& convertType,
                                       QWidget* parent)
    : QDialog(parent),
      environment_(std::make_unique<TWizardEnvironment>(source, dest)),
      wizard_(std::make_unique<TConvertWizard>(convertType)) {
    setObjectName("TConvertWizardForm");
    auto* layout = new QHBoxLayout(this);
    steps_ = new QListWidget(this);
    steps_->setObjectName("lstSteps");
    // The step list keeps its width whatever the pages show beside it.
    steps_->setFixedWidth(180);
    steps_->setSelectionMode(QAbstractItemView::NoSelection);
    steps_->setFocusPolicy(Qt::NoFocus);
    // One row per wizard step in page order, so row i, stack index i and pages_[i] all mean the
    // same page.
    for (const auto& step : wizard_->Steps()) {
        steps_->addItem(QString::fromStdString(step.Name + "\n  " + step.Description));
    }
    layout->addWidget(steps_);
    auto* right = new QVBoxLayout;
    stack_ = new QStackedWidget(this);
    stack_->setObjectName("stkPages");
    right->addWidget(stack_, 1);
    auto* buttons = new QHBoxLayout;
    // Middle elision keeps both ends of long texts such as saved file paths visible.
    status_ = new TElidedLabel(this, Qt::ElideMiddle);
    status_->setObjectName("lblStatus");
    buttons->addWidget(status_, 1);
    auto* back = AddButton(buttons, this, "btnBack", "Back");
    auto* next = AddButton(buttons, this, "btnNext", "Next");
    auto* stop = AddButton(buttons, this, "btnStop", "Stop");
    auto* save = AddButton(buttons, this, "btnSaveSession", "Save Session");
    auto* view = AddButton(buttons, this, "btnView", "View");
    auto* closeButton = AddButton(buttons, this, "btnClose", "Close");
    auto* cancel = AddButton(buttons, this, "btnCancel", "Cancel");
    auto* help = AddButton(buttons, this, "btnHelp", "Help");
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    // As the default button, Next also answers the Enter key.
    next->setDefault(true);
    connect(back, &QPushButton::clicked, this, [this] { Back(); });
    connect(next, &QPushButton::clicked, this, [this] { Next(); });
    connect(stop, &QPushButton::clicked, this, [this] { StopRun(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveSession(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { CloseWizard(); });
    // Cancel goes through close(), so closeEvent still refuses while a run is going on.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(view, &QPushButton::clicked, this, [this] { ViewDestination(); });
    connect(help, &QPushButton::clicked, this, [] { OpenHelpPage("wizard.html"); });
    // The pages must exist before BindPackages, which attaches each package to a page by its
    // index.
    BuildPages();
    BindPackages();
    resize(860, 600);
}

TConvertWizardForm::~TConvertWizardForm() {
    // The run page waits for a running conversion before the session goes.
    for (QWidget* page : pages_) delete page;
    pages_.clear();
}

// Pages are appended in wizard page order, so the stack index, the pages_ index and the wizard's
// page index agree.
void TConvertWizardForm::BuildPages() {
    for (TWizardPage kind : wizard_->Pages()) {
        QWidget* page = nullptr;
        switch (kind) {
            case TWizardPage::Source:
                // A null table source means the one-to-one source is a query, and QuerySource is
                // used instead.
                if (wizard_->TableSource()) {
                    auto* table = new TOpenTablePage(*wizard_->TableSource());
                    table->OnShowTableData = [this](const std::string& schema, const std::string& name) {
                        // The first argument true marks the source side, and the destination page
                        // passes false.
                        if (OnShowTable) OnShowTable(true, schema, name, false);
                    };
                    page = table;
                } else {
                    auto* query = new TOpenQueryPage(*wizard_->QuerySource());
                    query->OnRunQuery = [this](const std::string& sql) {
                        if (OnRunQuery) OnRunQuery(sql);
                    };
                    page = query;
                }
                break;
            case TWizardPage::SourceSet: page = new TSelectSourceDBSchemaPage(*wizard_->SourceSet()); break;
            case TWizardPage::Dest: {
                auto* dest = new TSetTablePage(*wizard_->Dest());
                dest->OnShowTable = [this](const std::string& schema, const std::string& table, bool count) {
                    if (OnShowTable) OnShowTable(false, schema, table, count);
                };
                page = dest;
                break;
            }
            case TWizardPage::DestSet: page = new TSelectDestDBSchemaPage(*wizard_->DestSet()); break;
            case TWizardPage::ItemMap: {
                auto* map = new TItemMapPage(*wizard_->ItemMap());
                map->OnViewSource = [this](const std::string& table) { ViewSourceData(table); };
                page = map;
                break;
            }
            case TWizardPage::Summary:
                page = new TSummaryPage(wizard_->Summary(), !wizard_->ConvertType().IsNToN());
                break;
            case TWizardPage::Convert:
                // The run page gets true for every kind that is not one-to-one.
                runPage_ = new TRunPage(!wizard_->ConvertType().Is1To1());
                connect(runPage_, &TRunPage::Finished, this, [this] { RunFinished(); });
                connect(runPage_, &TRunPage::SelectionChanged, this, [this] {
                    // A new selection on the run page may change whether View is enabled.
                    if (current_ < pages_.size()) ShowButtonsFor(wizard_->Pages()[current_]);
                });
                page = runPage_;
                break;
        }
        pages_.push_back(page);
        stack_->addWidget(page);
    }
}

// Maps the selected run-page row to the DestName of the checked pair at that place. For items
// checked, unchecked, checked and row 1, the result is the third item's name. The result is empty
// with no selection, with an item map that is not many-to-many, or with a row past the checked
// pairs.
std::string TConvertWizardForm::SelectedDestTable() const {
    const int row = runPage_ ? runPage_->SelectedItem() : -1;
    const auto* map = dynamic_cast<const TNToNItemMapOptions*>(&wizard_->Session().ItemMap());
    if (row < 0 || !map) return {};
    // The run page lists the checked pairs in their order.
    int k = 0;
    for (const TItemMapItem& item : map->Items()) {
        if (!item.Checked) continue;
        if (k++ == row) return item.DestName;
    }
    return {};
}

void TConvertWizardForm::ViewDestination() {
    if (!OnShowTable) return;
    // A kind that is not many-to-many shows the current destination table, but only when it has a
    // name.
    if (!wizard_->ConvertType().IsNToN()) {
        const TTableDestOptions& dest = wizard_->Session().DestSet().Current();
        if (!dest.GetTableName().empty()) OnShowTable(false, dest.GetSchema(), dest.GetTableName(), false);
        return;
    }
    const std::string table = SelectedDestTable();
    if (table.empty()) return;
    // ToBeCreated marks a pair whose table no run has made yet, so there is nothing to show.
    if (table == ToBeCreated) {
        ShowInformation(this, "The destination table of this item has not been created yet: run the conversion first.");
        return;
    }
    const auto* schema = dynamic_cast<const TSchemaContainOptions*>(&wizard_->Session().DestSet());
    // If the destination set holds no schema options, the schema passed is empty.
    OnShowTable(false, schema ? schema->SchemaOptions.Schema : std::string(), table, false);
}

void TConvertWizardForm::SetStatusText(const std::string& text) {
    status_->setText(QString::fromStdString(text));
    // The tooltip keeps the full text that the elided label may cut.
    status_->setToolTip(status_->text());
}

QString TConvertWizardForm::StatusText() const { return status_->text(); }

void TConvertWizardForm::ViewSourceData(const std::string& table) {
    // Only many-item source sets have a source schema to look in; for any other kind nothing
    // happens.
    auto* sources = dynamic_cast<TNItemSourceSetOptions*>(&wizard_->Session().SourceSet());
    if (!sources) return;
    try {
        TViewDataForm form(environment_->Source(), sources->Choice().SchemaOptions.Schema, table, this);
        form.exec();
    } catch (const std::exception& e) {
        ShowError(this, e.what());
    }
}

void TConvertWizardForm::BindPackages() {
    // Packages are registered before NewUIPackage looks them up by name.
    RegisterWizardUIPackages();
    const TConvertSessionObjectFactory& factory = CurrentSessionObjectFactory();
    const TConvertTypeOptions& type = wizard_->ConvertType();
    auto bind = [this](std::unique_ptr<TUIPackage> package, TWizardPage page) {
        const size_t index = wizard_->IndexOf(page);
        // A package whose page this kind lacks is dropped unbound and freed when `package` goes
        // out of scope.
        if (index >= pages_.size()) return;
        package->InitByForm(*pages_[index], this);
        packages_.push_back(std::move(package));
    };
    if (type.Is1To1()) {
        std::string name = factory.GetSourceTypeClass(type.SourceType, "SourceUIPackage");
        // The wrapper gets the plain package of the "_Origin" item type, just as the wizard picks
        // the plain source controller.
        if (name == "ShowDataSourceUIPackage") {
            // The data-showing wrapper adds the sample grid to the plain item type's package.
            auto wrapper = NewUIPackage(name);
            dynamic_cast<TShowDataSourceUIPackage&>(*wrapper).SetWrapped(
                NewUIPackage(factory.GetSourceTypeClass(type.SourceType + "_Origin", "SourceUIPackage")));
            bind(std::move(wrapper), TWizardPage::Source);
        } else {
            bind(NewUIPackage(name), TWizardPage::Source);
        }
    } else {
        bind(NewUIPackage(factory.GetSourceTypeClass(ItemTypeOf(type.SourceType), "SourceSetChoiceUIPackage")),
             TWizardPage::SourceSet);
    }
    if (type.IsNToN()) {
        bind(NewUIPackage(factory.GetDestTypeClass(ItemTypeOf(type.DestType), "DestSetContainUIPackage")),
             TWizardPage::DestSet);
        bind(NewUIPackage("ItemMapUIPackage"), TWizardPage::ItemMap);
    } else {
        bind(NewUIPackage(factory.GetDestTypeClass(type.DestType, "DestUIPackage")), TWizardPage::Dest);
        // Only single-destination kinds get the grid preview, so their summary page carries three
        // packages in this order, and the others carry two.
        bind(NewUIPackage("GridPreviewUIPackage"), TWizardPage::Summary);
    }
    bind(NewUIPackage("ConvertRowsSelectUIPackage"), TWizardPage::Summary);
    bind(NewUIPackage("ConvertMiscUIPackage"), TWizardPage::Summary);
    bind(NewUIPackage(type.Is1To1() ? "ConvertExecuteUIPackage" : "NItemConvertExecuteUIPackage"),
         TWizardPage::Convert);
}

TWizardPageWidget* TConvertWizardForm::PageWidget(TWizardPage page) const {
    const size_t index = wizard_->IndexOf(page);
    // Null when the kind lacks the page or when its widget is not a TWizardPageWidget.
    return index < pages_.size() ? qobject_cast<TWizardPageWidget*>(pages_[index]) : nullptr;
}

QPushButton* TConvertWizardForm::ButtonNamed(const char* name) const { return findChild<QPushButton*>(name); }

// Returns true only when `step` ends without an exception. An EWizardCheck also shows the current
// page's view again and focuses the child whose object name is in e.Control. Any other
// std::exception only shows its message.
bool TConvertWizardForm::Try(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const EWizardCheck& e) {
        ShowError(this, e.what());
        if (auto* page = qobject_cast<TWizardPageWidget*>(pages_[current_])) page->ShowView();
        if (QWidget* control = pages_[current_]->findChild<QWidget*>(QString::fromStdString(e.Control))) {
            control->setFocus();
        }
    } catch (const std::exception& e) {
        ShowError(this, e.what());
    }
    return false;
}

void TConvertWizardForm::Start() {
    // Page 0 is shown even when filling the lists failed, and the message has already appeared.
    Try([this] { wizard_->Start(); });
    ShowPage(0);
}

bool TConvertWizardForm::OpenSessionFile(const std::string& file) {
    // After a failed load the form stays on its current page and returns false.
    try {
        wizard_->LoadFile(file);
    } catch (const std::exception& e) {
        ShowError(this, e.what());
        return false;
    }
    // Notes are gathered across controllers in the order Controllers gives and shown as one
    // message, one note per line.
    std::vector<std::string> notes;
    for (TDataConvertController* controller : wizard_->Controllers()) {
        notes.insert(notes.end(), controller->LoadNotes.begin(), controller->LoadNotes.end());
    }
    if (!notes.empty()) ShowInformation(this, JoinCRLF(notes));
    // A loaded session skips straight to the summary page.
    ShowPage(wizard_->IndexOf(TWizardPage::Summary));
    return true;
}

void TConvertWizardForm::ShowButtonsFor(TWizardPage page) {
    // The Convert page swaps Next and Cancel for Stop, Close, Save Session and View.
    const bool run = page == TWizardPage::Convert;
    const bool running = runPage_ && runPage_->Running();
    for (const char* name : {"btnNext", "btnCancel"}) ButtonNamed(name)->setVisible(!run);
    for (const char* name : {"btnStop", "btnClose", "btnSaveSession", "btnView"}) ButtonNamed(name)->setVisible(run);
    // Back is disabled on the first page and during a run.
    ButtonNamed("btnBack")->setEnabled(current_ > 0 && !running);
    ButtonNamed("btnStop")->setEnabled(running);
    for (const char* name : {"btnClose", "btnSaveSession"}) ButtonNamed(name)->setEnabled(!running);
    // Many tables into many: View shows the destination of the item selected on the run page.
    ButtonNamed("btnView")->setEnabled(
        !running && (!wizard_->ConvertType().IsNToN() || (runPage_ && runPage_->SelectedItem() >= 0)));
}

void TConvertWizardForm::ShowPage(size_t index) {
    // An index past the last page is ignored. current_ is set first because ShowButtonsFor reads
    // it to enable Back.
    if (index >= pages_.size()) return;
    current_ = index;
    // The page's view is filled from its controller before the stack shows it.
    if (auto* page = qobject_cast<TWizardPageWidget*>(pages_[index])) page->ShowView();
    stack_->setCurrentIndex(static_cast<int>(index));
    setWindowTitle(QString::fromStdString(wizard_->Steps()[index].Name));
    for (int i = 0; i < steps_->count(); ++i) {
        QFont font = steps_->item(i)->font();
        font.setBold(i == static_cast<int>(index));
        steps_->item(i)->setFont(font);
    }
    steps_->setCurrentRow(static_cast<int>(index));
    ShowButtonsFor(wizard_->Pages()[index]);
}

void TConvertWizardForm::Next() {
    // The last page has no next page.
    if (current_ + 1 >= pages_.size()) return;
    // The view must be pulled into the controller before Leave checks it. When Leave fails,
    // current_ stays unchanged and the page stays shown.
    if (auto* page = qobject_cast<TWizardPageWidget*>(pages_[current_])) page->PullView();
    if (!Try([this] { wizard_->Leave(current_); })) return;
    ShowPage(current_ + 1);
    // Arriving at the Convert page starts the run at once.
    if (wizard_->Pages()[current_] == TWizardPage::Convert) RunSession();
}

void TConvertWizardForm::Back() {
    // Back checks nothing, but the view is still pulled, so the values entered on the page are
    // kept.
    if (current_ == 0 || (runPage_ && runPage_->Running())) return;
    if (auto* page = qobject_cast<TWizardPageWidget*>(pages_[current_])) page->PullView();
    ShowPage(current_ - 1);
}

void TConvertWizardForm::RunSession() {
    // If storing fails, the run does not start.
    if (!Try([this] { wizard_->SaveAll(); })) return;
    runPage_->Run(wizard_->Session());
    ShowButtonsFor(TWizardPage::Convert);
}

void TConvertWizardForm::RunFinished() {
    // Only the status set by StopRun is replaced; any other status is left.
    if (StatusText() == "Stopping...") SetStatusText("Stopped");
    Try([this] { wizard_->AfterRun(); });
    // After AfterRun reloads the item map controller, its page shows the refreshed state.
    if (auto* map = PageWidget(TWizardPage::ItemMap)) map->ShowView();
    if (current_ < pages_.size()) ShowButtonsFor(wizard_->Pages()[current_]);
    // A close request that came during the run is carried out now, through closeEvent again.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void TConvertWizardForm::StopRun() {
    if (!runPage_ || !runPage_->Running()) return;
    runPage_->Stop();
    // The running item ends at its next row; until then the wizard says so.
    SetStatusText("Stopping...");
    // Close becomes enabled while the item is ending, but CloseWizard still returns while Running
    // holds.
    ButtonNamed("btnClose")->setEnabled(true);
}

bool TConvertWizardForm::SaveWithDialog() {
    TConvertSession& session = wizard_->Session();
    // Line breaks in the description become two spaces, so the caption stays on one line.
    const std::string caption = "Save Session (" + ReplaceAll(session.GetDescription(), CRLF, "  ") + ")";
    std::string file = session.FileName;
    // The loop asks again after a name that cannot be completed or a file that cannot be made. A
    // failed SaveToFile ends it with false.
    for (;;) {
        const TSaveChoice choice = saveDialog ? saveDialog(this, caption, session.FileSetting.Filter, file)
                                              : FileDialog(this, caption, session.FileSetting.Filter, file);
        if (choice == TSaveChoice::Cancel) return false;
        std::string full;
        try {
            full = TSessionManager::CompleteFileName(file, session.FileSetting.DefaultExt);
        } catch (const std::exception& e) {
            ShowError(this, e.what());
            continue;
        }
        if (!std::filesystem::exists(full)) {
            // Only a check that the file can be made: it goes again before the
            // save, which would otherwise keep the empty probe as the ".bak".
            std::ofstream probe(full);
            if (!probe) {
                ShowError(this, "Can not create Session file \"" + full + "\": " + std::strerror(errno) +
                                    ", please select another file.");
                continue;
            }
            probe.close();
            std::error_code ignored;
            std::filesystem::remove(full, ignored);
        }
        try {
            session.SaveToFile(full);
        } catch (const std::exception& e) {
            ShowError(this, e.what());
            return false;
        }
        SetStatusText("Session saved to \"" + full + "\"");
        // A batch file is made only after the save has succeeded, and for that path.
        if (choice == TSaveChoice::SaveAndMakeBatchFile) MakeBatchFile(full);
        return true;
    }
}

void TConvertWizardForm::MakeBatchFile(const std::string& sessionFile) {
    // An injected batchCreator_ is used when set. Otherwise one is made from both logons and freed
    // when this method returns, after the dialog has closed.
    std::unique_ptr<TLogonBatchFileCreator> own;
    TLogonBatchFileCreator* creator = batchCreator_;
    if (!creator) {
        own = std::make_unique<TLogonBatchFileCreator>(environment_->Source().GetDBLogon()->GetLogonOption(),
                                                       environment_->Dest().GetDBLogon()->GetLogonOption());
        creator = own.get();
    }
    TBatchFileDlg dialog(*creator, this);
    dialog.SetSessionFile(sessionFile);
    dialog.exec();
}

bool TConvertWizardForm::SaveSession() {
    // Saving is refused while a run is going on.
    if (runPage_ && runPage_->Running()) return false;
    if (!Try([this] { wizard_->ValidateAndSaveAll(); })) return false;
    return SaveWithDialog();
}

void TConvertWizardForm::CloseWizard() {
    if (runPage_ && runPage_->Running()) return;
    // Everything is stored without a check first, so ShouldOfferSave judges the current state. The
    // full check runs only if the user agrees to save.
    if (!Try([this] { wizard_->SaveAll(); })) return;
    TSessionManager manager(nullptr);
    if (manager.ShouldOfferSave(wizard_->Session()) &&
        AskOkCancel(this, TSessionManager::SaveQuestion(wizard_->Session()), "Confirm")) {
        if (!Try([this] { wizard_->ValidateAndSaveAll(); })) return;
        // The wizard closes whether or not the dialog saved.
        SaveWithDialog();
    }
    close();
}

// Escape and other rejects go through close(), so closeEvent decides.
void TConvertWizardForm::reject() { close(); }

void TConvertWizardForm::showEvent(QShowEvent* event) {
    // Never wider or taller than the screen the wizard opens on.
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size();
        // Only a dimension that exceeds the screen shrinks, and the other keeps its size.
        if (width() > room.width() || height() > room.height())
            resize(std::min(width(), room.width()), std::min(height(), room.height()));
    }
    QDialog::showEvent(event);
}

void TConvertWizardForm::closeEvent(QCloseEvent* event) {
    if (runPage_ && runPage_->Running()) {
        // The session and executor stay until the running item has ended.
        event->ignore();
        if (AskOkCancel(this, "The conversion is still running. Stop it and close the wizard?", "Confirm")) {
            closeAfterRun_ = true;
            StopRun();
        }
        return;
    }
    event->accept();
    // Ends the dialog's exec with Rejected.
    QDialog::done(QDialog::Rejected);
}

}  // namespace kalverin
