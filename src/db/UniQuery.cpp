/*
 * Implements the query and field objects over a driver cursor. ExecuteOrOpen first resets all
 * state, can run a count query, then opens the statement's cursor and builds one TUniField per
 * column. Each field keeps a pointer back to its query and its column index. Field readers go
 * through TUniQuery::Cursor(), which raises once the query is closed, so a field is only readable
 * while its query is active. The cursor's GetCell and GetRowCells turn the current row into typed
 * cells, and the query and field versions trim fixed-length strings when TrimFixedChar is set.
 */
#include "db/UniQuery.h"

#include "base/CivilDate.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/DBUtils.h"
#include "db/SqlText.h"
#include "db/UniConnection.h"

namespace kalverin {

namespace {

// Only the fixed-length char types get their trailing blanks trimmed; varying types keep theirs as
// stored.
bool IsFixedChar(TFieldType t) { return t == TFieldType::ftFixedChar || t == TFieldType::ftFixedWideChar; }

}  // namespace

bool TUniField::IsNull() const { return query_->Cursor().IsNull(index_); }

void TUniField::GetText(std::string& out) const {
    query_->Cursor().GetText(index_, out);
    // Trimming runs after the cursor has filled out, so with TrimFixedChar on, a char(5) value "ab
    // " comes back as "ab" and an all-blank value comes back empty.
    if (query_->TrimFixedChar && IsFixedChar(def_.DataType)) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
}

// row needs one cell per field. The cursor fills every cell first, then only Text cells of
// fixed-char columns are trimmed, so NULL and timestamp cells stay as they are.
void TUniQuery::GetRowCells(TCell* row) const {
    Cursor().GetRowCells(row);
    if (!TrimFixedChar) return;
    for (size_t c = 0; c < fields_.size(); ++c) {
        if (row[c].Kind != TCellKind::Text || !IsFixedChar(fields_[c].DataType())) continue;
        std::string& text = row[c].Text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
}

void TUniField::GetCell(TCell& out) const {
    query_->Cursor().GetCell(index_, out);
    if (out.Kind == TCellKind::Text && query_->TrimFixedChar && IsFixedChar(def_.DataType)) {
        while (!out.Text.empty() && out.Text.back() == ' ') out.Text.pop_back();
    }
}

void TUniDriverCursor::GetRowCells(TCell* row) const {
    for (size_t c = 0; c < Fields().size(); ++c) GetCell(c, row[c]);
}

void TUniDriverCursor::GetCell(size_t column, TCell& out) const {
    // NULL wins over the type: the cell is marked null before the column type is looked at.
    if (IsNull(column)) {
        out.SetNull();
        return;
    }
    const TFieldType type = Fields().at(column).DataType;
    // Date and time types other than ftTimeStamp become TimeStamp cells that carry the type's time
    // kind; ftTimeStamp itself is handed out as formatted text.
    if (IsDateTimeType(type) && type != TFieldType::ftTimeStamp) {
        out.Kind = TCellKind::TimeStamp;
        out.Time = CellTimeOf(type);
        out.TimeStamp = CellTimeStampOf(GetTimeStamp(column));
        return;
    }
    out.Kind = TCellKind::Text;
    if (type == TFieldType::ftTimeStamp) out.Text = FormatTimeStampText(type, GetTimeStamp(column));
    else GetText(column, out.Text);
}

std::string TUniField::AsString() const {
    std::string text;
    GetText(text);
    return text;
}

std::string TUniField::AsBytes() const { return query_->Cursor().GetBytes(index_); }

TSQLTimeStamp TUniField::AsSQLTimeStamp() const { return query_->Cursor().GetTimeStamp(index_); }

double TUniField::AsDateTime() const {
    // NULL gives 0, and a year of 0 leaves the day part at 0, so a time-only value is just the
    // fraction. Example: 1900-01-01 12:00 is 2 days plus 0.5, which gives 2.5. Before the epoch
    // the time is subtracted: 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
    if (IsNull()) return 0;
    const TSQLTimeStamp ts = AsSQLTimeStamp();
    double days = 0;
    if (ts.Year != 0)
        days = static_cast<double>(DaysSinceEpoch(ts.Year, ts.Month, ts.Day) - DaysSinceEpoch(1899, 12, 30));
    const double time = (ts.Hour * 3600.0 + ts.Minute * 60.0 + ts.Second + ts.Fractions / 1000.0) / 86400.0;
    return days >= 0 ? days + time : days - time;
}

bool TUniField::AsBoolean() const {
    // Integer text is true when it is nonzero ("0" is false, "-3" is true). Other text is true
    // only for "true" in any case, so NULL, read as empty text, is false.
    const std::string text = AsString();
    long long number = 0;
    if (TryParseInt64(text, number)) return number != 0;
    return SameText(text, "true");
}

long long TUniField::AsLargeInt() const {
    long long number = 0;
    // Blank or NULL gives 0. Surrounding spaces are trimmed before parsing, and any other text
    // that is not an integer raises.
    const std::string text = Trim(AsString());
    if (text.empty()) return 0;
    if (!TryParseInt64(text, number)) throw EKalverinError("'" + text + "' is not a valid integer value");
    return number;
}

TUniQuery::TUniQuery(TUniConnection* connection) : connection_(connection) {}

TUniQuery::~TUniQuery() { Close(); }

void TUniQuery::SetConnection(TUniConnection* connection) {
    // The old connection's cursor is closed before the pointer is swapped, so no open result set
    // outlives the switch.
    Close();
    connection_ = connection;
}

void TUniQuery::AddSQLLine(const std::string& line) {
    // Lines are joined with CRLF; the first line goes in without a leading break.
    if (!SQL.empty()) SQL += "\r\n";
    SQL += line;
}

void TUniQuery::SetParam(const std::string& name, TVirtualValue value) {
    // Parameter names match case-insensitively. A known name has its value replaced in place and
    // keeps its position; a new name is appended.
    for (auto& p : params_) {
        if (SameText(p.Name, name)) {
            p.Value = std::move(value);
            return;
        }
    }
    params_.push_back({name, std::move(value)});
}

const TUniDriverCursor& TUniQuery::Cursor() const {
    if (!cursor_) throw EKalverinError("Query is not active");
    return *cursor_;
}

void TUniQuery::ExecuteOrOpen() {
    Close();
    if (!connection_) throw EKalverinError("Query has no connection");
    const std::string& sql = SQL;
    if (Trim(sql).empty()) throw EKalverinError("SQL text is empty");
    TUniDriverSession& session = connection_->Session();
    if (QueryRecCount) {
        // Counted first: the driver serves one open result set at a time.
        try {
            // The closing bracket goes on a line of its own: a "--" comment
            // that ends the query would otherwise swallow it.
            auto counter = session.Open("select count(*) from (" + StripTrailingOrderBy(sql) + "\n) q", params_, 1);
            if (counter->Next()) {
                std::string text;
                counter->GetText(0, text);
                // Text that does not parse leaves recordCount_ at the -1 set by Close.
                TryParseInt64(text, recordCount_);
            }
        } catch (const EStatementCancelled&) {
            throw;  // a stop or the read timeout ends the query, not only its count
        } catch (const std::exception& e) {
            // Other count failures are only remembered, and RecordCount raises them later; the
            // main statement still runs.
            recordCountError_ = e.what();
        }
    }
    cursor_ = session.Open(sql, params_, FetchRows);
    const auto& defs = cursor_->Fields();
    fields_.reserve(defs.size());
    // Each field holds this query's address, which is why copying the query is deleted. Pointers
    // from FindField become invalid at the next Close or open.
    for (size_t i = 0; i < defs.size(); ++i) fields_.emplace_back(this, i, defs[i]);
    // A statement with no columns leaves the query inactive. Open turns that into an error, while
    // ExecuteOrOpen accepts it.
    if (fields_.empty()) {
        cursor_.reset();
        return;
    }
    // The cursor is moved onto the first row at once, so a non-empty result has RecNo 1 and Eof
    // false before any Next, and an empty one has Eof true and RecNo 0.
    eof_ = !cursor_->Next();
    recNo_ = eof_ ? 0 : 1;
}

void TUniQuery::Open() {
    ExecuteOrOpen();
    if (!Active()) throw EKalverinError("Query returns no result set: " + SQL);
}

void TUniQuery::Execute() {
    Close();
    if (!connection_) throw EKalverinError("Query has no connection");
    // rowsAffected_ is set only here; ExecuteOrOpen and Close leave the last value in place.
    rowsAffected_ = connection_->Session().Execute(SQL, params_);
}

// Can be called any number of times. It closes the driver cursor before releasing it and puts
// every counter back to its inactive value.
void TUniQuery::Close() {
    if (cursor_) cursor_->Close();
    cursor_.reset();
    fields_.clear();
    eof_ = true;
    recNo_ = 0;
    recordCount_ = -1;
    recordCountError_.clear();
}

// Case-insensitive; with duplicate column names the first one wins.
TUniField* TUniQuery::FindField(const std::string& name) {
    for (auto& f : fields_)
        if (SameText(f.FieldName(), name)) return &f;
    return nullptr;
}

TUniField& TUniQuery::FieldByName(const std::string& name) {
    if (TUniField* f = FindField(name)) return *f;
    throw EKalverinError("Field '" + name + "' not found");
}

std::vector<std::string> TUniQuery::FieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : fields_) names.push_back(f.FieldName());
    return names;
}

void TUniQuery::Next() {
    // Does nothing when closed or at Eof. When the cursor runs out, RecNo stays on the last row
    // read.
    if (eof_ || !cursor_) return;
    if (cursor_->Next()) {
        ++recNo_;
    } else {
        eof_ = true;
    }
}

long long TUniQuery::RecordCount() const {
    // The answers are checked in this order: an inactive query raises, a count from QueryRecCount
    // is returned, a remembered count error is raised again, and otherwise no count was asked for.
    if (!Active()) throw EKalverinError("Query is not active");
    if (recordCount_ >= 0) return recordCount_;
    if (!recordCountError_.empty()) throw EKalverinError(recordCountError_);
    throw EKalverinError("The record count of a forward-only query is not known: " + SQL);
}

}  // namespace kalverin
