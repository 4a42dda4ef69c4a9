/*
 * Runs a many-to-many map over one list of table pairs, items_, which the two column option models
 * fill on load and this class reads and rewrites. Count and GetOriginIndex see only checked pairs,
 * so item k is the k-th checked pair. Select resolves pair k: it points the source set at the
 * pair's table, finds or creates the destination table, and builds the column mapping. The mapping
 * comes from the created table's field map, from the saved text, or from matching names, in that
 * order of preference. CurrentFieldMap writes the text that ApplyFieldMap reads back. Select needs
 * table-kind sets and a current convert context holding the databases.
 */
#include "session/NToNItemMapOptions.h"

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "db/creators/CreateDestTableCommand.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "log/Log.h"
#include "session/ConvertContext.h"
#include "session/DestTableMaker.h"
#include "session/SessionValues.h"
#include "values/TableStruct.h"

namespace kalverin {

namespace {

// Throws, naming the table, when there is no database to ask.
std::vector<std::string> FieldNamesOf(TDBObjectFactory* factory, const std::string& schema, const std::string& table) {
    if (!factory) throw EKalverinError("There is no database to read the columns of " + table + " from.");
    return factory->GetDBDictionary()->GetFieldNames(schema, table);
}

// Compares without case and returns the first match: "name" in {"ID","NAME"} gives 1, a missing
// name gives -1.
int IndexOfName(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (SameText(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Both models are dereferenced here, so neither may be null; each is given items_, so a load
// through them fills the list this class reads.
TNToNItemMapOptions::TNToNItemMapOptions(std::unique_ptr<TTableItemMapSourceColumnOptions> sourceColumns,
                                         std::unique_ptr<TTableItemMapDestColumnOptions> destColumns)
    : sourceColumns_(std::move(sourceColumns)), destColumns_(std::move(destColumns)) {
    sourceColumns_->SetList(&items_);
    destColumns_->SetList(&items_);
}

// Unchecked pairs are skipped: {checked, unchecked, checked} gives 2.
size_t TNToNItemMapOptions::Count() const {
    size_t n = 0;
    for (const auto& item : items_) n += item.Checked ? 1 : 0;
    return n;
}

// Maps a position among checked pairs to the list index: with {checked, unchecked, checked}, k=1
// gives 2. A k at or past Count() throws.
size_t TNToNItemMapOptions::GetOriginIndex(size_t k) const {
    size_t seen = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].Checked) continue;
        if (seen++ == k) return i;
    }
    throw EKalverinError("TNToNItemMapOptions.GetOriginIndex(" + std::to_string(k) + ")");
}

// The pair found here is written back (Created, DestName), so the shared list holds the table
// actually used.
void TNToNItemMapOptions::Select(size_t k) {
    TItemMapItem& entry = items_[GetOriginIndex(k)];
    auto* sources = dynamic_cast<TNItemSourceSetOptions*>(sourceSet_);
    auto* dests = dynamic_cast<TNItemDestSetOptions*>(destSet_);
    if (!sources || !dests) throw EKalverinError("TNToNItemMapOptions.Select: the session's sets are not table sets.");
    if (!sources->SelectByName(entry.SourceName)) {
        // A pair whose source is not among the chosen tables still names its table.
        sources->Template().ClearSelection();
        // The schema is the one chosen for the source set, since the pair names only a table.
        sources->Template().SetSchema(sources->Choice().SchemaOptions.Schema);
        sources->Template().SetTableName(entry.SourceName);
        sources->Template().ItemName = entry.SourceName;
    }
    // "To Be Created" is recognised after trimming and without case, and means a table named like
    // the source table.
    std::string destName =
        SameText(Trim(entry.DestName), ToBeCreated) ? sources->Template().GetTableName() : entry.DestName;

    // The destination table exists already when a table of that name differs
    // at most in letter case (DBF file names are matched without case).
    dests->Contain().RefreshTableNames();
    bool created = false;
    TNameValueList createdFields;
    const auto& existing = dests->Contain().TableNames;
    const int at = IndexOfName(existing, destName);
    if (at >= 0) {
        // The store's spelling is kept, so later reads ask for the name as it exists.
        destName = existing[at];
    } else {
        // The creator may return a name other than the one asked for; createdFields receives each
        // source column's new field.
        destName = CreateDestTable(destName, createdFields);
        created = true;
    }
    entry.Created = created;
    entry.DestName = destName;
    dests->PointAt(destName);

    TTableSourceOptions& source = sources->Template();
    // Columns are read from the source database on every selection, so the mapping follows the
    // table as it is now.
    source.OriginColumns = FieldNamesOf(CurrentConvertContext().SourceDB, source.GetSchema(), source.GetTableName());
    TTableDestOptions& dest = dests->Current();
    const auto destFields = FieldNamesOf(CurrentConvertContext().DestDB, dest.GetSchema(), dest.GetTableName());
    const std::string remembered = destColumns_->FieldMapOf(entry.SourceName);
    // A newly created table always gets the mapping from its creation, even when a saved one
    // exists, and that mapping is saved for the pair.
    if (created) {
        // A table made from this source: each column goes to the field made for it.
        source.ClearSelection();
        dest.ClearMapping();
        for (size_t i = 0; i < source.OriginColumns.size(); ++i) {
            const std::string field = createdFields.Value(source.OriginColumns[i]);
            // A column the creator gave no field (empty value) is left out.
            if (field.empty()) continue;
            source.AddColumn(static_cast<int>(i));
            dest.AddEntry({field, AutoDetectFormatLower, "", false});
        }
        if (source.SelectedColumns.empty()) {
            throw EKalverinError("Table " + destName + " was created without a field for any column of " +
                                 entry.SourceName + ".");
        }
        destColumns_->SetFieldMap(entry.SourceName, CurrentFieldMap());
    } else if (!remembered.empty()) {
        // The saved text decides which columns are converted and where they go; it is applied by
        // column name.
        ApplyFieldMap(remembered);
    } else {
        // No mapping was saved: each column goes to the field of its name, or
        // to the field a table created from this source gave it (a rerun into
        // the tables an earlier run made: names cut and cleaned by the creator).
        source.ClearSelection();
        dest.ClearMapping();
        const TConvertContext& context = CurrentConvertContext();
        std::vector<std::string> asCreated, asCleaned;
        if (context.DestDB) {
            TCreateDestTableCommand command(*context.DestDB);
            asCreated = command.CreatedFieldNames(source.OriginColumns, false);
            asCleaned = command.CreatedFieldNames(source.OriginColumns, true);
        }
        // Each destination field takes one column at most, and the first column that matches wins:
        // the columns "Code" and "CODE" both match the field CODE, but only "Code" is mapped.
        std::vector<bool> taken(destFields.size(), false);
        for (size_t i = 0; i < source.OriginColumns.size(); ++i) {
            // Tries the exact name first, then the name the creator would make, then its cleaned
            // form.
            int field = IndexOfName(destFields, source.OriginColumns[i]);
            if (field < 0 && i < asCreated.size()) field = IndexOfName(destFields, asCreated[i]);
            if (field < 0 && i < asCleaned.size()) field = IndexOfName(destFields, asCleaned[i]);
            if (field < 0 || taken[field]) continue;
            taken[field] = true;
            source.AddColumn(static_cast<int>(i));
            dest.AddEntry({destFields[field], AutoDetectFormatLower, "", false});
        }
        if (source.SelectedColumns.empty()) {
            // A table whose fields could not be read at all: its reason says more than the names.
            if (destFields.empty() && context.DestDB) {
                const std::string why = context.DestDB->GetDBDictionary()->FieldNamesFailure();
                if (!why.empty()) throw EKalverinError("Table " + destName + " cannot be read: " + why);
            }
            throw EKalverinError("No column of " + entry.SourceName + " has a field of the same name in " + destName +
                                 ".");
        }
    }
}

// Needs both databases. Creates the table in the destination set's schema from the current source
// table, then its indexes, and returns the created name.
std::string TNToNItemMapOptions::CreateDestTable(const std::string& destName, TNameValueList& fieldMap) {
    const auto& source = dynamic_cast<TNItemSourceSetOptions&>(*sourceSet_).Template();
    const auto& dests = dynamic_cast<TNItemDestSetOptions&>(*destSet_);
    const TConvertContext& context = CurrentConvertContext();
    if (!context.SourceDB || !context.DestDB)
        throw EKalverinError("Cannot create table " + destName + ": not logged on.");
    TCreateDestTableCommand command(*context.DestDB);
    const std::string name = command.CreateFromTable(*context.SourceDB, source.GetSchema(), source.GetTableName(),
                                                     dests.Contain().SchemaOptions.Schema, destName);
    command.CreateIndexes();
    fieldMap = command.FieldMap();
    TLog::GetLogger()->Info("Created table " + name + " from " + source.GetTableName() + ".");
    return name;
}

// The text holds groups split by "|", each split by ";": an included flag, the column, the field,
// then an optional format and an optional flag. A group with fewer than 3 parts or an unset flag
// is skipped.
void TNToNItemMapOptions::ApplyFieldMap(const std::string& text) {
    auto& source = dynamic_cast<TNItemSourceSetOptions&>(*sourceSet_).Template();
    TTableDestOptions& dest = destSet_->Current();
    source.ClearSelection();
    dest.ClearMapping();
    for (const auto& group : Split(WithSemicolons(text), '|')) {
        const auto parts = Split(group, ';');
        if (parts.size() < 3 || !ParseListBool(parts[0])) continue;
        // Columns are found by name, so a source that gained, lost or moved
        // columns since the session was saved still maps each to its field.
        const int column = IndexOfName(source.OriginColumns, parts[1]);
        if (column < 0) {
            TLog::GetLogger()->Error("Column " + parts[1] + " of " + source.GetTableName() +
                                     " no longer exists; it is left out.");
            continue;
        }
        source.AddColumn(column);
        // A missing format gives an empty text, and a missing flag gives false.
        dest.AddEntry({parts[2], parts.size() >= 4 ? parts[3] : "", "", parts.size() >= 5 && ParseListBool(parts[4])});
    }
    if (source.SelectedColumns.empty()) {
        throw EKalverinError("None of the mapped columns of " + source.GetTableName() + " exists any more.");
    }
}

// Every origin column is written, even one not converted, as an unset group with an empty field
// and format. A column that is neither at ApplyFieldMap time nor now is therefore kept visible in
// the text.
std::string TNToNItemMapOptions::CurrentFieldMap() const {
    const auto& source = dynamic_cast<const TNItemSourceSetOptions&>(*sourceSet_).Template();
    const TTableDestOptions& dest = destSet_->Current();
    std::string text;
    for (size_t i = 0; i < source.OriginColumns.size(); ++i) {
        // The column's position among the selected ones is also its index in dest.Fields; a
        // position past that list counts as not included.
        const int at = source.ColumnPosition(static_cast<int>(i));
        const bool included = at >= 0 && static_cast<size_t>(at) < dest.Fields.size();
        const TDestItemInfo info = included ? dest.Fields[at] : TDestItemInfo{};
        // A separator inside a name would split a group wrongly on reading, so it is checked
        // before any text is built.
        CheckNoSeparator(source.OriginColumns[i], "|;\",", "the column name", "FieldsMaps");
        CheckNoSeparator(info.FieldName, "|;\",", "the field name", "FieldsMaps");
        CheckNoSeparator(info.Format, "|;\",", "the format of field " + info.FieldName, "FieldsMaps");
        if (i) text += '|';
        text += ListBoolText(included) + ";" + source.OriginColumns[i] + ";" + info.FieldName + ";" + info.Format +
                ";" + ListBoolText(info.Flag);
    }
    return text;
}

void TNToNItemMapOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    sourceColumns_->SaveToFile(ini, section);
    destColumns_->SaveToFile(ini, section);
}

// The models fill items_, which the constructor pointed them at; Select may run only after this
// load.
void TNToNItemMapOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    sourceColumns_->LoadFromFile(ini, section);
    destColumns_->LoadFromFile(ini, section);
}

bool TNToNItemMapOptions::Equals(const TDataConvertModel& other) const {
    // Created is not part of the pair comparison, and the source model is not compared, since it
    // saves nothing.
    const auto& o = SameClass(*this, other);
    return items_ == o.items_ && destColumns_->Equals(*o.destColumns_);
}

}  // namespace kalverin
