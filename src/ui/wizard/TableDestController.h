#pragma once
// The wizard page of the destination table: schema, table, load type,
// update key, watermark and the columns map, and the design a new table
// starts from. Catalogue errors propagate. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/DataConvertController.h"
#include "ui/wizard/FieldMap.h"
#include "ui/wizard/FieldMapController.h"

namespace kalverin {

class TConvertRowsSelectOptions;
class TConvertSession;
class TSourceOptions;
class TTableCreator;
class TTableDestOptions;
class TTableInfo;

// What the create-table dialog starts from for a new destination table: a
// table source's structure mapped to the destination (Table), or else a
// table name with the source's columns as name = type.
struct TNewTableProposal {
    TNewTableProposal();
    ~TNewTableProposal();
    TNewTableProposal(TNewTableProposal&&) noexcept;
    std::unique_ptr<TTableInfo> Table;
    std::string TableName;
    TNameValueList Columns;
};

// The destination table: schema, table, load type, update key, and its columns map.
class TTableDestController : public TDataConvertController {
public:
    struct TView : TSchemaTableLists {
        std::string Table;
        std::string LoadType = "Append";
        std::vector<std::string> KeyCandidates;
        std::string UpdateKey;  // one field, or several joined by "+" (SplitUpdateKey)
        // "Update Key" is shown only for Update and Upsert.
        bool KeyVisible() const;
        // The source column later runs read from (empty: every run reads
        // every row), chosen among the source's columns; no choices: not offered.
        std::string Watermark;
        std::vector<std::string> WatermarkChoices;
    };
    TTableDestController();
    ~TTableDestController() override;
    std::string ClassName() const override { return "TTableDestController"; }
    // The session's current destination table, mapped from its current source.
    void Attach(TConvertSession& session) override;
    TView View;
    TFieldMapController& FieldMap() { return *fieldMap_; }

    void FillLists();
    // Adds `field` to the end of the update key, or takes it out.
    void SetKeyField(const std::string& field, bool inKey);
    void ChooseSchema(const std::string& schema);
    // Refills the key candidates and the field list; maps the columns anew.
    void ChooseTable(const std::string& table);
    void ChooseLoadType(const std::string& loadType);
    // The source was chosen anew: preselects the table named like the
    // source item (letter case ignored) and maps the columns again.
    void SourceChanged();
    // The design a new destination table starts from, in the terms of
    // `creator` (the destination's table creator): a table source's mapped
    // structure named after the source table, a query's columns with the DBF
    // types of their field types, or the source's column names.
    TNewTableProposal ProposeNewTable(const TTableCreator& creator) const;
    // A table was made for the destination: refills the list and chooses it.
    void TableCreated(const std::string& table);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    void ReadTable();
    // Which source the columns map was made for: its name and columns.
    std::string SourceKey() const;
    std::string mappedSource_;
    TTableDestOptions* model_ = nullptr;
    std::function<TSourceOptions&()> source_;
    std::unique_ptr<TFieldMapController> fieldMap_;
    std::unique_ptr<class TDestFieldFormats> formats_;
    TConvertRowsSelectOptions* rows_ = nullptr;  // keeps the session's watermark
    bool offerWatermark_ = true;
    // The source's columns, or none where no watermark is offered.
    std::vector<std::string> WatermarkChoices() const;
};

}  // namespace kalverin
