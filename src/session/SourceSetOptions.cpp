/*
 * Implements the source sets of a session. A one-item set forwards every call to its single source
 * options. A many-item set keeps a TSchemaChoiceOptions list of chosen tables and repoints one
 * TTableSourceOptions template at item k through Select, splitting "schema.table" names when no
 * schema is chosen. For a many-into-one set the template is saved, loaded and compared along with
 * the choice; a many-to-many set clears the template's columns on each Select and persists only
 * the choice. Item lists load from several keys, with the first non-empty one used.
 */
#include "session/SourceSetOptions.h"

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "session/SessionValues.h"

namespace kalverin {

TSourceSetOptions::TSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> inner)
    : itemType_(std::move(itemType)), inner_(std::move(inner)) {}

T1ItemSourceSetOptions::T1ItemSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> inner)
    : TSourceSetOptions(std::move(itemType), std::move(inner)) {}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    // Only the inner options are compared; the item type is not.
    return inner_->Equals(*SameClass(*this, other).inner_);
}

// --- TSourceItemsOptions

void TSourceItemsOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "SelectedItems", EncodeCommaList(Items));
}

void TSourceItemsOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    for (const char* key : {"SelectedItems", "Tables", "Collections"}) {
        // The first key that yields a non-empty list wins; later keys are not read.
        Items = DecodeCommaList(ReadSessionRaw(ini, section, key));
        if (!Items.empty()) return;
    }
    // The checked source tables of the table pairs.
    const std::string maps = ReadSessionText(ini, section, "TableMaps");
    if (maps.empty()) return;
    // When the value contains no ";", "#" is taken as the field separator, so "#"-separated and
    // ";"-separated pairs load alike.
    const std::string pairs = maps.find(';') == std::string::npos ? ReplaceAll(maps, "#", ";") : maps;
    for (const auto& entry : Split(pairs, '|')) {
        const auto parts = Split(entry, ';');
        // Entries with fewer than two fields are skipped; the second field is the source table
        // name.
        if (parts.size() >= 2 && ParseListBool(parts[0])) Items.push_back(parts[1]);
    }
}

bool TSourceItemsOptions::Equals(const TDataConvertModel& other) const {
    return Items == SameClass(*this, other).Items;
}

// --- TSchemaChoiceOptions

void TSchemaChoiceOptions::Select(size_t k, TTableSourceOptions& source) const {
    // at() throws std::out_of_range for k past the end of the list.
    const std::string& item = ItemsOptions.Items.at(k);
    std::string schema = SchemaOptions.Schema, table = item;
    // Without a chosen schema each item may name its own ("sales.Orders"),
    // so that one session can take the tables of several schemas.
    if (Trim(schema).empty()) {
        // Splits at the first dot, so "a.b.c" gives schema "a" and table "b.c"; with a schema
        // chosen the whole item is the table name, dots included.
        if (const auto dot = item.find('.'); dot != std::string::npos) {
            schema = item.substr(0, dot);
            table = item.substr(dot + 1);
        }
    }
    source.SetSchema(schema);
    source.SetTableName(table);
    // The item name keeps the full text, e.g. "sales.Orders", and becomes what GetItemName
    // reports.
    source.ItemName = item;
}

std::string TSchemaChoiceOptions::GetDescription() const {
    return Trim(SchemaOptions.Schema).empty() ? SourceDatabaseName() : SchemaOptions.Schema;
}

void TSchemaChoiceOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    SchemaOptions.SaveToFile(ini, section);
    ItemsOptions.SaveToFile(ini, section);
}

void TSchemaChoiceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    SchemaOptions.LoadFromFile(ini, section);
    ItemsOptions.LoadFromFile(ini, section);
}

bool TSchemaChoiceOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    return SchemaOptions.Equals(o.SchemaOptions) && ItemsOptions.Equals(o.ItemsOptions);
}

// --- TNItemSourceSetOptions

TNItemSourceSetOptions::TNItemSourceSetOptions(std::string itemType, std::string setType,
                                               std::unique_ptr<TSourceOptions> templateOptions,
                                               std::unique_ptr<TSchemaChoiceOptions> choice)
    : TSourceSetOptions(std::move(itemType), std::move(templateOptions)),
      setType_(std::move(setType)),
      choice_(std::move(choice)) {
    // Checked here so that the static_cast in Template() is always valid.
    if (!dynamic_cast<TTableSourceOptions*>(inner_.get())) {
        throw EKalverinError("TNItemSourceSetOptions: the template of a table set must be a table source.");
    }
    inner_->SetType = setType_;
}

void TNItemSourceSetOptions::Select(size_t k) {
    // For a many-to-many set the emptied selection is turned into every column by PrepareConvert's
    // ValidateSelection; a many-into-one set keeps one selection across all tables.
    if (setType_ == SetTypeNToN) Template().ClearSelection();
    choice_->Select(k, Template());
}

bool TNItemSourceSetOptions::SelectByName(const std::string& table) {
    const auto& items = choice_->ItemsOptions.Items;
    for (size_t k = 0; k < items.size(); ++k) {
        // The first item matching without case wins.
        if (SameText(items[k], table)) {
            Select(k);
            return true;
        }
    }
    return false;
}

std::string TNItemSourceSetOptions::ItemDescription(size_t k) const {
    // A temporary is pointed at item k so the template itself is not repointed by a description.
    TTableSourceOptions item;
    choice_->Select(k, item);
    return item.GetOneLineDescription();
}

void TNItemSourceSetOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    choice_->SaveToFile(ini, section);
    // The template's selection and table apply to every table of a
    // many-into-one set; a many-to-many set keeps its columns per table.
    if (setType_ == SetTypeNTo1) inner_->SaveToFile(ini, section);
}

void TNItemSourceSetOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    choice_->LoadFromFile(ini, section);
    if (setType_ == SetTypeNTo1) inner_->LoadFromFile(ini, section);
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    if (setType_ != o.setType_ || !choice_->Equals(*o.choice_)) return false;
    // The template is compared only for many-into-one sets, matching what SaveToFile writes.
    return setType_ != SetTypeNTo1 || inner_->Equals(*o.inner_);
}

}  // namespace kalverin
