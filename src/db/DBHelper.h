#pragma once
// TDBHelper: the SQL dialect answers of one database kind (quoting, qualified
// names, keep-alive statement, row limit, large-object type names,
// transactions). The base class gives the generic answers; TMsSqlDBHelper and
// TDBFDBHelper override what their kind does differently. Stateless: one
// helper may be shared by several threads. Every name that goes into SQL text
// goes through QuoteName, so a name can never end its quoting early.

#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "base/RttiUtil.h"

namespace kalverin {

class TUniConnection;

class TDBHelper : public TObject {
    KALVERIN_CLASS(TDBHelper)
public:
    virtual std::string QuoteName(const std::string& name) const { return name; }
    virtual std::string QuoteString(const std::string& text) const;
    virtual bool UseTransactions() const { return true; }
    virtual int CommitInterval() const { return 1000; }
    // Raises: a kind that supports upserts provides its own text.
    virtual std::string GetUpsertSQL(const std::string& schema, const std::string& table,
                                     const std::vector<std::string>& values, const std::vector<std::string>& columns,
                                     const std::string& keyColumn) const;
    virtual std::string GetDateParamSQL(const std::string& param, const std::string& typeText) const {
        return ":" + param;
    }
    virtual std::string GetTimeParamSQL(const std::string& param, const std::string& typeText) const {
        return ":" + param;
    }
    virtual std::string GetNullText() const { return {}; }
    virtual bool NeedsStringToDateFunction() const { return false; }
    virtual std::string GetStringToDateFunction() const;
    virtual std::string GetKeepAliveSQL() const { return {}; }
    virtual std::string GetLimitSQL(const std::string& sql, int rows) const { return sql; }
    virtual std::string GetBlobTypeNames() const { return "BLOB"; }
    virtual std::string GetClobTypeNames() const { return "CLOB"; }
    virtual bool CanCountRecords(const TUniConnection* connection, const std::string& sql) const { return true; }

    // The trimmed table quoted, with the quoted trimmed schema and "." in front when there is one.
    std::string GetQualifiedName(const std::string& schema, const std::string& table) const;
    // Each name quoted, joined by ",".
    std::string JoinQuotedNames(const std::vector<std::string>& names) const;
    // The select-list item that reads column `name` of catalogue type `type`
    // as a value the reader can take: the quoted name, or for a type that
    // arrives only in its own binary form, the server's conversion to text
    // under the column's name.
    virtual std::string ReadableColumn(const std::string& name, const std::string& type) const {
        (void)type;
        return QuoteName(name);
    }
    // The select list of `names` with ReadableColumn, their types from `types`
    // (name=type, letter case ignored).
    std::string ReadableColumns(const std::vector<std::string>& names, const TNameValueList& types) const;
};

class TMsSqlDBHelper : public TDBHelper {
    KALVERIN_CLASS(TMsSqlDBHelper)
public:
    // "[" + name + "]" with every "]" inside doubled; a name that already is
    // one complete bracketed name ("[dbo]", "[a]]b]") stays as it is.
    std::string QuoteName(const std::string& name) const override;
    std::string GetUpsertSQL(const std::string& schema, const std::string& table,
                             const std::vector<std::string>& values, const std::vector<std::string>& columns,
                             const std::string& keyColumn) const override;
    std::string GetDateParamSQL(const std::string& param, const std::string& typeText) const override;
    std::string GetTimeParamSQL(const std::string& param, const std::string& typeText) const override;
    std::string GetKeepAliveSQL() const override { return "select getdate()"; }
    // hierarchyid as its path text (CAST ... AS nvarchar(4000)), geography
    // and geometry as well-known text (.STAsText()), any other CLR type as
    // its .ToString(); each under the column's quoted name.
    std::string ReadableColumn(const std::string& name, const std::string& type) const override;
    // "select top " + rows + the text after the first "select".
    std::string GetLimitSQL(const std::string& sql, int rows) const override;
    std::string GetBlobTypeNames() const override { return "IMAGE, VARBINARY(MAX)"; }
    std::string GetClobTypeNames() const override { return "[N]TEXT, [N]VARCHAR(MAX)"; }
};

class TDBFDBHelper : public TDBHelper {
    KALVERIN_CLASS(TDBFDBHelper)
public:
    // A plain name (letters, digits and "_", not starting with a digit, not a
    // keyword of the store's SQL) stays as it is; any other name is put in
    // double quotes with every double quote inside doubled: "my orders",
    // "2019-sales", "order".
    std::string QuoteName(const std::string& name) const override;
    std::string GetBlobTypeNames() const override { return "General"; }
    std::string GetClobTypeNames() const override { return "Memo"; }
};

}  // namespace kalverin
