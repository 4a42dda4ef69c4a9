#pragma once
// Source set options: the sources of a session. A one-item set wraps one
// source options object (a table or a query); a many-item set holds the
// chosen tables of one schema (TSchemaChoiceOptions) and a table source
// options object that serves as the template pointed at each table in turn.
// The set owns its parts.

#include <memory>
#include <string>
#include <vector>

#include "session/SourceOptions.h"

namespace kalverin {

class TSourceSetOptions : public TDataConvertModel {
public:
    const std::string& ItemType() const { return itemType_; }
    TSourceOptions& Current() { return *inner_; }
    const TSourceOptions& Current() const { return *inner_; }

    virtual size_t Count() const = 0;
    // Makes the inner source options describe item k.
    virtual void Select(size_t k) = 0;
    virtual std::string ItemDescription(size_t k) const = 0;

protected:
    TSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> inner);
    std::string itemType_;
    std::unique_ptr<TSourceOptions> inner_;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
    KALVERIN_CLASS(T1ItemSourceSetOptions)
public:
    T1ItemSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> inner);
    size_t Count() const override { return 1; }
    void Select(size_t) override {}
    std::string ItemDescription(size_t) const override { return inner_->GetOneLineDescription(); }
    std::string GetDescription() const override { return inner_->GetOneLineDescription(); }

    void SaveToFile(TIniFile& ini, const std::string& section) const override { inner_->SaveToFile(ini, section); }
    void LoadFromFile(const TIniFile& ini, const std::string& section) override { inner_->LoadFromFile(ini, section); }
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { inner_->AfterLoad(); }
};

// The ordered list of chosen source table names ("SelectedItems").
class TSourceItemsOptions : public TDataConvertModel {
    KALVERIN_CLASS(TSourceItemsOptions)
public:
    std::vector<std::string> Items;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    // "SelectedItems", else "Tables", else "Collections", else the checked
    // source names of "TableMaps".
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TSchemaChoiceOptions : public TDataConvertModel {
    KALVERIN_CLASS(TSchemaChoiceOptions)
public:
    TSourceSchemaOptions SchemaOptions;
    TSourceItemsOptions ItemsOptions;

    size_t Count() const { return ItemsOptions.Items.size(); }
    // Points `source` at table k of the choice (schema, table and item name).
    void Select(size_t k, TTableSourceOptions& source) const;
    // The schema, or the source database's name when no schema is chosen.
    std::string GetDescription() const override;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { SchemaOptions.AfterLoad(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
    KALVERIN_CLASS(TNItemSourceSetOptions)
public:
    // `templateOptions` must be a TTableSourceOptions.
    TNItemSourceSetOptions(std::string itemType, std::string setType, std::unique_ptr<TSourceOptions> templateOptions,
                           std::unique_ptr<TSchemaChoiceOptions> choice);
    const std::string& SetType() const { return setType_; }
    TSchemaChoiceOptions& Choice() { return *choice_; }
    const TSchemaChoiceOptions& Choice() const { return *choice_; }
    TTableSourceOptions& Template() { return static_cast<TTableSourceOptions&>(*inner_); }
    const TTableSourceOptions& Template() const { return static_cast<const TTableSourceOptions&>(*inner_); }

    size_t Count() const override { return choice_->Count(); }
    // Points the template at table k; for a many-to-many set its column
    // selection is cleared first. The template's structure is read by the
    // item's preparation.
    void Select(size_t k) override;
    // Selects the chosen table named `table` (compared without case); false when none is.
    bool SelectByName(const std::string& table);
    std::string ItemDescription(size_t k) const override;
    std::string GetDescription() const override { return choice_->GetDescription(); }

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { choice_->AfterLoad(); }

private:
    std::string setType_;
    std::unique_ptr<TSchemaChoiceOptions> choice_;
};

}  // namespace kalverin
