/*
 * Builds the select-all statement once; each Open runs it in a fresh query on the side's
 * connection, closing any earlier one. Read hands out blocks and closes the query at the end,
 * after which Columns and Read give nothing until the next Open.
 */
#include "session/TableRowsReader.h"

#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/UniQuery.h"
#include "db/catalogue/DBDictionary.h"

namespace kalverin {

TTableRowsReader::TTableRowsReader(TDBObjectFactory& side, const std::string& schema, const std::string& table)
    : side_(side), sql_(side.GetDBDictionary()->GetSelectAllSQL(schema, table)) {}

TTableRowsReader::~TTableRowsReader() { Close(); }

void TTableRowsReader::Open(int fetchRows) {
    Close();
    TUniConnection* connection = side_.GetConnection();
    query_ = std::make_unique<TUniQuery>(connection);
    query_->FetchRows = fetchRows;
    query_->SQL = sql_;
    // Set before Open runs, so the query opens with counting on or off.
    query_->QueryRecCount = side_.GetDBDictionary()->Helper().CanCountRecords(connection, sql_);
    try {
        query_->Open();
    } catch (...) {
        // Drops the query so a failed open leaves nothing to read; the error still reaches the
        // caller.
        Close();
        throw;
    }
    recordCount_ = -1;
    if (query_->QueryRecCount) {
        try {
            recordCount_ = query_->RecordCount();
        } catch (const std::exception&) {
            // A statement that cannot be counted is still read, without its count.
            recordCount_ = -1;
        }
    }
}

std::vector<TResultColumn> TTableRowsReader::Columns() const {
    std::vector<TResultColumn> columns;
    if (!query_) return columns;
    for (size_t i = 0; i < query_->FieldCount(); ++i)
        columns.push_back({query_->Field(i).FieldName(), query_->Field(i).DataType()});
    return columns;
}

std::vector<TResultRow> TTableRowsReader::Read(int rows, bool& atEnd) {
    std::vector<TResultRow> block;
    atEnd = true;
    if (!query_) return block;
    std::string text;
    // With 1000 rows and rows at 400, calls give 400, 400 and 200 rows, atEnd true only on the
    // third.
    for (int n = 0; n < rows && !query_->Eof(); ++n) {
        block.push_back(CurrentRowOf(*query_, text));
        query_->Next();
    }
    atEnd = query_->Eof();
    if (atEnd) Close();
    return block;
}

void TTableRowsReader::Close() {
    if (!query_) return;
    try {
        query_->Close();
    } catch (...) {
        // Closing a result set that the server already ended changes nothing.
    }
    query_.reset();
}

}  // namespace kalverin
