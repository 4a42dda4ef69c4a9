#pragma once
// TCreateDestTableCommand: creates a destination table without asking anyone,
// for runs that convert many tables: from a source table (its catalogue
// description mapped to the destination kind and format, so every column gets
// a type the destination takes) or from a query's column name=type list. The
// indexes of a table source are created later, by CreateIndexes, once the
// rows are in. FieldMap tells which field of the created table each source
// column became (the store may cut or rename names), so that the column
// mapping never shifts. Failures raise EKalverinError; indexes that cannot be
// made are warnings in the log. The factories are the caller's and must
// outlive the command; one thread at a time.

#include <memory>
#include <string>

#include "base/NameValueList.h"
#include "db/creators/TableCreator.h"
#include "values/TableInfo.h"

namespace kalverin {

class TDBObjectFactory;

class TCreateDestTableCommand {
public:
    explicit TCreateDestTableCommand(TDBObjectFactory& destFactory);
    ~TCreateDestTableCommand();

    // Maps sourceSchema.sourceTable of `sourceFactory` to destSchema.destTable and creates the
    // table without its indexes; returns the destination table name (for a DBF folder ".", "/", "\"
    // and control characters of `destTable` become "_").
    std::string CreateFromTable(TDBObjectFactory& sourceFactory, const std::string& sourceSchema,
                                const std::string& sourceTable, const std::string& destSchema,
                                const std::string& destTable);
    // A table of the columns `columns` (name = type; an empty type is the default type), names
    // cleaned as field names, with no keys; returns the destination table name.
    std::string CreateFromColumns(const TNameValueList& columns, const std::string& destSchema,
                                  const std::string& destTable);
    // The index statements of the last table created from a table source.
    void CreateIndexes();
    // The field names a table created from columns `columns` has, in column
    // order: the names as the store makes them (cut to the format's width,
    // repeats numbered), from the column names as they are or, with
    // `cleaned`, as CleanFieldName leaves them. A rerun finds the fields of a
    // table an earlier run created by them.
    std::vector<std::string> CreatedFieldNames(const std::vector<std::string>& columns, bool cleaned) const;

    // Source column = the created field it became, in column order.
    const TNameValueList& FieldMap() const { return fieldMap_; }
    TTableCreator& Creator() const { return *creator_; }
    const TTableInfo* TableInfo() const { return tableInfo_.get(); }

private:
    // A DBF table is a file: a source name with ".", "/" or "\" cannot name it as it is.
    std::string DestTableName(const std::string& name) const;
    void FillFieldMap(const std::vector<std::string>& sourceColumns);

    TDBObjectFactory& destFactory_;
    std::unique_ptr<TTableCreator> creator_;
    std::unique_ptr<TTableInfo> tableInfo_;
    TNameValueList fieldMap_;
};

}  // namespace kalverin
