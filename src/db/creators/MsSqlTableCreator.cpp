#include "db/creators/MsSqlTableCreator.h"

namespace kalverin {

TMsSqlTableCreator::TMsSqlTableCreator() { helper_ = std::make_unique<TMsSqlDBHelper>(); }

std::string TMsSqlTableCreator::GetDefaultClause(const std::string& value) const {
    // The catalogue gives a default as its expression in parentheses
    // ("('DE')", "((0))", "(getdate())"): it goes in as it is. Any other
    // text is a value typed by the user and goes in as a string literal.
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') return " DEFAULT " + value + " ";
    return " DEFAULT '" + helper_->QuoteString(value) + "' ";
}

std::vector<std::string> TMsSqlTableCreator::TypeNames() const {
    return {"bigint",
            "binary(50)",
            "bit",
            "char(255)",
            "datetime",
            "decimal(18, 2)",
            "float",
            "image",
            "int",
            "money",
            "nchar(255)",
            "ntext",
            "numeric(18, 2)",
            "nvarchar(255)",
            "nvarchar(MAX)",
            "real",
            "smalldatetime",
            "smallint",
            "smallmoney",
            "sql_variant",
            "text",
            "timestamp",
            "tinyint",
            "uniqueidentifier",
            "varbinary(50)",
            "varbinary(MAX)",
            "varchar(255)",
            "varchar(MAX)",
            "xml"};
}

std::vector<std::string> TMsSqlTableCreator::LobTypeNames() const {
    return {"binary", "image", "sql_variant", "text", "ntext", "varbinary", "xml", "varchar(MAX)", "nvarchar(MAX)"};
}

}  // namespace kalverin
