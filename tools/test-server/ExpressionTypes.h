#pragma once
// The SQL Server types of the simple expressions of one statement where the
// store cannot tell them (it keeps a decimal as a double, a date as text):
// typed parameters, CAST and CONVERT, string and number literals, and the
// columns of the tables the statement reads. Holds references to the
// statement's tokens, the catalogue and the parameters; used while the
// statement is translated, on one thread.

#include "Catalog.h"
#include "SqlParam.h"
#include "SqlText.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalverin::tds {

class TExpressionTypes {
public:
    TExpressionTypes(const TTokens& statement, const TCatalog& catalog, const TSqlParams* params);

    // The type of tokens [from, to), when it is one of the forms above.
    std::optional<TSqlType> TypeOf(size_t from, size_t to) const;
    // The types of the result columns of the statement's first SELECT, by
    // position; empty when its list holds a "*".
    std::vector<std::optional<TSqlType>> SelectList() const;

    // The target of CAST(expr AS type) or CONVERT(type, expr) written at
    // tokens[at] (the function's name); CAST and CONVERT give character
    // types without a length 30 characters, as SQL Server does. Raises
    // error 243 for a type the server does not know.
    static TSqlType TargetType(const TTokens& tokens, size_t at);
    // For CAST: the index of the AS that ends the expression; for CONVERT:
    // of the comma after the type. `close` is the closing bracket.
    static size_t TargetSeparator(const TTokens& tokens, size_t at, size_t close);

private:
    std::optional<TSqlType> ColumnType(size_t from, size_t to) const;

    const TTokens& st_;
    const TCatalog& catalog_;
    const TSqlParams* params_;
    // The tables and views read, by alias (or name when there is none).
    std::vector<std::pair<std::string, std::shared_ptr<const TObjectDef>>> sources_;
};

}  // namespace kalverin::tds
