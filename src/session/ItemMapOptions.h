#pragma once
// Item map options: which source goes to which destination, item by item.
// A one-to-one map has one item; a many-into-one map has one item per chosen
// source table, all loading into the one destination; a many-to-many map keeps
// a list of table pairs (TItemMapItem) with a column mapping per source table,
// and makes sure each destination table exists before its item runs. A map
// knows the session's source and destination sets but does not own them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/DestSetOptions.h"
#include "session/SourceSetOptions.h"

namespace kalverin {

// The destination name that asks for a table named like the source table.
inline constexpr const char* ToBeCreated = "To Be Created";

class TItemMapOptions : public TDataConvertModel {
public:
    virtual void SetSourceSet(TSourceSetOptions* set) { sourceSet_ = set; }
    virtual void SetDestSet(TDestSetOptions* set) { destSet_ = set; }
    virtual size_t Count() const = 0;
    // Points the source set and the destination set at item k.
    virtual void Select(size_t k) = 0;
    virtual void AfterConvertOne(size_t k) {}
    // The watermark column item k names of its own (empty: none of its own).
    virtual std::string ItemWatermark(size_t k) const { return {}; }
    // Whether selecting item k created its destination table.
    virtual bool CreatedDest(size_t k) const { return false; }

    void SaveToFile(TIniFile&, const std::string&) const override {}
    void LoadFromFile(const TIniFile&, const std::string&) override {}

protected:
    TSourceSetOptions* sourceSet_ = nullptr;
    TDestSetOptions* destSet_ = nullptr;
};

class T1To1ItemMapOptions : public TItemMapOptions {
    KALVERIN_CLASS(T1To1ItemMapOptions)
public:
    size_t Count() const override { return 1; }
    // Makes the destination table first when the item asks for it and it is missing.
    void Select(size_t) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TNTo1ItemMapOptions : public TItemMapOptions {
    KALVERIN_CLASS(TNTo1ItemMapOptions)
public:
    size_t Count() const override { return sourceSet_ ? sourceSet_->Count() : 0; }
    // Selects source item k and marks the destination as shared, first and last.
    void Select(size_t k) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// One table pair of a many-to-many map.
struct TItemMapItem {
    TItemMapItem() = default;
    TItemMapItem(bool checked, std::string source, std::string dest, bool created = false, std::string watermark = {})
        : Checked(checked),
          SourceName(std::move(source)),
          DestName(std::move(dest)),
          Created(created),
          Watermark(std::move(watermark)) {}

    bool Checked = true;
    std::string SourceName;
    std::string DestName;
    bool Created = false;  // the destination table was created by this run
    // The item's watermark column ("Watermark=COLUMN" after the names in "TableMaps").
    std::string Watermark;
    bool operator==(const TItemMapItem& o) const {
        return Checked == o.Checked && SourceName == o.SourceName && DestName == o.DestName && Watermark == o.Watermark;
    }
};
using TItemMapList = std::vector<TItemMapItem>;

// Saves nothing; on load, fills the list with one checked entry per chosen
// source table ("SelectedItems", else "SelectedTables", else "Tables").
class TTableItemMapSourceColumnOptions : public TDataConvertModel {
    KALVERIN_CLASS(TTableItemMapSourceColumnOptions)
public:
    void SetList(TItemMapList* list) { list_ = list; }
    void SaveToFile(TIniFile&, const std::string&) const override {}
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

private:
    TItemMapList* list_ = nullptr;
};

// Keeps the table pairs ("TableMaps") and each source table's column mapping
// ("FieldsMaps"), and creates destination tables that are missing.
class TTableItemMapDestColumnOptions : public TDataConvertModel {
    KALVERIN_CLASS(TTableItemMapDestColumnOptions)
public:
    void SetList(TItemMapList* list) { list_ = list; }
    // Source table name -> its field map text (compared without case).
    std::map<std::string, std::string> FieldMaps;
    std::string FieldMapOf(const std::string& sourceTable) const;
    void SetFieldMap(const std::string& sourceTable, const std::string& text);

    std::string TableMapsText() const;
    std::string FieldsMapsText() const;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

private:
    TItemMapList* list_ = nullptr;
};

class TNToNItemMapOptions : public TItemMapOptions {
    KALVERIN_CLASS(TNToNItemMapOptions)
public:
    TNToNItemMapOptions(std::unique_ptr<TTableItemMapSourceColumnOptions> sourceColumns,
                        std::unique_ptr<TTableItemMapDestColumnOptions> destColumns);

    TItemMapList& Items() { return items_; }
    const TItemMapList& Items() const { return items_; }
    TTableItemMapDestColumnOptions& DestColumns() { return *destColumns_; }

    // Checked entries.
    size_t Count() const override;
    // Index in Items() of the k-th checked entry; fails with
    // "TNToNItemMapOptions.GetOriginIndex(k)".
    size_t GetOriginIndex(size_t k) const;
    // Selects the source table of item k, makes sure its destination table
    // exists (creating it for "To Be Created" or when missing), points the
    // destination at it and applies the item's column mapping.
    void Select(size_t k) override;
    std::string ItemWatermark(size_t k) const override { return items_[GetOriginIndex(k)].Watermark; }
    bool CreatedDest(size_t k) const override { return items_[GetOriginIndex(k)].Created; }

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

private:
    // Makes the destination table `destName` from the selected source, with
    // its keys and indexes as tags; returns the name it got and fills
    // `fieldMap` (source column = created field). Raises when it fails.
    std::string CreateDestTable(const std::string& destName, TNameValueList& fieldMap);
    // Applies a remembered field map to the selected source and the destination.
    void ApplyFieldMap(const std::string& text);
    // The field map text of the current source selection and destination mapping.
    std::string CurrentFieldMap() const;

    TItemMapList items_;
    std::unique_ptr<TTableItemMapSourceColumnOptions> sourceColumns_;
    std::unique_ptr<TTableItemMapDestColumnOptions> destColumns_;
};

}  // namespace kalverin
