#include "engine/DBFWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/TableStore.h"
#include "db/UniConnection.h"
#include "db/UniDriver.h"
#include "dbf/codec/DBFDateTime.h"
#include "engine/SqlCreator.h"
#include "log/Log.h"
#include "values/TableStruct.h"

namespace kalverin {

namespace {

TLogger& Global() { return *TLog::GetLogger("Global"); }

// Keys that matched several rows and get a log line of their own; all are counted.
constexpr int MaxLoggedMultiMatches = 5;

TValueChangeKind KindOf(TDBFChangeKind kind) {
    switch (kind) {
        case TDBFChangeKind::Cut: return vcCut;
        case TDBFChangeKind::Rounded: return vcRounded;
        default: return vcOutsideCodePage;
    }
}

}  // namespace

// The store's side of the writer: its session, the prepared statements
// and the replacement copy of a Replace. A plain insert, where every value
// goes into its field as it is, appends its rows through Appender instead
// of running Insert: the same records without the SQL engine's cost per row.
// Likewise an Update or Upsert whose key the table's index narrows finds
// and changes its rows through Keyed, and an Upsert
// inserts the rows no key matched through KeyedInsert.
struct TDBFWriterState {
    TUniDriverSession* Session = nullptr;  // set while the writer works
    TTableStore* Store = nullptr;          // the session's
    std::unique_ptr<TStoreStatement> Insert, Update;
    std::unique_ptr<TStoreStatement> KeyMatch;  // strict Update and Upsert: counts a key's rows first
    std::unique_ptr<TStoreAppender> Appender;
    std::unique_ptr<TStoreKeyedRows> Keyed;
    std::unique_ptr<TStoreAppender> KeyedInsert;
    std::string InsertSQL, UpdateSQL, KeyMatchSQL, LastSQL;
    std::vector<size_t> KeyFields;  // positions of the update key's fields among the written fields
    TRowCounts Counts;              // since the last TakeRowCounts
    int LoggedMultiMatches = 0;
    std::vector<std::string> Notes;     // since the last TakeNotes
    std::vector<TVirtualValue> Params;  // one per parameter name of the statements, in order
    std::unique_ptr<TStoreReplacement> Replace;
    std::unique_ptr<TStoreTable> Table;  // the table written, told to refuse changes while strict
    TValueChanges Changes;               // since the last TakeValueChanges
    bool NameChanges = true;             // keep changes with their values, not only count them

    void Count(const TDBFValueChanges& changes) {
        if (!changes.Any()) return;
        Changes.Counts[vcOutsideCodePage] += static_cast<long long>(changes.Replaced);
        Changes.Counts[vcCut] += static_cast<long long>(changes.Cut);
        Changes.Counts[vcRounded] += static_cast<long long>(changes.Rounded);
        if (!NameChanges) return;
        for (const TDBFValueChange& c : changes.Samples)
            if (Changes.Samples.size() < TValueChanges::MaxSamples)
                Changes.Samples.push_back({c.Field, KindOf(c.Kind), c.Before, c.After});
    }

    long long Run(TStoreStatement& statement) {
        const long long rows = statement.Execute(Params);
        Count(statement.ValueChanges());
        return rows;
    }

    void Append(std::vector<TVirtualValue>& values) {
        Appender->Append(values);
        Count(Appender->ValueChanges());
    }

    bool Replacing() const { return Replace && Replace->Active(); }
    void DiscardReplace() noexcept {
        if (Replace) Replace->Discard();
    }
};

TDBFWriter::TDBFWriter() : state_(std::make_unique<TDBFWriterState>()) {}

TDBFWriter::~TDBFWriter() {
    Cleanup();
    state_->DiscardReplace();
}

TTableStore& TDBFWriter::Store() {
    if (!connection_) throw EKalverinError("The writer has no connection");
    TTableStore* store = connection_->Session().TableStore();
    if (!store) throw EKalverinError("TDBFWriter needs a DBF connection, not " + connection_->ProviderName());
    return *store;
}

void TDBFWriter::CheckBeforeWork() {
    TUniDBWriter::CheckBeforeWork();
    TTableStore& store = Store();
    const std::string folder = store.Folder();
    if (::access(folder.c_str(), W_OK) != 0)
        throw EKalverinError("Cannot write into the destination folder \"" + folder + "\": " + std::strerror(errno));
    const std::unique_ptr<TStoreTable> table = store.FindTable(Trim(tableStruct_->TableName));
    if (!table) throw EKalverinError("Table " + tableStruct_->TableName + " not found in \"" + folder + "\"");
    if (::access(table->FileName().c_str(), W_OK) != 0)
        throw EKalverinError("Cannot write the table file \"" + table->FileName() + "\": " + std::strerror(errno));
}

void TDBFWriter::BeginReplace() {
    // The rows go into an empty copy that takes the old table's place only
    // when the work is kept; until then the old table stays untouched.
    state_->Replace.reset();  // the copy of an earlier Replace goes first
    state_->Replace = Store().BeginReplace(Trim(tableStruct_->TableName));
    workTable_ = state_->Replace->WorkName();
}

void TDBFWriter::PrepareStatement() {
    Cleanup();
    TDBFWriterState& s = *state_;
    s.Store = &Store();
    s.Session = &connection_->Session();
    const std::string mode = LowerLoadType();
    std::string sql;
    try {
        // A Replace writes into its copy: the statements name the copy.
        const std::string tableName = tableStruct_->TableName;
        if (!workTable_.empty()) tableStruct_->TableName = workTable_;
        try {
            sqlCreator_->Prepare();
            s.InsertSQL = sqlCreator_->BuildInsertSQL();
            const bool keyed = mode == "update" || mode == "upsert";
            s.UpdateSQL = keyed ? sqlCreator_->BuildUpdateSQL() : std::string();
            s.KeyMatchSQL = keyed && Strict() ? sqlCreator_->BuildKeyMatchSQL() : std::string();
            s.KeyFields = keyed ? sqlCreator_->KeyFieldIndexes() : std::vector<size_t>();
        } catch (...) {
            tableStruct_->TableName = tableName;
            throw;
        }
        tableStruct_->TableName = tableName;
        BindParamNames();
        s.Params.assign(paramNames_.size(), TVirtualValue::Null());
        if (mode != "update") {
            sql = s.InsertSQL;
            s.Insert = s.Store->Prepare(sql, paramNames_);
        }
        if (s.Insert && s.UpdateSQL.empty() && PlainValues()) {
            try {
                s.Appender = s.Store->OpenAppender(WorkTableName(), tableStruct_->ColumnNames);
            } catch (const std::exception& e) {
                // A table the engine names differently: its statement runs each row.
                Global().Debug("Table " + WorkTableName() +
                               " takes its rows through its INSERT statement, not appended directly: " + e.what());
            }
        }
        // Dates go typed: appended rows take them as they are, statements
        // as the text the table shows for them. Money goes typed into
        // appended rows.
        typedDates_ = true;
        typedMoney_ = s.Appender != nullptr;
        if (!s.UpdateSQL.empty()) {
            sql = s.UpdateSQL;
            s.Update = s.Store->Prepare(sql, paramNames_);
        }
        if (!s.KeyMatchSQL.empty()) {
            sql = s.KeyMatchSQL;
            s.KeyMatch = s.Store->Prepare(sql, paramNames_);
        }
        if (storeKeyLookup_ && s.Update && PlainValues() &&
            paramNames_.size() == tableStruct_->ColumnNames.size()) {
            s.Keyed = s.Store->OpenKeyedRows(WorkTableName(), tableStruct_->ColumnNames, s.KeyFields);
            if (s.Keyed && s.Insert) {
                try {
                    s.KeyedInsert = s.Store->OpenAppender(WorkTableName(), tableStruct_->ColumnNames);
                } catch (const std::exception& e) {
                    Global().Debug("Table " + WorkTableName() + " takes its keyed rows through statements: " + e.what());
                    s.Keyed.reset();
                }
            }
        }
        s.LoggedMultiMatches = 0;
        s.LastSQL = mode == "update" ? s.UpdateSQL : s.InsertSQL;
        s.Table = s.Store->FindTable(WorkTableName());
        if (s.Table) {
            s.Table->SetRefuseValueChanges(Strict());
            s.Table->SetNameValueChanges(s.NameChanges);
        }
        s.Session->StartTransaction();
    } catch (const std::exception& e) {
        RaiseStatementError(sql, e);
    }
}

bool TDBFWriter::PlainValues() const {
    for (size_t i = 0; i < sqlCreator_->ValueExprs().size(); ++i)
        if (sqlCreator_->ValueExprs()[i] != ":" + sqlCreator_->GetParamName(i)) return false;
    return true;
}

std::string TDBFWriter::WorkTableName() const {
    return workTable_.empty() ? Trim(tableStruct_->TableName) : workTable_;
}

std::string TDBFWriter::KeyText(long long matched) const {
    const TDBFWriterState& s = *state_;
    std::string key;
    for (size_t i : s.KeyFields) {
        if (!key.empty()) key += ", ";
        const TVirtualValue& value = s.Params[i];
        key += sqlCreator_->GetFieldName(i) + "=" + (value.ContainsValue() ? value.AsText() : std::string("NULL"));
    }
    return "key " + key + " matched " + std::to_string(matched) + " rows";
}

void TDBFWriter::ExecuteRow() {
    try {
        ExecuteStatements();
    } catch (...) {
        // A strict writer's table refused a changed value: the row fails.
        const TStoreTable* table = state_->Table.get();
        if (table && !table->LastRefusal().Field.empty()) {
            const TDBFValueChange& c = table->LastRefusal();
            state_->Changes.Add({c.Field, vcRefused, c.Before, c.After});
        }
        throw;
    }
}

void TDBFWriter::ExecuteStatements() {
    TDBFWriterState& s = *state_;
    // Changes past those the item names are only counted, by the table too.
    if (s.NameChanges != NameValueChanges()) {
        s.NameChanges = NameValueChanges();
        if (s.Table) s.Table->SetNameValueChanges(s.NameChanges);
    }
    if (s.Appender) {
        s.LastSQL = s.InsertSQL;
        s.Append(values_);
        ++s.Counts.Inserted;
        return;
    }
    for (int i = 0; i < fieldCount_; ++i) s.Params[i] = std::move(values_[i]);
    if (s.Keyed && ExecuteKeyed()) return;
    DatesAsTheTableShowsThem();
    if (s.Update) {
        if (s.KeyMatch) {
            // Strict: a key that matches several rows fails before any of them changes.
            s.LastSQL = s.KeyMatchSQL;
            const long long matched = s.KeyMatch->Execute(s.Params);
            if (matched > 1) {
                ++s.Counts.MultiMatched;
                throw EKalverinError(KeyText(matched) + ": one source row may change one row only");
            }
        }
        s.LastSQL = s.UpdateSQL;
        const long long matched = s.Run(*s.Update);
        if (matched > 0) {
            if (matched > 1) {
                // Every matching row took the values; the count and the first
                // keys in the log let the user find them.
                ++s.Counts.MultiMatched;
                if (s.LoggedMultiMatches++ < MaxLoggedMultiMatches)
                    s.Notes.push_back(KeyText(matched) + " in table " + tableStruct_->TableName + ".");
            }
            if (s.Update->UnchangedRows() == matched) ++s.Counts.Unchanged;
            else ++s.Counts.Updated;
            return;
        }
        // Upsert: a key that matched nothing is inserted; Update leaves it.
        if (!s.Insert) {
            ++s.Counts.NotMatched;
            return;
        }
    }
    s.LastSQL = s.InsertSQL;
    s.Run(*s.Insert);
    ++s.Counts.Inserted;
}

bool TDBFWriter::ExecuteKeyed() {
    TDBFWriterState& s = *state_;
    if (!s.Keyed->Find(s.Params)) return false;
    const long long matched = s.Keyed->Found();
    if (matched > 1 && s.KeyMatch) {
        // Strict: a key that matches several rows fails before any of them changes.
        s.LastSQL = s.KeyMatchSQL;
        ++s.Counts.MultiMatched;
        DatesAsTheTableShowsThem();  // the key as the statements name it
        throw EKalverinError(KeyText(matched) + ": one source row may change one row only");
    }
    if (matched > 0) {
        s.LastSQL = s.UpdateSQL;
        s.Keyed->Update(s.Params);
        s.Count(s.Keyed->ValueChanges());
        if (matched > 1) {
            ++s.Counts.MultiMatched;
            DatesAsTheTableShowsThem();
            if (s.LoggedMultiMatches++ < MaxLoggedMultiMatches)
                s.Notes.push_back(KeyText(matched) + " in table " + tableStruct_->TableName + ".");
        }
        if (s.Keyed->UnchangedRows() == matched) ++s.Counts.Unchanged;
        else ++s.Counts.Updated;
        return true;
    }
    // Upsert: a key that matched nothing is inserted; Update leaves it.
    if (!s.Insert) {
        ++s.Counts.NotMatched;
        return true;
    }
    s.LastSQL = s.InsertSQL;
    s.KeyedInsert->Append(s.Params);
    s.Count(s.KeyedInsert->ValueChanges());
    ++s.Counts.Inserted;
    return true;
}

void TDBFWriter::DatesAsTheTableShowsThem() {
    TDBFWriterState& s = *state_;
    for (int i = 0; i < fieldCount_; ++i) {
        const TFieldType t = fieldTypes_[i];
        if (t != TFieldType::ftDate && t != TFieldType::ftDateTime) continue;
        TVirtualValue& value = s.Params[i];
        double days = 0;
        if (const auto* dt = std::get_if<TDateTimeValue>(&value.Value)) days = dt->Days;
        else if (const auto* text = std::get_if<std::string>(&value.Value); !text || !ParseDateTimeText(*text, days))
            continue;
        if (!IsDateTimeInRange(days)) continue;
        value = TVirtualValue::Text(t == TFieldType::ftDate ? FormatDateTimeText(std::floor(days))
                                                             : FormatDateTimeText(days, true));
    }
}

std::vector<std::string> TDBFWriter::TakeNotes() { return std::exchange(state_->Notes, {}); }

TRowCounts TDBFWriter::TakeRowCounts() { return std::exchange(state_->Counts, TRowCounts{}); }

std::string TDBFWriter::CurrentSQL() const { return state_->LastSQL; }

void TDBFWriter::CommitAndContinue() {
    state_->Session->Commit();
    ++commits_;
    state_->Session->StartTransaction();
}

void TDBFWriter::FinishStatement() {
    if (state_->Session && state_->Session->InTransaction()) {
        state_->Session->Commit();
        ++commits_;
    }
}

void TDBFWriter::Cleanup() noexcept {
    // Session is set only while the writer works: a finished writer may outlive its connection.
    TDBFWriterState& s = *state_;
    if (s.Table) {
        s.Table->SetRefuseValueChanges(false);
        s.Table->SetNameValueChanges(true);
    }
    s.Table.reset();
    s.Appender.reset();
    s.Keyed.reset();
    s.KeyedInsert.reset();
    s.Insert.reset();
    s.Update.reset();
    s.KeyMatch.reset();
    s.Store = nullptr;
    TUniDriverSession* session = std::exchange(s.Session, nullptr);
    try {
        if (session && session->Connected() && session->InTransaction()) session->Rollback();
    } catch (...) {
        LogCaughtException(TLogLevel::Warn, "TDBFWriter.Cleanup: the rows not yet committed could not be rolled back");
    }
}

void TDBFWriter::AfterWork() {
    try {
        FinishStatement();
        Cleanup();
        if (state_->Replacing()) state_->Replace->Commit();
    } catch (...) {
        Cleanup();
        state_->DiscardReplace();
        workTable_.clear();
        dateTrace_.clear();
        throw;
    }
    workTable_.clear();
    dateTrace_.clear();
}

std::string TDBFWriter::AbandonWork() noexcept {
    if (!state_->Replacing()) return TUniDBWriter::AbandonWork();
    Cleanup();
    state_->DiscardReplace();
    workTable_.clear();
    dateTrace_.clear();
    return "The rows were not written: the old table " + tableStruct_->TableName + " was kept as it was. ";
}

void TDBFWriter::TakeValueChanges(TValueChanges& into) {
    TUniDBWriter::TakeValueChanges(into);
    TValueChanges& changes = state_->Changes;
    if (!changes.Any()) return;
    for (int kind = 0; kind < vcKindCount; ++kind) into.Counts[kind] += changes.Counts[kind];
    for (TValueChange& change : changes.Samples)
        if (into.Samples.size() < TValueChanges::MaxSamples) into.Samples.push_back(std::move(change));
    changes.Clear();
}

}  // namespace kalverin
