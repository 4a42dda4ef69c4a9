#pragma once
// TSqlCreator: builds the statements that write rows into one destination
// table (delete-all, insert, update) from its table structure and load type,
// with one named parameter per written field; for the paths that need whole
// statements (the SQL file, literal upserts) it also puts a literal in place
// of a field's parameter. Names reach the SQL only through the destination
// helper's quoting, values only as parameters or as literals made by
// MakeLiteral. One creator belongs to one writer (one thread); the table
// structure is the caller's and must outlive the creator's use of it.
// Failures (an update key that is not written, a number that is not one)
// raise EKalverinError.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "db/DBHelper.h"
#include "db/FieldType.h"
#include "values/NumberFormatParser.h"
#include "values/TableStruct.h"

namespace kalverin {

// The numeric texts handed to ParseNumber's `target`: a literal in SQL text, or a parameter value.
inline constexpr const char* NumberTargetSQL = "SQL";
inline constexpr const char* NumberTargetDB = "DB";

class TSqlCreator {
public:
    TSqlCreator();
    // With a given decimal separator for the number parser (instead of the locale's).
    explicit TSqlCreator(char decimalSeparator);
    virtual ~TSqlCreator();
    TSqlCreator(const TSqlCreator&) = delete;
    TSqlCreator& operator=(const TSqlCreator&) = delete;

    // Keeps `tableStruct` (not owned) and makes the dialect helper of its DBType.
    void SetTableStruct(TTableStruct* tableStruct);
    // NumericFieldsHint := the names whose field type name ("ftInteger", ...) in `typeMap` is numeric.
    void SetNumericFieldsHint(const TNameValueList& typeMap);

    // Computes parameter names, the field classes and value expressions; clears the number notations.
    void Prepare();
    // Prepare, then the statement of the load type: update, upsert or (for anything else) insert.
    std::string BuildSQL();
    // "delete from " + the qualified table name.
    std::string BuildDeleteSQL() const;
    // insert into T (f1,f2) CR LF "  values (:p1,:p2) ", after Prepare.
    std::string BuildInsertSQL() const;
    // update T set f2=:p2,... CR LF "where key=:p1 ", after Prepare. Raises when the update key is
    // empty or not one of the written fields: such a statement would change every row.
    std::string BuildUpdateSQL() const;
    // An update with the same where part that sets the first key field to
    // itself: the rows it changes are the rows the key matches, and the
    // store writes none of them (their bytes stay as they were).
    std::string BuildKeyMatchSQL() const;
    // Positions among the written fields of the update key's fields, in the
    // key's order; raises as BuildUpdateSQL does.
    std::vector<size_t> KeyFieldIndexes() const;

    bool HasLobFields() const { return !lobFields_.empty(); }
    size_t FieldCount() const { return paramNames_.size(); }
    const std::vector<std::string>& ParamNames() const { return paramNames_; }
    const std::string& GetParamName(size_t i) const { return paramNames_.at(i); }
    // The written field's name as the structure holds it.
    const std::string& GetFieldName(size_t i) const;
    // The field's data-access type; ftUnknown when the structure gives none.
    TFieldType GetFieldType(size_t i) const;
    const std::vector<std::string>& ValueExprs() const { return valueExprs_; }
    const std::vector<std::string>& DateFields() const { return dateFields_; }
    const std::vector<std::string>& NumericFields() const { return numericFields_; }

    // The field has a NULL text and `value` equals it without regard to case.
    bool IsNullValue(const std::string& field, const std::string& value) const;
    // Empty, "null", "N/A" (any case) and the zero dates of other systems.
    static bool IsNullDate(const std::string& value);
    // The value as a date text for the destination, by the field's date format.
    std::string FormatDate(const std::string& field, const std::string& value);
    // The plain number text of `value` for written field i: target "SQL" gives "." as decimal point and
    // raises unless the result is a decimal number; "DB" the system's decimal separator. The notation
    // (decimal comma, hexadecimal, ...) is detected from the first value of the field after Prepare.
    std::string ParseNumber(size_t i, const std::string& value, const std::string& target);
    // The helper's qualified, quoted table name.
    std::string QualifiedTableName() const;

    // The SQL literal of `value` for written field i: null, a number's exact text (quoted when an SQL
    // engine would read it through a double: more than 15 significant digits beyond 64-bit integers),
    // or a quoted text with its line breaks kept. Raises when a numeric field's value is not a number.
    std::string MakeLiteral(size_t i, const std::string& value);
    // The literal of a value that came with a NULL state of its own: only the
    // field's NULLIF text reads as NULL; "null" and a date 1899-12-30 are values.
    std::string MakeValueLiteral(size_t i, const std::string& value);
    // `sql` with field i's parameter token replaced by MakeLiteral(i, value). Text already put into
    // `sql` as a literal of another field is left alone.
    virtual std::string ReplaceParamWithLiteral(const std::string& sql, size_t i, const std::string& value);

    const TDBHelper& Helper() const;

private:
    // "k1=:p1 and k2=:p2" for the written fields at `keys`.
    std::string KeyWhere(const std::vector<size_t>& keys) const;
    bool IsDateField(const std::string& field) const;
    bool IsNumericField(const std::string& field) const;
    std::string DateLiteral(size_t i, const std::string& value);
    std::string NumberLiteral(size_t i, const std::string& value);
    std::string TextLiteral(const std::string& value) const;

    std::vector<std::string> paramNames_;
    std::vector<std::string> dateFields_, numericFields_, lobFields_;
    std::vector<std::string> valueExprs_;
    TNumberFormatParser numberParser_;
    std::vector<std::optional<TNumberFormat>> notations_;
    std::vector<std::string> numericFieldsHint_;
    TTableStruct* tableStruct_ = nullptr;
    std::unique_ptr<TDBHelper> helper_;
};

}  // namespace kalverin
