#include "dbf/sql/DBFTableAppender.h"

#include <algorithm>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFSQLiteValue.h"

namespace kalverin {

TDBFTableAppender::TDBFTableAppender(TDBFDatabase& database, const std::string& table,
                                     const std::vector<std::string>& columns)
    : database_(database), table_(database.FindTable(table)) {
    if (!table_) throw EKalverinError("Table " + table + " not found");
    const auto& fields = table_->DescribeFields();
    for (const std::string& column : columns) {
        int found = -1;
        for (size_t i = 0; i < fields.size() && found < 0; ++i)
            if (SameText(fields[i].Name, column)) found = static_cast<int>(i);
        if (found < 0) throw EKalverinError("Table " + table + " has no field " + column);
        fieldOfColumn_.push_back(found);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        autoIncrement_.push_back(fields[i].IsAutoIncrement);
        if (std::find(fieldOfColumn_.begin(), fieldOfColumn_.end(), static_cast<int>(i)) == fieldOfColumn_.end())
            unnamedFields_.push_back(static_cast<int>(i));
    }
    record_.resize(fields.size());
}

long long TDBFTableAppender::Append(std::vector<TVirtualValue>& values) {
    if (values.size() != fieldOfColumn_.size())
        throw EKalverinError("Wrong number of values for table " + table_->Name());
    changes_ = {};
    database_.ResetValueChanges();
    // The store writes generated values back into the record: fields
    // without a value start each row empty again.
    for (int field : unnamedFields_) record_[field] = TVirtualValue::Null();
    for (size_t i = 0; i < values.size(); ++i) record_[fieldOfColumn_[i]] = BoundValue(std::move(values[i]));
    try {
        table_->InsertRecord(record_);
    } catch (const std::exception& e) {
        database_.StatementDone();
        throw EKalverinError(e.what());
    }
    database_.TableChanged(table_);
    changes_ = table_->File().LastRecordChanges();
    database_.AddValueChanges(changes_);
    for (size_t i = 0; i < record_.size(); ++i)
        if (autoIncrement_[i] && record_[i].Kind == vkInteger)
            database_.SetLastAutoIncValue(std::get<int64_t>(record_[i].Value));
    database_.StatementDone();
    return 1;
}

}  // namespace kalverin
