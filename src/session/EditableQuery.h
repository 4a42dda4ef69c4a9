#pragma once
// The SQL window's query seen as an editable table. A query is editable when
// it is a SELECT of one table, optionally with a WHERE or ORDER BY and
// without joins, and its rows can be found again: by the table's key
// columns, or, where the store allows it, by all their values. Each edited
// row becomes one UPDATE that sets every column but memos and finds the row
// by its key (or its values) as they were read. Column names go through the
// dialect's quoting and cell values go as parameters :p0, :p1, ..., so no
// cell text can change a statement. No window or connection needed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbf/codec/VirtualValue.h"
#include "session/ResultRow.h"

namespace kalverin {

class TDBHelper;

// The table a single-table query reads.
struct TQueryTable {
    std::string Written;  // as the query writes it: "dbo.Customers", "[dbo].[Order Details]"
    std::string Schema;   // without its brackets or quotes; empty when the query names none
    std::string Name;     // without its brackets or quotes
    bool operator==(const TQueryTable&) const = default;
};

// A column of the result grid as the UPDATE of an edited row needs it.
struct TEditColumn {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    // Memo columns are shown, not edited: they are neither set nor compared.
    bool Memo = false;
};

// One statement with its parameter values, :p0 first.
struct TRowUpdate {
    std::string Sql;
    std::vector<TVirtualValue> Params;
};

// The key columns of a table (empty for none); may raise.
using TKeyColumnsOf = std::function<std::vector<std::string>(const std::string& schema, const std::string& name)>;

class TEditableQuery {
public:
    // The table `sql` reads when it is "select LIST from TABLE" (LIST not
    // empty) followed by nothing, a WHERE clause or an ORDER BY clause (and
    // an optional ";").
    // TABLE is a name or schema.name; each part plain (letters, digits, "_",
    // "$", "#", "@"), in brackets or in double quotes. Any other text, and a
    // text with " join " in it, reads no single table.
    static std::optional<TQueryTable> TableOf(const std::string& sql);

    // What of `sql` can be edited. A table with key columns is editable; one
    // without (or whose key lookup fails) only where `findsRowsByValues`:
    // then a row is found by all its non-memo values, and the write checks
    // that exactly one row matched.
    static TEditableQuery Of(const std::string& sql, const TKeyColumnsOf& keyColumnsOf, bool findsRowsByValues);

    TEditableQuery() = default;
    bool Editable() const { return !table_.empty(); }
    // The table as the query writes it; empty when nothing can be edited.
    const std::string& Table() const { return table_; }
    const std::vector<std::string>& KeyColumns() const { return keyColumns_; }

    // "update TABLE set C0 = :p0, ... where K = :pN and ..." writing `row`
    // over the row read as `original`: every non-memo column is set; a key
    // column (every non-memo column when there is no key) is compared with
    // its original value, or "is null" when that was NULL.
    TRowUpdate UpdateOf(const TDBHelper& helper, const std::vector<TEditColumn>& columns, const TResultRow& row,
                        const TResultRow& original) const;

    // A cell as a parameter value: NULL, an integer or floating number where
    // the column has that type and the text is one, otherwise the text.
    static TVirtualValue ParamValue(const TResultRow& row, size_t column, TFieldType type);

private:
    std::string table_;
    std::vector<std::string> keyColumns_;
};

}  // namespace kalverin
