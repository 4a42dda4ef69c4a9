#include "ui/wizard/ConvertWizard.h"

#include "base/Error.h"
#include "log/Log.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

TConvertWizard::TConvertWizard(const std::string& convertType) {
    session_ = CurrentSessionObjectFactory().NewSession(TConvertTypeOptions(convertType));
    const TConvertTypeOptions& type = session_->ConvertType();
    auto source = [this]() -> TSourceOptions& { return session_->SourceSet().Current(); };
    if (type.Is1To1()) {
        if (type.SourceType == "Query") {
            querySource_ = std::make_unique<TQuerySourceController>(
                dynamic_cast<TQuerySourceOptions&>(session_->SourceSet().Current()));
        } else {
            tableSource_ = std::make_unique<TTableSourceController>(
                dynamic_cast<TTableSourceOptions&>(session_->SourceSet().Current()));
        }
    } else {
        sourceSet_ = std::make_unique<TSourceSetController>(dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet()));
    }
    if (type.IsNToN()) {
        auto& dests = dynamic_cast<TNItemDestSetOptions&>(session_->DestSet());
        destSet_ = std::make_unique<TDestSetController>(dests);
        itemMap_ = std::make_unique<TItemMapController>(dynamic_cast<TNToNItemMapOptions&>(session_->ItemMap()),
                                                        dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet()),
                                                        dests);
    } else {
        dest_ = std::make_unique<TTableDestController>(session_->DestSet().Current(), source);
    }
    summary_ = std::make_unique<TSummaryController>(*session_);
    BuildPages();
}

TConvertWizard::~TConvertWizard() = default;

const TConvertTypeOptions& TConvertWizard::ConvertType() const { return session_->ConvertType(); }

void TConvertWizard::BuildPages() {
    const TConvertTypeOptions& type = session_->ConvertType();
    const TConvertSessionObjectFactory& factory = CurrentSessionObjectFactory();
    auto add = [&](TWizardPage page, const std::string& itemType, const std::string& kind, TWizardStep step) {
        pages_.push_back(page);
        // The item map page is the same for every kind that has one.
        dialogClasses_.push_back(page == TWizardPage::ItemMap ? "TItemMapDlg" : factory.GetDialogClassName(itemType, kind));
        steps_.push_back(std::move(step));
    };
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
    add(TWizardPage::Summary, type.DestType, "Summary", {"Summary", "Summary"});
    add(TWizardPage::Convert, type.SourceType, "Convert", {"Convert", "Convert Data"});
}

size_t TConvertWizard::IndexOf(TWizardPage page) const {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] == page) return i;
    }
    return pages_.size();
}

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
    if (page >= pages_.size()) return;
    switch (pages_[page]) {
        case TWizardPage::Source:
            if (tableSource_) {
                tableSource_->Validate();
                if (tableSource_->View.Data.Columns.empty()) tableSource_->ChooseTable(tableSource_->View.Table);
            }
            if (querySource_) {
                querySource_->Validate();
                querySource_->ShowData();
            }
            dest_->SourceChanged();
            break;
        case TWizardPage::SourceSet: {
            sourceSet_->SaveSessionOptions();
            sourceSet_->Validate();
            if (dest_) {
                // The destination page shows the columns of the first table.
                auto& sources = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet());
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
            SaveAll();
            break;
        case TWizardPage::Convert:
            break;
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
    if (kind.ConvertType != session_->ConvertType().ConvertType) {
        throw EKalverinError("The session file " + file + " holds a " + kind.ConvertType + " session, not a " +
                             session_->ConvertType().ConvertType + " session.");
    }
    session_->LoadFromFile(file);
    if (sourceSet_ && dest_) {
        // The destination page maps the columns of the first chosen table.
        auto& sources = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSet());
        if (sources.Count() > 0) {
            const auto keep = sources.Template().SelectedColumns;
            sources.Select(0);
            sources.Template().SelectedColumns = keep;
            sources.Template().PrepareConvert();
        }
    }
    for (TDataConvertController* controller : Controllers()) controller->LoadSessionOptions();
    summary_->FillSummary();
}

void TConvertWizard::AfterRun() {
    if (itemMap_) itemMap_->LoadSessionOptions();
}

}  // namespace kalverin
