#pragma once
// TMsSqlTableCreator: the table creator of a SQL Server database: bracketed
// names, defaults as the catalogue's expressions or quoted literals, each
// column NULL or NOT NULL as described, IDENTITY columns, unique and
// composite indexes. Contract as TTableCreator.

#include "db/creators/TableCreator.h"

namespace kalverin {

class TMsSqlTableCreator : public TTableCreator {
    KALVERIN_CLASS(TMsSqlTableCreator)
public:
    TMsSqlTableCreator();

    // " DEFAULT " + an expression in parentheses as it is, else
    // " DEFAULT '" + value with every "'" doubled + "' ".
    std::string GetDefaultClause(const std::string& value) const override;
    std::string GetIdentityClause() const override { return " IDENTITY"; }
    std::vector<std::string> TypeNames() const override;
    std::vector<std::string> LobTypeNames() const override;
    bool SupportsAutoInc() const override { return true; }

protected:
    std::string KindDefaultType() const override { return "nvarchar(255)"; }
    // A column is NOT NULL exactly when its description (the catalogue's,
    // or the dialog's "Not Null") says so; key columns always are.
    bool KeepsSourceNullability() const override { return true; }
};

}  // namespace kalverin
