#pragma once
// Converts catalogue column type texts (nvarchar(50), decimal(18,2), int, ...)
// from one database kind to another through a small vocabulary of generic
// type names. Kinds with tables: access, mssql, oracle, mysql, db2, postgres,
// sqlite. For a DBF destination the result is empty (the table creator then
// uses its default type) unless the connection's DBF format is given, in
// which case the DBF destination map picks a type that format accepts.

#include <optional>
#include <string>

#include "base/NameValueList.h"
#include "base/DBFFormat.h"

namespace kalverin {

// NormalizeDBType, lower-cased: "mssql", "dbf", "oracle", ...
std::string MapKindKey(const std::string& kindOrProvider);

class TDBFieldTypeMap {
public:
    void SetSourceDBType(const std::string& kind);
    void SetDestDBType(const std::string& kind);
    const std::string& SourceDBType() const { return sourceKind_; }
    const std::string& DestDBType() const { return destKind_; }

    // The DBF format of the destination connection; with it a DBF destination
    // gets real DBF types instead of empty ones.
    void SetDBFFormat(std::optional<TDBFFormat> format) { dbfFormat_ = format; }
    // The major version of a SQL Server destination (12 when unknown).
    void SetDestServerVersion(int majorVersion) { destServerVersion_ = majorVersion; }
    // Reads the version from a server version text ("Microsoft SQL Server 2000 - 8.00.194 ...").
    void SetDestServerVersionText(const std::string& versionText);
    int DestServerVersion() const { return destServerVersion_; }

    // Each column=type entry converted; for equal kinds only the same-kind adjustments.
    TNameValueList ConvertTypes(const TNameValueList& types) const;
    std::string ConvertType(const std::string& type) const;

private:
    std::string ConvertTypeByTables(const std::string& type) const;
    std::string SameKindAdjust(const std::string& type) const;
    std::string OldServerTypes(const std::string& type) const;

    std::string sourceKind_, destKind_;
    std::string sourceKey_, destKey_;
    std::optional<TDBFFormat> dbfFormat_;
    int destServerVersion_ = 12;
};

// Converts the field types of a query result (ftString, ftInteger, ...) to
// destination type texts.
class TQueryFieldTypeMap {
public:
    void SetDestDBType(const std::string& kind);
    void SetDBFFormat(std::optional<TDBFFormat> format) { dbfFormat_ = format; }
    // `fieldTypeName` is an enumeration name such as "ftString".
    std::string ConvertFieldType(const std::string& fieldTypeName) const;

private:
    std::string destKind_, destKey_;
    std::optional<TDBFFormat> dbfFormat_;
};

// Whether a kind key (MapKindKey) has type tables.
bool HasTypeTables(const std::string& kindKey);

}  // namespace kalverin
