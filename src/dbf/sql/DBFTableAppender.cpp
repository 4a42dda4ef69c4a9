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
    for (size_t i = 0; i < fields.size(); ++i)
        if (std::find(fieldOfColumn_.begin(), fieldOfColumn_.end(), static_cast<int>(i)) == fieldOfColumn_.end())
            unnamedFields_.push_back(static_cast<int>(i));
    record_.resize(fields.size());
    // Columns that name the table's first fields in order (the fields after
    // them, such as a system field, given none) need no record of their own.
    inPlace_ = true;
    for (size_t i = 0; i < fieldOfColumn_.size(); ++i) inPlace_ = inPlace_ && fieldOfColumn_[i] == static_cast<int>(i);
    for (int field : fieldOfColumn_) {
        const std::string& type = fields[field].DataType;
        typedFields_.push_back(type == "DATE" || type == "DATETIME" ? tfDateTime : type == "MONEY" ? tfMoney : tfNone);
    }
}

bool TDBFTableAppender::KeepsTyped(size_t column, const TVirtualValue& value) const {
    switch (typedFields_[column]) {
        case tfDateTime: return std::holds_alternative<TDateTimeValue>(value.Value);
        case tfMoney: return std::holds_alternative<TCurrencyValue>(value.Value);
        default: return false;
    }
}

long long TDBFTableAppender::Append(std::vector<TVirtualValue>& values) {
    if (values.size() != fieldOfColumn_.size())
        throw EKalverinError("Wrong number of values for table " + table_->Name());
    changes_ = {};
    database_.ResetValueChanges();
    // Values given for the table's first fields in order are the record
    // themselves, its other fields added empty for the row; others are moved
    // into a record of the table's order. Either way the fields without a
    // value start each row empty (the store writes generated values back
    // into the record).
    const size_t columns = values.size();
    std::vector<TVirtualValue>& record = inPlace_ ? values : record_;
    if (inPlace_) {
        values.resize(record_.size());
    } else {
        for (int field : unnamedFields_) record_[field] = TVirtualValue::Null();
        for (size_t i = 0; i < columns; ++i) record_[fieldOfColumn_[i]] = std::move(values[i]);
    }
    for (size_t i = 0; i < columns; ++i) {
        TVirtualValue& value = record[fieldOfColumn_[i]];
        if (!KeepsTyped(i, value)) MakeBoundValue(value);
    }
    try {
        database_.InsertRecord(*table_, record);
    } catch (const std::exception& e) {
        if (inPlace_) values.resize(columns);
        database_.StatementDone();
        throw EKalverinError(e.what());
    }
    if (inPlace_) values.resize(columns);
    changes_ = database_.ValueChanges();
    database_.StatementDone();
    return 1;
}

}  // namespace kalverin
