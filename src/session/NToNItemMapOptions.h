#pragma once
// The many-to-many item map: a list of table pairs with a column mapping per
// source table; selecting an item makes sure its destination table exists
// (creating it when asked for or missing) before the item runs. Owns its
// two column option models. Failures raise EKalverinError naming the table.

#include <memory>
#include <string>

#include "session/ItemMapColumnOptions.h"
#include "session/ItemMapOptions.h"

namespace kalverin {

class TNameValueList;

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
