#pragma once
// The controllers of the conversion wizard's pages. Each knows one option
// model of the session and one view (a plain struct with what the page
// shows), copies the model into the view (LoadSessionOptions) and back
// (SaveSessionOptions), checks the view (Validate, raising EWizardCheck) and
// does the page's work (refilling lists from the catalogues, reading a
// source's columns and sample rows, mapping fields). Pages only show the
// view and forward the user's commands, so every rule is tested without a
// window. Catalogue reads go through the published convert context; their
// errors propagate. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "base/RttiUtil.h"
#include "ui/wizard/FieldMap.h"

namespace kalverin {

class TConvertRowsSelectOptions;

class TConvertSession;
class TDBDictionary;
class TNItemSourceSetOptions;
class TNItemDestSetOptions;
class TNToNItemMapOptions;
class TQuerySourceOptions;
class TSourceOptions;
class TTableCreator;
class TTableDestOptions;
class TTableInfo;
class TTableSourceOptions;

// A grid of sample rows: a header of column names and at most 10 rows.
struct TSampleGrid {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

class TDataConvertController : public TObject {
public:
    static constexpr const char* StaticClassName = "TDataConvertController";
    // Takes the controller's model (or models) from the session; called once,
    // right after the controller is made by its registered class name.
    virtual void Attach(TConvertSession& session) = 0;
    // Model into view; errors come back as "Class: <name>.LoadSessionOptions, <message>".
    void LoadSessionOptions();
    // View into model; errors as "Class: <name>.SaveSessionOptions, <message>".
    void SaveSessionOptions();
    // Raises EWizardCheck for the first thing the page must not pass with.
    virtual void Validate() {}
    // Messages the last load gave (names stored in the session that the
    // catalogue no longer lists); shown by the page, they stop nothing.
    std::vector<std::string> LoadNotes;

protected:
    virtual void DoLoad() {}
    virtual void DoSave() {}
};

// One source table or view: schema, "Show Views", table and its sample rows.
class TTableSourceController : public TDataConvertController {
public:
    struct TView {
        bool HasSchemas = true;
        std::vector<std::string> Schemas;
        std::string Schema;
        bool ShowViews = false;
        std::vector<std::string> Tables;
        std::string Table;
        TSampleGrid Data;
    };
    std::string ClassName() const override { return "TTableSourceController"; }
    void Attach(TConvertSession& session) override;
    TView View;

    // Fills the schema list; the schema starts as the model's, else the catalogue's default.
    void FillSchemas();
    void ChooseSchema(const std::string& schema);
    void SetShowViews(bool show);
    // Reads the chosen table's columns and sample rows (a new table converts all its columns).
    void ChooseTable(const std::string& table);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    void RefreshTables();
    TTableSourceOptions* model_ = nullptr;
};

// The result of one query.
class TQuerySourceController : public TDataConvertController {
public:
    struct TView {
        std::string Sql;
        TSampleGrid Data;
    };
    std::string ClassName() const override { return "TQuerySourceController"; }
    void Attach(TConvertSession& session) override;
    TView View;
    // "Show Data": runs the query for its columns and sample rows.
    void ShowData();
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TQuerySourceOptions* model_ = nullptr;
};

// The tables chosen from one source schema.
class TSourceSetController : public TDataConvertController {
public:
    struct TRow {
        bool Include = false;
        std::string Table;
    };
    struct TView {
        bool HasSchemas = true;
        std::vector<std::string> Schemas;
        std::string Schema;
        bool ShowViews = false;
        std::vector<TRow> Rows;
    };
    std::string ClassName() const override { return "TNItemSourceSetController"; }
    void Attach(TConvertSession& session) override;
    TView View;

    void FillSchemas();
    void ChooseSchema(const std::string& schema);
    void SetShowViews(bool show);
    void SelectAll(bool include);
    void Validate() override;
    // The checked table names, in grid order.
    std::vector<std::string> CheckedTables() const;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    void RefreshRows(const std::vector<std::string>& checked);
    TNItemSourceSetOptions* model_ = nullptr;
};

// The columns map of one source into one destination table.
class TFieldMapController : public TDataConvertController {
public:
    TFieldMapController(std::function<TSourceOptions&()> source, TTableDestOptions& dest)
        : source_(std::move(source)), dest_(dest) {}
    std::string ClassName() const override { return "TTableFieldMapController"; }
    // Made by its destination controller with the models it works on.
    void Attach(TConvertSession&) override {}
    TFieldMapRows Rows;
    std::vector<std::string> DestFields;  // the field list of the destination table
    std::string UpdateKey;                // set by the destination page before a check
    TFormatChoicesOf FormatChoices;

    void AutoMap();
    void SelectAll(bool include);
    // Sets the field of row `row` (with that field's format choices).
    void SetField(size_t row, const std::string& field);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    std::function<TSourceOptions&()> source_;
    TTableDestOptions& dest_;
};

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
    struct TView {
        bool HasSchemas = false;
        std::vector<std::string> Schemas;
        std::string Schema;
        std::vector<std::string> Tables;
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

// The destination schema and load type of a many-to-many session.
class TDestSetController : public TDataConvertController {
public:
    struct TView {
        bool HasSchemas = false;
        std::vector<std::string> Schemas;
        std::string Schema;
        std::vector<std::string> Tables;
        std::string LoadType = "Append";  // "Replace" or "Append"
    };
    std::string ClassName() const override { return "TNItemDestSetController"; }
    void Attach(TConvertSession& session) override;
    TView View;
    void FillLists();
    void ChooseSchema(const std::string& schema);

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TNItemDestSetOptions* model_ = nullptr;
};

// The pairs of a many-to-many session and their field maps.
class TItemMapController : public TDataConvertController {
public:
    struct TRow {
        bool Include = true;
        std::string Source;
        std::string Dest;
        std::string Watermark;  // the item's watermark column; empty: none
    };
    std::string ClassName() const override { return "TNToNItemMapController"; }
    void Attach(TConvertSession& session) override;
    std::vector<TRow> Rows;
    // The destination schema's tables followed by "To Be Created".
    std::vector<std::string> DestChoices;

    // Rows for the chosen source tables; a table without a stored pair gets
    // the destination of its name (a dotted name cut at its last dot), else
    // the one named as the destination's table creator would name a table
    // made for it, else "To Be Created"; pairs with an existing table and no
    // field map are mapped automatically.
    void Enter();
    void SelectAll(bool include);
    // The "Map Fields" rows of row `row`: its stored field map, else mapped
    // automatically. Refuses a row whose destination is "To Be Created".
    TFieldMapRows FieldsOf(size_t row, std::vector<std::string>* destFields = nullptr);
    // The format choices of the destination fields of the last FieldsOf.
    TFormatChoicesOf FieldChoices;
    void StoreFields(size_t row, const TFieldMapRows& rows);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    bool DestExists(const std::string& name) const;
    std::vector<std::string> SourceColumns(const std::string& table) const;
    TNToNItemMapOptions* model_ = nullptr;
    TNItemSourceSetOptions* sources_ = nullptr;
    TNItemDestSetOptions* dests_ = nullptr;
};

// Rows window, errors to allow, log file, the items run at once (offered for
// a many-to-many session only); the session description and preview.
class TSummaryController : public TDataConvertController {
public:
    struct TView {
        std::string Summary;
        std::string RowsType = "All";  // "All" or "Part"
        std::string Rows = "0";
        std::string SkipRows = "0";
        std::string ErrorsToAllow = "50";
        std::string LogFile;
        std::string Verify = "None";  // "None", "Count" or "Full"
        bool JobsOffered = false;
        int Jobs = 1;
        TSampleGrid Preview;
    };
    std::string ClassName() const override { return "TConvertMiscController"; }
    void Attach(TConvertSession& session) override { session_ = &session; }
    TView View;
    // The description and, for one destination table, the preview of the sample rows.
    void FillSummary();
    // Checks that the log file can be created; empties the field when not.
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TConvertSession* session_ = nullptr;
};

// Registers the controllers in the class registry under the names the
// session object factory's tables give them ("UTableSourceController.
// TTableSourceController", "USchemaChoiceController.TSchemaChoiceController",
// ...); registering again is harmless.
void RegisterWizardControllers();

// The source and destination catalogue readers of the published context.
TDBDictionary& SourceDictionary();
TDBDictionary& DestDictionary();

}  // namespace kalverin
