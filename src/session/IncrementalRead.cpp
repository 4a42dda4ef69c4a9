/*
 * Implements TIncrementalRead, which is used in the order Configure, Prepare, Remember for each
 * item run. Configure resets all per-item state. Prepare checks that the watermark column can
 * serve, works out the match key, reads the source's highest value and decides whether the
 * remembered value still applies. It then sets the destination's write mode and key and narrows
 * the source's rows to the ones above that value. Remember stores the record Prepare built, and
 * every step adds log lines to notes_ until TakeNotes hands them out.
 */
#include "session/IncrementalRead.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "engine/Watermark.h"
#include "log/Log.h"
#include "session/ConvertContext.h"
#include "session/DestOptions.h"
#include "session/RunOptions.h"
#include "session/SessionValues.h"
#include "session/SourceOptions.h"
#include "values/TableStruct.h"

namespace kalverin {

namespace {

// Builds "server,port/database", for example "host,1433/Sales"; Prepare drops a remembered value
// whose source differs from this text.
std::string SourceIdentity(const TUniConnection& connection) {
    return connection.Server + "," + std::to_string(connection.Port) + "/" + connection.Database;
}

// The destination database path is made canonical so that two spellings of one path compare equal;
// the raw text is used when that fails, and empty is returned when there is no destination
// connection.
std::string DestIdentity() {
    const TDBObjectFactory* dest = CurrentConvertContext().DestDB;
    if (!dest || !dest->GetConnection()) return {};
    std::error_code ec;
    const auto path = std::filesystem::weakly_canonical(dest->GetConnection()->Database, ec);
    return ec ? dest->GetConnection()->Database : path.string();
}

// Letter case is ignored and the first match wins; -1 means absent.
int IndexOfName(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<int>(i);
    return -1;
}

// The destination fields that match a changed row: the item's UpdateKey, else
// the fields the source table's primary key columns are converted into.
std::string MatchKey(TSourceOptions& source, TTableDestOptions& dest, const std::string& what) {
    // An UpdateKey of blanks only counts as unset and falls through to the primary key.
    if (!Trim(dest.TableOptions.UpdateKey).empty()) return dest.TableOptions.UpdateKey;
    std::vector<std::string> keyColumns;
    // Only a table source can supply a catalogue key, so a query source without UpdateKey always
    // reaches the throw below.
    auto* table = dynamic_cast<TTableSourceOptions*>(&source);
    if (table && CurrentConvertContext().SourceDB) {
        const auto info = CurrentConvertContext().SourceDB->GetDBDictionary()->GetTableInfo(table->GetSchema(),
                                                                                            table->GetTableName());
        for (const auto& field : info->Fields)
            if (info->IsPrimaryKey(field)) keyColumns.push_back(field);
    }
    if (keyColumns.empty())
        throw EKalverinError(what +
                             " needs a key to match the rows that changed: set UpdateKey, or give the source "
                             "table a primary key.");
    // Columns map to fields by position: with columns {Id, Name}, fields {CustId, CustName} and
    // key column Id, the key becomes "CustId". Without explicit Fields, the table struct's column
    // names are used.
    const std::vector<std::string> columns = source.SelectedColumnNames();
    const std::vector<std::string> fields =
        dest.Fields.empty() ? dest.TableStruct().ColumnNames : dest.DestFieldNames();
    std::vector<std::string> key;
    for (const auto& column : keyColumns) {
        const int at = IndexOfName(columns, column);
        // An empty field name at the column's position means the column is not converted.
        if (at < 0 || static_cast<size_t>(at) >= fields.size() || fields[at].empty())
            throw EKalverinError(what + ": the key column " + column +
                                 " is not converted, so the rows that changed cannot be matched; convert it or set "
                                 "UpdateKey.");
        key.push_back(fields[at]);
    }
    return JoinUpdateKey(key);
}

// Whether the destination table holds rows already; a table that cannot be
// counted is taken to hold some, so that nothing is appended twice.
bool DestHoldsRows(const TTableDestOptions& dest) {
    const TDBObjectFactory* factory = CurrentConvertContext().DestDB;
    // Without a destination connection the table is taken as holding rows, which turns an Append
    // into an Upsert.
    if (!factory || !factory->GetConnection()) return true;
    try {
        TUniQuery query(factory->GetConnection());
        query.SQL = factory->GetDBDictionary()->GetCountSQL(dest.GetSchema(), dest.GetTableName());
        query.Open();
        // A count query that returns no row is also taken as holding rows.
        return query.Eof() || query.Field(0).AsLargeInt() != 0;
    } catch (const std::exception&) {
        LogCaughtException(TLogLevel::Debug, "The destination table could not be counted; taken as holding rows");
        return true;
    }
}

// A 64-bit multiply-and-xor hash over the text's bytes, printed as 16 uppercase hex digits, so the
// same query text yields the same item name on every run.
std::string Digest(const std::string& text) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llX", h);
    return hex;
}

}  // namespace

// For example "dbo.Orders -> stage.Orders". A source that is neither a table nor a query leaves
// the part before " -> " empty.
std::string WatermarkItemName(const TSourceOptions& source, const TTableDestOptions& dest) {
    std::string from;
    if (const auto* table = dynamic_cast<const TTableSourceOptions*>(&source)) {
        const std::string schema = Trim(table->GetSchema());
        from = (schema.empty() ? "" : schema + ".") + Trim(table->GetTableName());
    } else if (const auto* query = dynamic_cast<const TQuerySourceOptions*>(&source)) {
        // Line breaks are normalized first so that only the query's content affects the digest.
        from = "Query " + Digest(NormalizeLineBreaks(query->GetConvertSQL()));
    }
    const std::string schema = Trim(dest.GetSchema());
    return from + " -> " + (schema.empty() ? "" : schema + ".") + Trim(dest.GetTableName());
}

void TIncrementalRead::Note(const std::string& text) { notes_.push_back(text); }

std::vector<std::string> TIncrementalRead::TakeNotes() { return std::exchange(notes_, {}); }

// The column is trimmed, so a blank column leaves the object inactive; everything left from the
// previous item is cleared.
void TIncrementalRead::Configure(const TItemWatermark& settings) {
    settings_ = settings;
    settings_.Column = Trim(settings_.Column);
    sourceRows_ = -1;
    item_.clear();
    remember_ = false;
    record_ = {};
    notes_.clear();
}

void TIncrementalRead::Prepare(TSourceOptions& source, TTableDestOptions& dest, const TConvertRowsSelectOptions& rows) {
    if (!Active()) return;
    // The match ignores letter case; from here on the source's own spelling of the column is used.
    const int at = IndexOfName(source.OriginColumns, settings_.Column);
    const std::string sourceName = source.GetItemName();
    if (at < 0)
        throw EKalverinError("The watermark column " + settings_.Column + " is not a column of " + sourceName + ".");
    const std::string column = source.OriginColumns[at];
    const std::string what = "The watermark " + column + " of " + sourceName;
    if (rows.IsPart())
        throw EKalverinError(what +
                             " cannot be combined with converting part of the rows (LoadRowsType=Part): rows "
                             "outside the part would never be read.");
    if (dest.SharedDest) throw EKalverinError(what + " cannot be used while several tables load into one table.");
    TUniConnection* connection = source.SourceConnection();
    if (!connection) throw EKalverinError(what + ": the source has no connection.");
    const auto helper = TDBObjectFactory::CreateDBHelper(connection->ProviderName());
    if (!helper) throw EKalverinError(what + ": the source's SQL dialect is not known.");

    // The key and the high mark are worked out before the file is consulted, so a missing key
    // raises even on a first run or with no file.
    const std::string key = MatchKey(source, dest, what);
    const THighMark high = ReadHighMark(*connection, *helper, column, source.RowSourceSQL());
    sourceRows_ = high.SourceRows;
    item_ = WatermarkItemName(source, dest);
    // Filled now but written only by Remember.
    record_ = {column, high.Value, SourceIdentity(*connection), DestIdentity()};

    std::optional<TWatermarkRecord> remembered;
    if (settings_.File.empty()) {
        Note(what + " cannot be remembered while the session has no file: every row is read.");
    } else {
        remembered = FindWatermark(settings_.File, item_);
        std::string reason;
        // The first failing check gives the reason; a table made by this run discards even a
        // matching value.
        if (!remembered) reason = "no value is remembered";
        else if (!SameText(remembered->Column, column))
            reason = "the value remembered is of column " + remembered->Column;
        else if (remembered->Source != record_.Source) reason = "the value remembered came from " + remembered->Source;
        else if (remembered->Dest != record_.Dest)
            reason = "the value remembered was converted into " + remembered->Dest;
        else if (settings_.DestCreated) reason = "table " + dest.GetTableName() + " was created by this run";
        if (!reason.empty()) {
            Note(what + ": " + reason + "; every row is read.");
            remembered.reset();
        }
        // Set whenever a file exists and the source has a value, even when the remembered value
        // was discarded, so a first run still stores its high mark.
        remember_ = !high.Empty;
    }

    // Changed rows are matched by the key; a first run may still empty the table first.
    TTableStruct& target = dest.TableStruct();
    const std::string loadType = target.WriteMode;
    // With a remembered value the mode is always Upsert. On a first run Append and Replace are
    // kept and any other mode becomes Upsert; for example Replace stays Replace only while nothing
    // is remembered.
    if (remembered || !(SameText(loadType, "Append") || SameText(loadType, "Replace"))) target.WriteMode = "Upsert";
    target.UpdateKey = key;
    // Every row read again into a table that has them (a value lost, or kept
    // for another file) must not double them.
    if (!remembered && SameText(loadType, "Append") && dest.TableOptions.SqlFile.empty() && DestHoldsRows(dest)) {
        target.WriteMode = "Upsert";
        Note(what + ": table " + dest.GetTableName() + " holds rows already; they are upserted by " + key +
             ", not appended again.");
    }
    if (!remembered) return;

    const std::string quoted = helper->QuoteName(column);
    // The lower bound is strict and the upper one inclusive: with remembered 100 and high 250 the
    // filter is "col > 100 and col <= 250". Rows at 100 are not read again, and values above 250
    // added after the high mark was read are left for the next run.
    const std::string above = quoted + " > " + WatermarkLiteral(high.Type, remembered->Value);
    if (high.Empty) {
        // No source row has a value, so nothing is read; remember_ is false in this case, so
        // nothing is stored either.
        source.RestrictRows("1 = 0");
        Note(what + ": no row has a value; nothing is read.");
        return;
    }
    source.RestrictRows(above + " and " + quoted + " <= " + WatermarkLiteral(high.Type, high.Value));
    Note(what + ": reading the rows above " + remembered->Value + " up to " + high.Value + "; they are upserted by " +
         key + ".");
}

void TIncrementalRead::Remember() {
    // Does nothing when inactive, when there is no file, or when the source had no value.
    if (!Active() || !remember_) return;
    SaveWatermark(settings_.File, item_, record_);
    Note("The watermark " + record_.Column + " of " + item_ + " is remembered: " + record_.Value + ".");
}

}  // namespace kalverin
