#pragma once
// The table pairs of a many-to-many map (TItemMapItem) and the two option
// models that read and write them in a session file: the chosen source
// tables, and the pairs with each source table's column mapping. Neither
// owns the list it fills. Failures of a read raise EKalverinError.

#include <map>
#include <string>
#include <vector>

#include "session/DataConvertModel.h"

namespace kalverin {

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

// A composite value of a session file, with ";" where it uses "#" for it.
std::string WithSemicolons(const std::string& text);

}  // namespace kalverin
