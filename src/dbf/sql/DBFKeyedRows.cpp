#include "dbf/sql/DBFKeyedRows.h"

#include <algorithm>
#include <cmath>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/codec/DBFNumberText.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFSQLiteValue.h"
#include "dbf/sql/DBFValueText.h"

namespace kalverin {

namespace {

// Integers up to 2^53 compare with doubles exactly.
constexpr int64_t ExactInDouble = int64_t(1) << 53;

bool IsDateType(TEngineType type) { return type == TEngineType::Date || type == TEngineType::DateTime; }

// The days of a date-time key as the text the engine is handed for it reads
// back: a date's whole day, a date-time's millisecond.
bool TableDays(TEngineType type, double days, double& out) {
    if (!IsDateTimeInRange(days)) return false;
    if (type == TEngineType::Date) {
        out = std::floor(days);
        return true;
    }
    const TCivilDateTime t = CivilDateTime(days);
    return DateTimeDaysOf(t.Year, t.Month, t.Day, static_cast<int>(t.MsOfDay / 3600000),
                          static_cast<int>(t.MsOfDay / 60000 % 60), static_cast<int>(t.MsOfDay / 1000 % 60),
                          static_cast<int>(t.MsOfDay % 1000), out);
}

}  // namespace

TDBFKeyedRows::TDBFKeyedRows(TDBFDatabase& database, const std::string& table,
                             const std::vector<std::string>& columns, size_t keyColumn)
    : database_(database), table_(database.FindTable(table)) {
    if (!table_) throw EKalverinError("Table " + table + " not found");
    const auto& fields = table_->DescribeFields();
    columnOfField_.assign(fields.size(), -1);
    for (const std::string& column : columns) {
        int found = -1;
        for (size_t i = 0; i < fields.size() && found < 0; ++i)
            if (SameText(fields[i].Name, column)) found = static_cast<int>(i);
        if (found < 0) throw EKalverinError("Table " + table + " has no field " + column);
        columnOfField_[found] = static_cast<int>(fieldOfColumn_.size());
        fieldOfColumn_.push_back(found);
    }
    if (keyColumn >= fieldOfColumn_.size()) throw EKalverinError("The key is not one of the columns of " + table);
    keyField_ = fieldOfColumn_[keyColumn];
    keyType_ = table_->EngineType(keyField_);
    if (keyType_ == TEngineType::Boolean || keyType_ == TEngineType::Blob)
        throw EKalverinError("Field " + fields[keyField_].Name + " is no key the table looks up itself");
    TDBFIndexFile* index = table_->IndexFile();
    bool tagged = false;
    for (int tag = 0; index && tag < index->GetIndexCount() && !tagged; ++tag) {
        const TDBFExpressionValue& expression = index->GetIndexExpression(tag);
        tagged = index->GetIndexIsValid(tag) && expression.FieldNo == keyField_ &&
                 expression.DbfExpression == TDBFExpression::deNONE;
    }
    if (!tagged) throw EKalverinError("Table " + table + " has no tag on " + fields[keyField_].Name + " alone");
    // An UPDATE sets the columns other than the key; with the key alone
    // written, it sets the key to itself.
    setsField_.assign(fields.size(), false);
    for (size_t i = 0; i < fieldOfColumn_.size(); ++i)
        if (fieldOfColumn_[i] != keyField_) setsField_[fieldOfColumn_[i]] = true;
    if (fieldOfColumn_.size() == 1 || std::find(setsField_.begin(), setsField_.end(), true) == setsField_.end())
        setsField_[keyField_] = true;
    record_.resize(fields.size());
}

bool TDBFKeyedRows::KeyCondition(const TVirtualValue& key, TVirtualValue& condition) const {
    condition = TVirtualValue::Null();
    if (!key.ContainsValue()) return true;
    if (const auto* d = std::get_if<double>(&key.Value); d && std::isnan(*d)) return true;  // bound as NULL
    if (const auto* text = std::get_if<std::string>(&key.Value)) {
        if (keyType_ == TEngineType::Text) {
            condition = key;
            return true;
        }
        if (IsDateType(keyType_)) {
            double days = 0;
            if (!ParseDateTimeText(*text, days) || !TableDays(keyType_, days, days)) return false;
            condition = TVirtualValue::DateTime(days);
            return true;
        }
        // The digits as the table reads its own: a double where it holds
        // them all, else a whole number; other forms only the engine reads.
        if (!IsDecimalDigitsText(*text)) return false;
        condition = EngineNumberText(*text, false);
        return std::holds_alternative<int64_t>(condition.Value) || std::holds_alternative<double>(condition.Value);
    }
    if (const auto* dt = std::get_if<TDateTimeValue>(&key.Value)) {
        double days = 0;
        if (!IsDateType(keyType_) || !TableDays(keyType_, dt->Days, days)) return false;
        condition = TVirtualValue::DateTime(days);
        return true;
    }
    const bool number = std::holds_alternative<int64_t>(key.Value) ||
                        (std::holds_alternative<double>(key.Value) && std::isfinite(std::get<double>(key.Value)));
    if (!number || (keyType_ != TEngineType::Integer && keyType_ != TEngineType::Float)) return false;
    condition = key;
    condition.Kind = std::holds_alternative<int64_t>(key.Value) ? vkInteger : vkFloat;
    return true;
}

TDBFKeyedRows::TMatch TDBFKeyedRows::Compare(const TVirtualValue& condition) {
    if (table_->GetFieldNull(keyField_)) return TMatch::No;
    if (IsDateType(keyType_)) {
        const TVirtualValue stored = table_->GetFieldValue(keyField_);
        if (!stored.ContainsValue()) return TMatch::No;
        const auto* dt = std::get_if<TDateTimeValue>(&stored.Value);
        if (!dt) return TMatch::EngineOnly;
        const double key = std::get<TDateTimeValue>(condition.Value).Days;
        if (keyType_ == TEngineType::Date) return std::floor(dt->Days) == key ? TMatch::Yes : TMatch::No;
        int64_t storedDay = 0, storedMs = 0, keyDay = 0, keyMs = 0;
        SplitDateTime(dt->Days, storedDay, storedMs);
        SplitDateTime(key, keyDay, keyMs);
        return storedDay == keyDay && storedMs == keyMs ? TMatch::Yes : TMatch::No;
    }
    const TVirtualValue value = table_->GetEngineValue(keyField_);
    if (!value.ContainsValue()) return TMatch::No;
    if (keyType_ == TEngineType::Text) {
        const auto* text = std::get_if<std::string>(&value.Value);
        if (!text) return TMatch::EngineOnly;
        return *text == std::get<std::string>(condition.Value) ? TMatch::Yes : TMatch::No;
    }
    const auto* i = std::get_if<int64_t>(&value.Value);
    const auto* d = std::get_if<double>(&value.Value);
    if (!i && !d) return TMatch::EngineOnly;
    const auto* keyInt = std::get_if<int64_t>(&condition.Value);
    if (i && keyInt) return *i == *keyInt ? TMatch::Yes : TMatch::No;
    if ((i && std::llabs(*i) > ExactInDouble) || (keyInt && std::llabs(*keyInt) > ExactInDouble))
        return TMatch::EngineOnly;
    const double stored = i ? static_cast<double>(*i) : *d;
    const double key = keyInt ? static_cast<double>(*keyInt) : std::get<double>(condition.Value);
    return stored == key ? TMatch::Yes : TMatch::No;
}

bool TDBFKeyedRows::Find(const std::vector<TVirtualValue>& values) {
    found_.clear();
    if (values.size() != fieldOfColumn_.size())
        throw EKalverinError("Wrong number of values for table " + table_->Name());
    TVirtualValue condition;
    if (!KeyCondition(values[static_cast<size_t>(columnOfField_[keyField_])], condition)) return false;
    if (!condition.ContainsValue()) return true;  // a NULL key equals no field
    // The scan a statement's lookup makes: the tag's entries of the key,
    // each record checked against the index and skipped when deleted.
    int64_t row = table_->Open(scan_, {TVirtualConstraint{keyField_, voEqual, condition}});
    while (row >= 0) {
        switch (Compare(condition)) {
            case TMatch::Yes: found_.push_back(row); break;
            case TMatch::No: break;
            case TMatch::EngineOnly: found_.clear(); return false;
        }
        row = table_->Next(scan_) ? table_->GetBookmark(scan_) : -1;
    }
    return true;
}

long long TDBFKeyedRows::Update(const std::vector<TVirtualValue>& values) {
    changes_ = {};
    unchanged_ = 0;
    database_.ResetValueChanges();
    try {
        for (const int64_t row : found_) {
            table_->GotoBookmark(row);
            for (size_t field = 0; field < record_.size(); ++field) {
                TVirtualValue& value = record_[field];
                if (!setsField_[field]) {
                    // Fields the statement leaves alone keep their value.
                    value = table_->GetFieldNull(static_cast<int>(field)) ? TVirtualValue()
                                                                          : table_->GetFieldValue(static_cast<int>(field));
                    continue;
                }
                value = values[static_cast<size_t>(columnOfField_[field])];
                // A date-time goes into a date or date-time field typed, as an appended row's does.
                if (!(std::holds_alternative<TDateTimeValue>(value.Value) &&
                      IsDateType(table_->EngineType(static_cast<int>(field)))))
                    MakeBoundValue(value);
            }
            table_->EditRecord(record_);
            if (table_->File().LastEditUnchanged()) {
                database_.AddUnchangedEdit();
                continue;
            }
            database_.TableChanged(table_);
            database_.AddValueChanges(table_->File().LastRecordChanges());
        }
    } catch (const std::exception& e) {
        database_.StatementDone();
        throw EKalverinError(e.what());
    }
    changes_ = database_.ValueChanges();
    unchanged_ = database_.UnchangedEdits();
    database_.StatementDone();
    return Found();
}

}  // namespace kalverin
