/*
 * Builds one conversion session and the controllers of its pages from the class names that the
 * session object factory registers for the conversion kind, then carries out the page transitions.
 * The constructor makes the session first. It then makes one source controller (a table or query
 * source for one-to-one kinds, a source set otherwise), either a destination controller or a
 * destination set plus item map, and the summary controller, all attached to that session.
 * BuildPages then fills pages_, dialogClasses_ and steps_ in matching order. Leave(i) checks page
 * i and stores or prepares what the next page reads, and LoadFile reloads the session and every
 * controller from a file.
 */
#include "ui/wizard/ConvertWizard.h"

#include "base/Error.h"
#include "base/RttiUtil.h"
#include "log/Log.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

namespace {

// Makes the controller registered as `name` (without "T") and attaches it to the session.
template <class T>
std::unique_ptr<T> NewController(const std::string& name, TConvertSession& session) {
    // The object is asked for as "U<name>.T<name>": name "NToNItemMapController" asks for
    // "UNToNItemMapController.TNToNItemMapController". It is held as the base class until the cast
    // below shows it has the role's type.
    auto made = TRttiUtil::CreateObjectAs<TDataConvertController>("U" + name + ".T" + name);
    auto* typed = dynamic_cast<T*>(made.get());
    if (!typed) throw EKalverinError("Cast Error: T" + name + " is not the controller its role needs");
    // Ownership moves to the typed pointer only after the cast succeeded, so on the throw above
    // `made` still deletes the object.
    made.release();
    std::unique_ptr<T> controller(typed);
    // Attach runs once the typed pointer owns the controller, so an exception from Attach still
    // frees it.
    controller->Attach(session);
    return controller;
}

// The source controller of an item type: the data-showing wrapper's pages
// show the sample rows themselves, so it stands for the plain controller.
std::string SourceControllerName(const TConvertSessionObjectFactory& factory, const std::string& itemType) {
    // When the item type registers the data-showing wrapper, the name is looked up again under the
    // item type with "_Origin" appended; any other name is used as it is.
    const std::string name = factory.GetSourceTypeClass(itemType, "SourceController");
    if (name != "ShowDataSourceController") return name;
    return factory.GetSourceTypeClass(itemType + "_Origin", "SourceController");
}

}  // namespace

TConvertWizard::TConvertWizard(const std::string& convertType) {
    RegisterWizardControllers();
    const TConvertSessionObjectFactory& factory = CurrentSessionObjectFactory();
    // The session is made before any controller, because each controller attaches to it.
    session_ = factory.NewSession(TConvertTypeOptions(convertType));
    TConvertSession& session = *session_;
    const TConvertTypeOptions& type = session.ConvertType();
    // Each controller is made by the class name the factory registers for its role.
    if (type.Is1To1()) {
        auto source = NewController<TDataConvertController>(SourceControllerName(factory, type.SourceType), session);
        // A one-to-one source must be a query or a table source controller; the object moves into
        // the member that matches its dynamic type, and the other getter stays null.
        if (auto* query = dynamic_cast<TQuerySourceController*>(source.get())) {
            source.release();
            querySource_.reset(query);
        } else if (auto* table = dynamic_cast<TTableSourceController*>(source.get())) {
            source.release();
            tableSource_.reset(table);
        } else {
            // Here `source` still owns the controller, so it is freed while the exception unwinds.
            throw EKalverinError("Cast Error: " + source->ClassName() + " is not a source controller");
        }
    } else {
        sourceSet_ = NewController<TSourceSetController>(
            factory.GetSourceTypeClass(ItemTypeOf(type.SourceType), "SourceSetChoiceController"), session);
    }
    if (type.IsNToN()) {
        destSet_ = NewController<TDestSetController>(
            factory.GetDestTypeClass(ItemTypeOf(type.DestType), "DestSetContainController"), session);
        // One class serves the item map of every many-to-many kind.
        itemMap_ = NewController<TItemMapController>("NToNItemMapController", session);
    } else {
        dest_ = NewController<TTableDestController>(factory.GetDestTypeClass(type.DestType, "DestController"), session);
    }
    // The summary controller is made for every kind, so summary_ is never null after construction,
    // and Controllers, Start and EnterSummary rely on that.
    summary_ = NewController<TSummaryController>("ConvertMiscController", session);
    BuildPages();
}

TConvertWizard::~TConvertWizard() = default;

const TConvertTypeOptions& TConvertWizard::ConvertType() const { return session_->ConvertType(); }

void TConvertWizard::BuildPages() {
    const TConvertTypeOptions& type = session_->ConvertType();
    const TConvertSessionObjectFactory& factory = CurrentSessionObjectFactory();
    // Each call appends to all three vectors at once, so index i of pages_, dialogClasses_ and
    // steps_ always describes the same page.
    auto add = [&](TWizardPage page, const std::string& itemType, const std::string& kind, TWizardStep step) {
        pages_.push_back(page);
        // The item map page is the same for every kind that has one.
        dialogClasses_.push_back(page == TWizardPage::ItemMap ? "TItemMapDlg"
                                                              : factory.GetDialogClassName(itemType, kind));
        steps_.push_back(std::move(step));
    };
    // A one-to-one kind into a single table gives Source, Dest, Summary, Convert. A kind that is
    // neither one-to-one nor many-to-many gives SourceSet, Dest, Summary, Convert. A many-to-many
    // kind gives SourceSet, DestSet, ItemMap, Summary, Convert.
    if (type.Is1To1()) {
        add(TWizardPage::Source, type.SourceType, "Source", {"Source", "Config Source"});
    } else {
        add(TWizardPage::SourceSet, type.SourceType, "SourceSet", {"Open Source", "Open Source Set"});
    }
    if (type.IsNToN()) {
        add(TWizardPage::DestSet, type.DestType, "DestSet", {"Target", "Set Target Set"});
        add(TWizardPage::ItemMap, type.DestType, "ItemMap", {"Map", "Map Items"});
    } else {
        add(TWizardPage::Dest, type.DestType, "Dest", {"Target", "Set Target"});
    }
    // The summary's dialog is looked up by the destination type, and the convert page's dialog by
    // the source type.
    add(TWizardPage::Summary, type.DestType, "Summary", {"Summary", "Summary"});
    add(TWizardPage::Convert, type.SourceType, "Convert", {"Convert", "Convert Data"});
}

size_t TConvertWizard::IndexOf(TWizardPage page) const {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] == page) return i;
    }
    // A kind without the page yields pages_.size(), and callers compare against that size before
    // they index.
    return pages_.size();
}

// The list holds only the controllers this kind made, in a fixed order that ends with the summary.
// SaveAll, ValidateAndSaveAll and LoadFile visit them in this order.
std::vector<TDataConvertController*> TConvertWizard::Controllers() const {
    std::vector<TDataConvertController*> all;
    if (tableSource_) all.push_back(tableSource_.get());
    if (querySource_) all.push_back(querySource_.get());
    if (sourceSet_) all.push_back(sourceSet_.get());
    if (dest_) all.push_back(dest_.get());
    if (destSet_) all.push_back(destSet_.get());
    if (itemMap_) all.push_back(itemMap_.get());
    all.push_back(summary_.get());
    return all;
}

// Fills the catalogue lists of the table source, source set and destination controllers the kind
// has, then loads the summary from the session. The query source and the item map get nothing
// here.
void TConvertWizard::Start() {
    if (tableSource_) tableSource_->FillSchemas();
    if (sourceSet_) sourceSet_->FillSchemas();
    if (dest_) dest_->FillLists();
    if (destSet_) destSet_->FillLists();
    summary_->LoadSessionOptions();
}

void TConvertWizard::EnterSummary() {
    SaveAll();
    summary_->FillSummary();
}

void TConvertWizard::Leave(size_t page) {
    // An index past the last page does nothing.
    if (page >= pages_.size()) return;
    switch (pages_[page]) {
        case TWizardPage::Source:
            if (tableSource_) {
                tableSource_->Validate();
                // If the view's data has no columns yet, the table named in the view is chosen
                // again before the destination is told that the source changed.
                if (tableSource_->View.Data.Columns.empty()) tableSource_->ChooseTable(tableSource_->View.Table);
            }
            if (querySource_) {
                querySource_->Validate();
                querySource_->ShowData();
            }
            dest_->SourceChanged();
            break;
        case TWizardPage::SourceSet: {
            // Here the options are stored before the check, the reverse of the order on the
            // destination pages.
            sourceSet_->SaveSessionOptions();
            sourceSet_->Validate();
            if (dest_) {
                // The destination page shows the columns of the first table.
                auto& sources = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet());
                // The selected columns are saved across Select(0) and put back before
                // PrepareConvert, so the first item is prepared with the choice made on the set
                // page.
                const auto keep = sources.Template().SelectedColumns;
                sources.Select(0);
                sources.Template().SelectedColumns = keep;
                sources.Template().PrepareConvert();
                dest_->SourceChanged();
            }
            break;
        }
        case TWizardPage::Dest:
            dest_->Validate();
            dest_->SaveSessionOptions();
            // Leaving the single destination page stores every controller and fills the summary,
            // which is the next page.
            EnterSummary();
            break;
        case TWizardPage::DestSet:
            destSet_->Validate();
            destSet_->SaveSessionOptions();
            itemMap_->Enter();
            break;
        case TWizardPage::ItemMap:
            itemMap_->Validate();
            EnterSummary();
            break;
        case TWizardPage::Summary:
            summary_->Validate();
            // The summary is checked and everything is stored before the Convert page is reached.
            SaveAll();
            break;
        case TWizardPage::Convert: break;
    }
}

void TConvertWizard::SaveAll() {
    for (TDataConvertController* controller : Controllers()) controller->SaveSessionOptions();
}

void TConvertWizard::ValidateAndSaveAll() {
    for (TDataConvertController* controller : Controllers()) controller->Validate();
    SaveAll();
}

void TConvertWizard::LoadFile(const std::string& file) {
    TLog::GetLogger()->Info("Load session file: " + file);
    const TConvertTypeOptions kind = CurrentSessionObjectFactory().ConvertTypeOfFile(file);
    // Only the kind names are compared. A file of another kind raises before the session changes.
    if (kind.ConvertType != session_->ConvertType().ConvertType) {
        throw EKalverinError("The session file " + file + " holds a " + kind.ConvertType + " session, not a " +
                             session_->ConvertType().ConvertType + " session.");
    }
    session_->LoadFromFile(file);
    if (sourceSet_ && dest_) {
        // The destination page maps the columns of the first chosen table.
        auto& sources = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet());
        // An empty set skips Select(0) here, unlike Leave.
        if (sources.Count() > 0) {
            const auto keep = sources.Template().SelectedColumns;
            sources.Select(0);
            sources.Template().SelectedColumns = keep;
            sources.Template().PrepareConvert();
        }
    }
    // Each controller reloads from the freshly loaded session before the summary is rebuilt from
    // them.
    for (TDataConvertController* controller : Controllers()) controller->LoadSessionOptions();
    summary_->FillSummary();
}

void TConvertWizard::AfterRun() {
    // Only kinds with an item map do anything here.
    if (itemMap_) itemMap_->LoadSessionOptions();
}

}  // namespace kalverin
