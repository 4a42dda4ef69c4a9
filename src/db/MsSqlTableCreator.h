#pragma once
// TMsSqlTableCreator: the table creator of a SQL Server database: bracketed
// names, defaults as quoted literals, IDENTITY columns, unique and composite
// indexes. Contract as TTableCreator.

#include "db/TableCreator.h"

namespace kalverin {

class TMsSqlTableCreator : public TTableCreator {
    KALVERIN_CLASS(TMsSqlTableCreator)
public:
    TMsSqlTableCreator();

    // " DEFAULT '" + value with every "'" doubled + "' ".
    std::string GetDefaultClause(const std::string& value) const override;
    std::string GetIdentityClause() const override { return " IDENTITY"; }
    std::vector<std::string> TypeNames() const override;
    std::vector<std::string> LobTypeNames() const override;
    bool SupportsAutoInc() const override { return true; }

protected:
    std::string KindDefaultType() const override { return "nvarchar(255)"; }
};

}  // namespace kalverin
