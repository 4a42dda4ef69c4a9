#pragma once
// Turns the description of a source table into the description of the
// destination table: simplified defaults, converted column types, defaults
// and indexes the destination cannot take removed, identity columns made
// primary keys. Reading the source description is left to the caller's
// catalogue reader; every step is also available on its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/DBFFormat.h"
#include "values/TableInfo.h"

namespace kalverin {

class TTableInfoMapper {
public:
    // Reads the description of table `table` in `schema` of the source database.
    using TTableInfoReader =
        std::function<std::unique_ptr<TTableInfo>(const std::string& schema, const std::string& table)>;

    // The destination connection's DBF format: with it a DBF destination gets
    // DBF types that format accepts, otherwise empty types.
    void SetDBFFormat(std::optional<TDBFFormat> format) { dbfFormat_ = format; }
    // Major version of a SQL Server destination (12 when unknown).
    void SetDestServerVersion(int version) { destServerVersion_ = version; }

    // Reads the source table with `reader` and maps it; the result belongs to the caller.
    std::unique_ptr<TTableInfo> Map(const std::string& sourceKind, const std::string& sourceSchema,
                                    const std::string& sourceTable, const std::string& destKind,
                                    const std::string& destSchema, const std::string& destTable,
                                    const TTableInfoReader& reader) const;
    // Every step after the reading, in order, over `info` (already renamed).
    void MapTableInfo(TTableInfo& info, const std::string& sourceKind, const std::string& destKind) const;

    // The steps. Kinds are kind or provider names as given.
    static std::string SimplifyDefaultValue(const std::string& value);
    static void ConvertDefaultValuesBySourceDBType(TTableInfo& info, const std::string& sourceKind,
                                                   const std::string& destKind);
    void ConvertFieldTypes(TTableInfo& info, const std::string& sourceKind, const std::string& destKind) const;
    static void ConvertDefaultValuesByDestDBType(TTableInfo& info, const std::string& sourceKind,
                                                 const std::string& destKind);
    void ConvertIndexes(TTableInfo& info, const std::string& destKind) const;
    static void IdentitiesToPrimaryKeys(TTableInfo& info);

private:
    std::optional<TDBFFormat> dbfFormat_;
    int destServerVersion_ = 12;
};

// Whether an index on a column of DBF type `type` can be built in `format`.
bool IsIndexableDBFType(const std::string& type, TDBFFormat format);

}  // namespace kalverin
