/*
 * Describes a reader's source as a table or a query, and reads its rows through TUniDBReader.
 * OpenStatement runs the SQL, records column names and a total row count, then starts a
 * TRowFetcher that hands over blocks of rows. Next walks the current block and fetches another
 * when it runs out, and the cell accessors read the current row of that block. Close stops the
 * fetcher before closing the query.
 */
#include "engine/DBReader.h"

#include "base/Error.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/DBHelper.h"
#include "db/DBUtils.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "db/UniScript.h"
#include "engine/RowFetcher.h"
#include "log/Log.h"

namespace kalverin {

namespace {

TLogger& Global() { return *TLog::GetLogger("Global"); }

// Rows handed from the fetch thread to the converter at a time.
constexpr size_t BlockRows = 256;

}  // namespace

void TDBReader::GetSourceDesc(std::string& out) const {
    if (SourceType != "Table") {
        out = "From Query: " + SQL;
    } else if (!SchemaName.empty()) {
        out = "From Table: " + SchemaName + "." + TableName;
    } else {
        out = "From Table: " + TableName;
    }
}

void TDBReader::GetBadFileName(std::string& out) const {
    // The bad-rows file is named after the lower-cased table name, so table Orders gives
    // "orders_bad.csv" in the user's documents folder.
    out = UserDocumentsFolder() + LowerAscii(TableName) + "_bad.csv";
}

void TDBReader::SetTableSource(const std::string& schema, const std::string& table, const std::string& sql) {
    SourceType = "Table";
    SchemaName = schema;
    TableName = table;
    SQL = sql;
}

void TDBReader::SetQuerySource(const std::string& sql) {
    SourceType = "Query";
    SchemaName.clear();
    TableName.clear();
    std::string text = Trim(sql);
    // Only one trailing semicolon is dropped, after trimming, so "select 1; " becomes "select 1".
    if (!text.empty() && text.back() == ';') text.pop_back();
    SQL = text;
}

// The open query and its rows, as the reader holds them between Open and Close.
class TUniDBReaderState {
public:
    TUniQuery Query;
    std::unique_ptr<TRowFetcher> Fetcher;
    std::unique_ptr<TRowBlock> Block;
    size_t Row = 0;      // index of the current row in Block
    bool AtEnd = false;  // no current row
};

TUniDBReader::TUniDBReader() = default;

TUniDBReader::~TUniDBReader() {
    try {
        Close();
    } catch (...) {
        LogCaughtException(TLogLevel::Debug, "TUniDBReader: closing the source query failed");
    }
}

void TUniDBReader::SetConnection(TUniConnection* connection) {
    // Closing first keeps an open query from outliving the connection it was opened on. The helper
    // is rebuilt for the new provider, or left empty when the connection is null.
    Close();
    connection_ = connection;
    helper_.reset();
    if (connection_) helper_ = TDBObjectFactory::CreateDBHelper(connection_->ProviderName());
}

// Counts outside 1..65535 fall back to 50: 0 and 70000 both give 50, while 200 stays 200.
void TUniDBReader::SetFetchRows(int rows) { fetchRows_ = rows < 1 || rows > 65535 ? 50 : rows; }

void TUniDBReader::OpenStatement(const std::string& sql, bool asScript) {
    Close();
    if (!connection_) throw EKalverinError("TUniDBReader: no connection");
    state_ = std::make_unique<TUniDBReaderState>();
    TUniQuery& query = state_->Query;
    query.SetConnection(connection_);
    query.TrimFixedChar = false;
    query.QueryRecCount = helper_ ? helper_->CanCountRecords(connection_, sql) : true;
    query.FetchRows = fetchRows_;
    if (asScript) {
        TUniScript script(connection_);
        script.SetDataSet(&query);
        script.SQL = sql;
        script.OnError = [](const std::string& statement, const std::string& message, TErrorAction&) {
            Global().Debug("Script Error: " + statement + CRLF + message);
            TLog::GetLogger("cmdline")->Error("Run sql error: " + statement + CRLF + message);
        };
        script.Execute();
    } else {
        query.SQL = sql;
        query.ExecuteOrOpen();
    }
    // A statement or script that leaves no open result set is refused. The state is dropped, so
    // HasNext then reports false.
    if (!query.Active()) {
        state_.reset();
        throw EKalverinError("The statement returns no rows: " + sql);
    }
    if (columnNames_.empty()) columnNames_ = query.FieldNames();
    CalcTotalRows();
    state_->Fetcher = std::make_unique<TRowFetcher>(query, BlockRows, prefetch_);
    // The first block is fetched at once, so an empty result is AtEnd from the start, and recNo_
    // counts rows from 1.
    state_->AtEnd = !state_->Fetcher->NextBlock(state_->Block);
    state_->Row = 0;
    recNo_ = 1;
}

void TUniDBReader::Open() {
    Global().Debug("TUniDBReader.Open");
    Global().Debug(SQL);
    // A table source is one statement, never a script: its name cannot
    // carry further statements. A query may be a script of several.
    OpenStatement(SQL, SourceType != "Table");
}

void TUniDBReader::OpenFirst(int count) {
    if (SourceType == "Query") {
        Open();
        return;
    }
    // The provider's limit SQL replaces SQL itself, so any later Open runs the limited text too.
    if (helper_) SQL = helper_->GetLimitSQL(SQL, count);
    Global().Debug("TUniDBReader.OpenFirst");
    Global().Debug(SQL);
    OpenStatement(SQL, false);
}

void TUniDBReader::CalcTotalRows() {
    TUniQuery& query = state_->Query;
    try {
        // A count that fails is logged and recorded as -1, meaning unknown, rather than failing
        // the open.
        totalRows_ = query.RecordCount();
    } catch (const std::exception& e) {
        Global().Debug("count query error: select count(1) from (" + SQL + ") a" + CRLF + e.what());
        totalRows_ = -1;
    }
}

void TUniDBReader::Close() {
    columnNames_.clear();
    totalRows_ = 0;
    if (!state_) return;
    // The fetcher, built over the query, is stopped and destroyed before the query closes.
    if (state_->Fetcher) state_->Fetcher->Stop();
    state_->Fetcher.reset();
    state_->Query.Close();
    state_.reset();
}

void TUniDBReader::GotoIndex(long long index) {
    Global().Debug("TUniDBReader.GotoIndex, param index: " + std::to_string(index) +
                   ", self index: " + std::to_string(recNo_) + ", RecNo: " + std::to_string(recNo_));
    // For index 1 away from the first row, a missing, inactive or exhausted query is reported as
    // an error. Otherwise the loop only steps forward, so an index at or behind recNo_ leaves the
    // position unchanged.
    if (index == 1 && recNo_ != 1) {
        if (!state_) throw EKalverinError("Query is nil");
        if (!state_->Query.Active() && !state_->Fetcher) throw EKalverinError("Query is not active");
        if (state_->AtEnd) throw EKalverinError("Query is end");
    }
    while (recNo_ < index && HasNext()) Next();
}

bool TUniDBReader::HasNext() {
    if (!state_) return false;
    return !state_->AtEnd;
}

void TUniDBReader::Next() {
    if (!state_ || state_->AtEnd) return;
    ++recNo_;
    // Within a block only the row index moves. Past the block's last row, the next block is
    // fetched and Row restarts at 0.
    if (++state_->Row < state_->Block->Rows) return;
    state_->Row = 0;
    try {
        state_->AtEnd = !state_->Fetcher->NextBlock(state_->Block);
    } catch (...) {
        // A failed fetch marks the reader as ended before the error propagates, so HasNext stops
        // the caller's loop.
        state_->AtEnd = true;
        throw;
    }
}

void TUniDBReader::GetColumnName(int index, std::string& out) const {
    if (index < 0 || index >= static_cast<int>(columnNames_.size()))
        throw EKalverinError("Column index " + std::to_string(index) + " out of range");
    out = columnNames_[index];
}

const TCell& TUniDBReader::CurrentCell(int index) const {
    if (!state_ || state_->AtEnd || !state_->Block) throw EKalverinError("Query is end");
    if (index < 0 || static_cast<size_t>(index) >= state_->Block->Columns)
        throw EKalverinError("Column index " + std::to_string(index) + " out of range");
    return state_->Block->Cell(state_->Row, index);
}

void TUniDBReader::GetValue(int index, std::string& out) const { CellToText(CurrentCell(index), out); }

bool TUniDBReader::IsNull(int index) const { return CurrentCell(index).IsNull(); }

const TCell* TUniDBReader::GetCell(int index) const { return &CurrentCell(index); }

const TCell* TUniDBReader::GetRowCells(size_t& columns) const {
    columns = 0;
    // With no current row this gives nullptr and zero columns instead of throwing as CurrentCell
    // does.
    if (!state_ || state_->AtEnd || !state_->Block) return nullptr;
    columns = state_->Block->Columns;
    return &state_->Block->Cell(state_->Row, 0);
}

}  // namespace kalverin
