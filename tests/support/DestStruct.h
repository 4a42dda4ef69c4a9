#pragma once
// The destination structure a converted item's options make for a table of
// a connected DBF folder, for tests and benchmarks that drive a writer
// without a session: the table's fields and their types as the store reports
// them, the mapped columns, the load type and the key. Raises what the store
// raises when the table cannot be opened.

#include <string>
#include <vector>

#include "db/FieldType.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "values/TableStruct.h"

namespace kalverin::test {

inline void FillDest(TTableStruct& s, TUniConnection& dbf, const std::string& table, const std::string& mode,
                     const std::string& key, const std::vector<std::string>& columns) {
    s.Reset();
    s.SetDBType("DBF");
    s.TableName = table;
    s.WriteMode = mode;
    s.UpdateKey = key;
    s.ColumnNames = columns;
    TUniQuery q(&dbf);
    q.SQL = "select * from \"" + table + "\" where 1=0";
    q.ExecuteOrOpen();
    for (size_t i = 0; i < q.FieldCount(); ++i) {
        s.FieldNames.push_back(q.Field(i).FieldName());
        s.FieldTypes.SetValue(q.Field(i).FieldName(), FieldTypeName(q.Field(i).DataType()));
    }
}

}  // namespace kalverin::test
