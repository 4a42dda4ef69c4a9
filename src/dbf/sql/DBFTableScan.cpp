/*
 * Recognises a plain "SELECT * or names FROM table" (optionally ending in one semicolon) token by
 * token, and reads that table's live records straight from the store as a cursor. TryOpen returns
 * null for any other shape, an unknown table or field, or a table whose fields cannot be
 * described, so the engine runs the statement instead. Next advances a TDBFScan and moves the
 * table onto its record. CurrentRow builds the engine-form values lazily, once per record, while
 * GetCell reads typed cells without them.
 */
#include "dbf/sql/DBFTableScan.h"

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFSQLLexer.h"
#include "dbf/sql/DBFSQLiteValue.h"

namespace kalverin {

namespace {

bool IsWord(const TDBFToken& token, const char* word) {
    return token.Kind == TDBFTokenKind::Word && SameText(token.Text, word);
}

// A name the engine reads as a name: quoted, or a word that is no keyword.
bool IsPlainName(const TDBFToken& token) {
    return token.Kind == TDBFTokenKind::QuotedName || (token.Kind == TDBFTokenKind::Word && token.Keyword == kwNone);
}

}  // namespace

std::unique_ptr<TDBFTableScan> TDBFTableScan::TryOpen(TDBFDatabase& database, const std::string& sql) {
    TDBFSQLLexer lexer(sql);
    if (!IsWord(lexer.Next(), "SELECT")) return nullptr;
    std::vector<std::string> names;
    bool all = false;
    TDBFToken token = lexer.Next();
    // "*" takes every field not marked hidden. A list maps each comma-separated name to a field,
    // so a repeated name gives a repeated column.
    if (token.IsSymbol('*')) {
        all = true;
        token = lexer.Next();
    } else {
        for (;;) {
            if (!IsPlainName(token)) return nullptr;
            names.push_back(token.Text);
            token = lexer.Next();
            if (!token.IsSymbol(',')) break;
            token = lexer.Next();
        }
    }
    if (!IsWord(token, "FROM")) return nullptr;
    const TDBFToken table = lexer.Next();
    if (!IsPlainName(table)) return nullptr;
    token = lexer.Next();
    // Anything after the one allowed semicolon, as in "SELECT * FROM t; x", returns null.
    if (token.IsSymbol(';')) token = lexer.Next();
    if (!token.IsEnd()) return nullptr;

    TDBFData* data = database.FindTable(table.Text);
    if (!data) return nullptr;
    std::vector<int> fields;
    try {
        const auto& described = data->DescribeFields();
        for (size_t i = 0; all && i < described.size(); ++i)
            if (!described[i].IsHidden) fields.push_back(static_cast<int>(i));
        for (const auto& name : names) {
            int found = -1;
            for (size_t i = 0; i < described.size() && found < 0; ++i)
                if (SameText(described[i].Name, name)) found = static_cast<int>(i);
            // Names match fields without regard to case, and any name may match a hidden field.
            if (found < 0) return nullptr;
            fields.push_back(found);
        }
    } catch (const std::exception&) {
        return nullptr;  // a file that cannot be read: the engine's statement says why
    }
    return std::make_unique<TDBFTableScan>(database, *data, std::move(fields));
}

TDBFTableScan::TDBFTableScan(TDBFDatabase& database, TDBFData& table, std::vector<int> fields)
    : database_(database),
      inUse_(database),
      table_(table),
      fields_(std::move(fields)),
      interruptsAtStart_(database.Interrupts()) {
    const auto& described = table_.DescribeFields();
    for (int field : fields_) columns_.push_back({described[field].Name, DeclaredFieldType(described[field])});
    row_.resize(fields_.size());
}

bool TDBFTableScan::Next() {
    // The count is compared with the one taken at construction, so once an interrupt arrives every
    // later call raises.
    if (database_.Interrupts() != interruptsAtStart_) throw EKalverinError("interrupted");
    // The first call opens the scan with no conditions, and a negative result means the table has
    // no live record; later calls advance it.
    const bool found = started_ ? table_.Next(scan_) : table_.Open(scan_, {}) >= 0;
    started_ = true;
    if (!found) return false;
    table_.GotoBookmark(table_.GetBookmark(scan_));
    // Clearing the flag makes the next CurrentRow or Value rebuild row_ for the new record.
    rowMade_ = false;
    return true;
}

const std::vector<TVirtualValue>* TDBFTableScan::CurrentRow() const {
    // Before the first Next or past the end, row_ is returned as it stands: empty values or the
    // last record's.
    if (rowMade_ || !started_ || scan_.Eof) return &row_;
    // The record again, should another reader of the table have moved it.
    table_.GotoBookmark(table_.GetBookmark(scan_));
    // Each value as the engine's column would give it (money as a number,
    // a date-time as its text, a Boolean as 0 or 1).
    for (size_t i = 0; i < fields_.size(); ++i) {
        row_[i] = table_.GetEngineValue(fields_[i]);
        MakeBoundValue(row_[i]);
    }
    rowMade_ = true;
    return &row_;
}

bool TDBFTableScan::GetCell(size_t column, TCell& out) const {
    if (!started_ || scan_.Eof || column >= fields_.size()) return false;
    // The table is moved only when the scan's record is not already loaded, sparing a reposition
    // per cell.
    if (!table_.IsLoaded(table_.GetBookmark(scan_))) table_.GotoBookmark(table_.GetBookmark(scan_));
    return table_.GetEngineCell(fields_[column], out);
}

TVirtualValue TDBFTableScan::Value(size_t column) const {
    if (!started_ || scan_.Eof) throw EKalverinError("The result set has no current row");
    if (column >= row_.size())
        throw EKalverinError(FormatMessage("Column %d is out of range", {std::to_string(column)}));
    return (*CurrentRow())[column];
}

}  // namespace kalverin
