#include "engine/DBWriter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/DBUtils.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "dbf/codec/Cell.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/codec/DBFNumberText.h"
#include "engine/SqlCreator.h"
#include "log/Log.h"
#include "values/TableStruct.h"

namespace kalverin {

namespace {

// Writes whose failure also logs the row's date values.
constexpr long long MaxDateTraceRows = 20;

bool IsIntegerType(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
           t == TFieldType::ftAutoInc || t == TFieldType::ftShortint || t == TFieldType::ftByte ||
           t == TFieldType::ftLongWord;
}

// Types whose values must arrive digit for digit: never through a double.
bool IsExactNumberType(TFieldType t) {
    return t == TFieldType::ftLargeint || t == TFieldType::ftBCD || t == TFieldType::ftFMTBcd ||
           t == TFieldType::ftCurrency;
}

// Fields of text that MakeParamValue passes any text to as it is.
bool IsTextType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString ||
           t == TFieldType::ftFixedWideChar;
}

bool IsFloatType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftSingle || t == TFieldType::ftExtended;
}

// The text between the first "(" and the following ")", when there is a "(".
std::string InsideBrackets(const std::string& text) {
    const size_t open = text.find('(');
    if (open == std::string::npos) return text;
    const size_t close = text.find(')', open + 1);
    return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool IsNoNumber(const std::string& text) { return text.empty() || text == "-" || SameText(text, "N/A"); }

// True words of the platform and non-zero numbers.
bool BooleanOf(const std::string& text) {
    const std::string_view t = TrimView(text);
    for (const char* word : {"true", "t", "yes", "y", "on"})
        if (SameText(t, word)) return true;
    // The false words are no numbers either: no need to try reading one.
    for (const char* word : {"false", "f", "no", "n", "off"})
        if (SameText(t, word)) return false;
    const std::string number(t);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    return end != number.c_str() && *end == '\0' && value != 0;
}

// What MakeCellValue asks of a written field's type, as bits worked out
// once per field.
enum TFieldClass : uint8_t {
    fcInteger = 1,
    fcExactNumber = 2,
    fcFloat = 4,
    fcText = 8,
    fcDateTime = 16,
    fcBoolean = 32,
    fcBinary = 64,
};

uint8_t FieldClassOf(TFieldType t) {
    return (IsIntegerType(t) ? fcInteger : 0) | (IsExactNumberType(t) ? fcExactNumber : 0) |
           (IsFloatType(t) ? fcFloat : 0) | (IsTextType(t) ? fcText : 0) | (IsDateTimeType(t) ? fcDateTime : 0) |
           (t == TFieldType::ftBoolean ? fcBoolean : 0) |
           (IsBinaryBlobType(t) || t == TFieldType::ftBytes ? fcBinary : 0);
}

// "[-]digits[.digits]": a number text without exponent, as the readers give
// decimal, money and most floating values.
bool IsPlainDecimal(const std::string& text) {
    size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') ++digits;
        else if (text[i] == '.' && !point) point = true;
        else return false;
    }
    return digits > 0;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss[.f...]", "hh:mm:ss[.f...]": the date and
// time texts the database reader gives. `date` is 10 when a date leads (else
// 0), `fraction` the position of the "." of a fraction (npos when none) and
// `end` the end of its digits.
bool IsIsoDateTimeText(const std::string& text, size_t& date, size_t& fraction, size_t& end) {
    auto digits = [&](size_t at, size_t count) {
        if (at + count > text.size()) return false;
        for (size_t i = at; i < at + count; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    date = 0;
    fraction = end = std::string::npos;
    size_t at = 0;
    if (digits(0, 4) && text.size() >= 10 && text[4] == '-' && digits(5, 2) && text[7] == '-' && digits(8, 2)) {
        date = 10;
        if (text.size() == 10) return true;
        if (text[10] != ' ') return false;
        at = 11;
    }
    if (!(digits(at, 2) && text.size() >= at + 8 && text[at + 2] == ':' && digits(at + 3, 2) && text[at + 5] == ':' &&
          digits(at + 6, 2)))
        return false;
    at += 8;
    if (at == text.size()) return true;
    if (text[at] != '.') return false;
    fraction = at++;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    end = at;
    return at == text.size() && end > fraction + 1;
}

// Whether `format` lays a date out as the reader's own texts do: year, month
// and day joined by dashes, then nothing or a blank and the time. A text in
// that layout needs no rearranging; the parser would only drop its fraction
// of a second without a word.
bool IsIsoLayoutFormat(const std::string& format) {
    const std::string lower = LowerAscii(format);
    return lower.rfind("yyyy-mm-dd", 0) == 0 && (lower.size() == 10 || lower[10] == ' ');
}

// The double of a decimal number text, as strtod reads it.
double DecimalToDouble(const std::string& number) {
    const char* begin = number.data();
    const char* end = begin + number.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc() && result.ptr == end) return value;
    return std::strtod(number.c_str(), nullptr);  // out of range: strtod's infinity or zero
}

// Days since 1899-12-30 of a date or date-time cell, as the store reads
// them from the cell's text (a date-time to the millisecond, the rest of
// its fraction dropped); false for parts that name no real day or time.
bool CellDays(const TCell& cell, double& days) {
    const TCellTimeStamp& ts = cell.TimeStamp;
    if (cell.Time == TCellTime::Date) return DateTimeDaysOf(ts.Year, ts.Month, ts.Day, 0, 0, 0, 0, days);
    const int ms = ts.Nanoseconds > 0 && ts.Nanoseconds <= 999999999 ? ts.Nanoseconds / 1000000 : 0;
    return DateTimeDaysOf(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ms, days);
}

}  // namespace

TDBWriter::TDBWriter() : sqlCreator_(std::make_unique<TSqlCreator>()) {}

TDBWriter::~TDBWriter() = default;

std::vector<std::string> TDBWriter::GetFieldNames() const {
    return tableStruct_ ? tableStruct_->ColumnNames : std::vector<std::string>();
}

bool TDBWriter::NeedReadSourceSample() const {
    if (!tableStruct_) return false;
    for (const std::string& name : tableStruct_->ColumnNames)
        if (SameText(tableStruct_->DateFormats.Value(name), AutoDetectFormatLower)) return true;
    return false;
}

void TDBWriter::ReadSourceSample(const TSampleRows& sampleRows) {
    if (tableStruct_) tableStruct_->ReadSourceSample(sampleRows);
}

void TDBWriter::SetTableStruct(TTableStruct* tableStruct) {
    tableStruct_ = tableStruct;
    sqlCreator_->SetTableStruct(tableStruct);
}

std::string TDBWriter::LoadType() const {
    if (!tableStruct_) return {};
    const std::string mode = Trim(tableStruct_->WriteMode);
    for (const char* type : {"Append", "Replace", "Update", "Upsert"})
        if (SameText(mode, type)) return type;
    return mode;
}

TUniDBWriter::TUniDBWriter() = default;

TUniDBWriter::~TUniDBWriter() { Cleanup(); }

void TUniDBWriter::SetConnection(TUniConnection* connection) {
    connection_ = connection;
    helper_.reset();
    if (connection_) helper_ = TDBObjectFactory::CreateDBHelper(connection_->ProviderName());
}

std::string TUniDBWriter::LowerLoadType() const {
    return tableStruct_ ? LowerAscii(Trim(tableStruct_->WriteMode)) : "";
}

void TUniDBWriter::GetDescription(std::string& out) const {
    out = "To Table: " + (tableStruct_ && helper_
                              ? helper_->GetQualifiedName(tableStruct_->Schema, tableStruct_->TableName)
                              : std::string());
}

void TUniDBWriter::RaiseStatementError(const std::string& sql, const std::exception& e) const {
    std::string text;
    for (const std::string& line : SplitLines(sql)) text += line + CRLF;
    throw EKalverinError(text + CRLF + e.what());
}

void TUniDBWriter::CheckBeforeWork() {
    // A mapped field the table does not have would leave its column's values
    // nowhere: refused before the first row.
    if (!tableStruct_->FieldNames.empty()) {
        const std::vector<std::string>& columns = tableStruct_->ColumnNames;
        for (size_t i = 0; i < columns.size(); ++i) {
            bool found = false;
            for (const std::string& field : tableStruct_->FieldNames) found = found || SameText(field, columns[i]);
            if (found) continue;
            const std::string column = i < SourceColumns().size() ? SourceColumns()[i] : std::to_string(i + 1);
            throw EKalverinError("Column " + column + " is mapped to field " + columns[i] + ", which table " +
                                 tableStruct_->TableName + " does not have.");
        }
    }
    const std::string mode = LowerLoadType();
    if (mode != "update" && mode != "upsert") return;
    // Without every key field written the update would change rows it does not match.
    const std::vector<std::string> keys = SplitUpdateKey(tableStruct_->UpdateKey);
    if (keys.empty())
        throw EKalverinError("Load type " + tableStruct_->WriteMode + " needs an update key: none is set for table " +
                             tableStruct_->TableName + ".");
    for (const std::string& key : keys) {
        bool written = false;
        for (const std::string& name : tableStruct_->ColumnNames) written = written || SameText(name, key);
        if (!written)
            throw EKalverinError("Load type " + tableStruct_->WriteMode + ": the update key " + key +
                                 " is not one of the mapped fields of table " + tableStruct_->TableName + ".");
    }
}

void TUniDBWriter::BeforeWork() {
    if (!connection_) throw EKalverinError("The writer has no connection");
    if (!tableStruct_) throw EKalverinError("FieldNames is not init.");
    provider_ = LowerAscii(connection_->ProviderName());
    dateTrace_.clear();
    rowsWritten_ = 0;
    commits_ = 0;
    commitEvery_ = helper_ ? helper_->CommitInterval() : 1000;
    if (commitEvery_ < 1) commitEvery_ = 1000;
    fieldCount_ = static_cast<int>(GetFieldNames().size());
    if (fieldCount_ == 0)
        throw EKalverinError("FieldNames is not init.: no field is mapped for table " + tableStruct_->TableName);
    CheckBeforeWork();
    useUnicode_ = connection_->SpecificOptions().BoolValue("UseUnicode");
    if (LowerLoadType() == "replace") BeginReplace();
    BeforePrepare();
    PrepareStatement();
}

void TUniDBWriter::BeginReplace() {
    const std::string sql = sqlCreator_->BuildDeleteSQL();
    try {
        connection_->ExecSQL(sql);
    } catch (const std::exception& e) {
        RaiseStatementError(sql, e);
    }
}

void TUniDBWriter::PrepareStatement() {
    Cleanup();
    std::string sql;
    try {
        sql = sqlCreator_->BuildSQL();
        statement_ = std::make_unique<TUniQuery>(connection_);
        statement_->SQL = sql;
        BindParamNames();
        if (!helper_ || helper_->UseTransactions()) connection_->StartTransaction();
    } catch (const std::exception& e) {
        RaiseStatementError(sql, e);
    }
}

void TUniDBWriter::BindParamNames() {
    fieldTypes_.clear();
    fieldClasses_.clear();
    paramNames_.clear();
    nullTexts_.clear();
    dateFormats_.clear();
    plainDates_.clear();
    for (int i = 0; i < fieldCount_; ++i) {
        fieldTypes_.push_back(sqlCreator_->GetFieldType(i));
        fieldClasses_.push_back(FieldClassOf(fieldTypes_.back()));
        paramNames_.push_back(sqlCreator_->GetParamName(i));
        const std::string& field = sqlCreator_->GetFieldName(i);
        nullTexts_.push_back(tableStruct_->NullIfTexts.Value(field));
        dateFormats_.push_back(tableStruct_->DateFormats.Value(field));
        const std::string& format = dateFormats_.back();
        plainDates_.push_back(format.empty() || SameText(format, AutoDetectFormatLower) || IsIsoLayoutFormat(format));
    }
    values_.assign(fieldCount_, TVirtualValue::Null());
    valueSet_.assign(fieldCount_, 0);
}

bool TUniDBWriter::UsePrepare() const { return !sqlCreator_->HasLobFields(); }

void TUniDBWriter::BeginRow() {
    // Nothing of an earlier (maybe abandoned) row reaches this one: a value
    // this row does not set is NULL when it is written (see Write).
    dateTrace_.clear();
    std::fill(valueSet_.begin(), valueSet_.end(), 0);
}

std::string TUniDBWriter::NumberText(int index, const std::string& text) {
    if (text.find('(') == std::string::npos) return sqlCreator_->ParseNumber(index, text, NumberTargetSQL);
    return sqlCreator_->ParseNumber(index, InsideBrackets(text), NumberTargetSQL);
}

TVirtualValue TUniDBWriter::MakeParamValue(int index, const std::string& text) {
    const std::string& field = sqlCreator_->GetFieldName(index);
    try {
        const TFieldType t = fieldTypes_.at(index);
        const std::string& nullText = nullTexts_[index];
        if (!nullText.empty() && SameText(nullText, text)) return TVirtualValue::Null();
        // Texts that read as NULL only where values have no NULL state of their own.
        if (!NullState() && (text == "null" || text == "(null)")) return TVirtualValue::Null();
        if (IsMemoType(t)) return TVirtualValue::Text(text);
        if (IsBinaryBlobType(t) || t == TFieldType::ftBytes) return TVirtualValue::Binary(text);
        if (IsIntegerType(t)) {
            if (IsNoNumber(text)) return TVirtualValue::Null();
            const std::string number = NumberText(index, text);
            long long value = 0;
            if (number.size() <= 9 && TryParseInt64(number, value)) return TVirtualValue::Integer(value);
            return TVirtualValue::Text(number);
        }
        if (t == TFieldType::ftBoolean) {
            if (text.empty() || SameText(text, "N/A")) return TVirtualValue::Null();
            return TVirtualValue::Boolean(BooleanOf(text));
        }
        if (IsExactNumberType(t) || IsFloatType(t)) {
            if (IsNoNumber(text)) return TVirtualValue::Null();
            const std::string number = NumberText(index, text);
            long long value = 0;
            if (TryParseInt64(number, value) && number.find_first_of("xX") == std::string::npos)
                return TVirtualValue::Integer(value);
            // Exact decimal text: the store keeps its digits (a numeric field
            // digit for digit, a binary double as the nearest double, which
            // for the shortest text of a double is that double itself).
            if (IsExactNumberType(t) || IsPlainDecimal(number)) return TVirtualValue::Text(number);
            return TVirtualValue::Float(DecimalToDouble(number));
        }
        if (IsDateTimeType(t)) {
            // Only a failure of the first rows logs their dates.
            if (rowsWritten_ < MaxDateTraceRows) dateTrace_ += field + "=>" + "\"" + text + "\"" + "    ";
            if (NullState() ? Trim(text).empty() : TSqlCreator::IsNullDate(text)) return TVirtualValue::Null();
            return TVirtualValue::Text(DateText(index, t, text));
        }
        return TVirtualValue::Text(text);
    } catch (const std::exception& e) {
        throw EKalverinError("Set value to field " + field + CRLF + e.what());
    }
}

std::string TUniDBWriter::DateText(int index, TFieldType t, const std::string& text) {
    const std::string& format = dateFormats_[index];
    size_t date = 0, fraction = 0, end = 0;
    if (!IsIsoDateTimeText(text, date, fraction, end) ||
        !(format.empty() || SameText(format, AutoDetectFormatLower) || IsIsoLayoutFormat(format)))
        return tableStruct_->DateFormatParser().ConvertValue(text, format);
    // What the field keeps: a date field its day, a date-time field milliseconds.
    std::string kept = text;
    if (t == TFieldType::ftDate && date == 10 && text.size() > 10) {
        if (text.find_first_not_of("0:. ", 10) != std::string::npos) kept = text.substr(0, 10);
    } else if (fraction != std::string::npos && end - fraction > 4 && text.find_first_not_of('0', fraction + 4) < end) {
        kept = text.substr(0, fraction + 4) + text.substr(end);
    }
    if (kept != text) NoteChange(index, vcTimeCut, text, kept);
    return text;
}

void TUniDBWriter::NoteChange(int index, TValueChangeKind kind, const std::string& before, const std::string& after) {
    const std::string& field = sqlCreator_->GetFieldName(index);
    if (Strict()) {
        changes_.Add({field, vcRefused, before, after});
        throw EKalverinError("The value '" + before + "' would be stored as '" + after + "' (" +
                             ValueChangeKindText(kind) + ")");
    }
    changes_.Add({field, kind, before, after});
}

void TUniDBWriter::TakeValueChanges(TValueChanges& into) {
    if (!changes_.Any()) return;
    for (int kind = 0; kind < vcKindCount; ++kind) into.Counts[kind] += changes_.Counts[kind];
    for (TValueChange& change : changes_.Samples)
        if (into.Samples.size() < TValueChanges::MaxSamples) into.Samples.push_back(std::move(change));
    changes_.Clear();
}

void TUniDBWriter::SetValue(int index, const std::string& text) {
    if (index < 0 || index >= fieldCount_)
        throw EKalverinError("Set value to field " + std::to_string(index) + CRLF + "There are only " +
                             std::to_string(fieldCount_) + " fields to write");
    values_[index] = MakeParamValue(index, text);
    valueSet_[index] = 1;
}

void TUniDBWriter::SetCell(int index, const TCell& cell) {
    if (index < 0 || index >= fieldCount_)
        throw EKalverinError("Set value to field " + std::to_string(index) + CRLF + "There are only " +
                             std::to_string(fieldCount_) + " fields to write");
    valueSet_[index] = 1;
    if (MakeCellValue(index, cell, values_[index])) return;
    CellToText(cell, cellText_);
    values_[index] = MakeParamValue(index, cellText_);
}

bool TUniDBWriter::MakeCellValue(int index, const TCell& cell, TVirtualValue& out) {
    // Each case gives the value MakeParamValue gives for the cell's text,
    // whose notation is plain digits (so the number parser leaves it as it is).
    if (!NullState() || !nullTexts_[index].empty()) return false;
    const TFieldType t = fieldTypes_[index];
    const uint8_t fieldClass = fieldClasses_[index];
    const bool number = fieldClass & (fcExactNumber | fcFloat);
    const bool integer = fieldClass & fcInteger;
    char buffer[40];
    switch (cell.Kind) {
        case TCellKind::Integer: {
            if (number) {
                out.SetInteger(cell.Integer);
                return true;
            }
            if (!integer) return false;
            // Up to nine characters (sign included) the value goes as an
            // integer, else as its digits.
            if (cell.Integer >= -99999999 && cell.Integer <= 999999999) {
                out.SetInteger(cell.Integer);
                return true;
            }
            const char* end = std::to_chars(buffer, buffer + sizeof buffer, cell.Integer).ptr;
            out.SetText(std::string_view(buffer, static_cast<size_t>(end - buffer)));
            return true;
        }
        case TCellKind::Decimal: {
            // Money for a store that takes it typed, scaled straight from
            // its digits where none is rounded away; the rest go as text.
            int64_t scaled = 0;
            if (typedMoney_ && t == TFieldType::ftCurrency && cell.Scale == 4) {
                out.SetCurrency({cell.Integer});
                return true;
            }
            if (typedMoney_ && t == TFieldType::ftCurrency && PlainScaledDecimal(cell.Text, 4, scaled)) {
                out.SetCurrency({scaled});
                return true;
            }
            if (!(number || integer) || !IsPlainDecimal(cell.Text)) return false;
            long long value = 0;
            const bool whole = cell.Text.find('.') == std::string::npos;
            if (whole && (number || cell.Text.size() <= 9) && TryParseInt64(cell.Text, value))
                out.SetInteger(value);
            else out.SetText(cell.Text);
            return true;
        }
        case TCellKind::Double: {
            if (!number) return false;
            // A field of binary doubles or of digits takes the double itself:
            // its shortest digits are those of its text, and reading that
            // text back gives the same double. A real keeps the digits SQL
            // Server shows, which only its text has, and a zero its sign as
            // the text path gives it (0, never -0).
            if ((fieldClass & fcFloat) && !cell.Single && std::isfinite(cell.Double) && cell.Double != 0) {
                out.SetFloat(cell.Double);
                return true;
            }
            const char* end = cell.Single
                                  ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(cell.Double)).ptr
                                  : std::to_chars(buffer, buffer + sizeof buffer, cell.Double).ptr;
            std::string text(static_cast<const char*>(buffer), end);
            if (!IsPlainDecimal(text)) return false;  // exponent forms, inf, nan
            long long value = 0;
            if (TryParseInt64(text, value)) out.SetInteger(value);
            else out = TVirtualValue::Text(std::move(text));
            return true;
        }
        case TCellKind::Boolean:
            if (!(fieldClass & fcBoolean)) return false;
            out.SetBoolean(cell.Integer != 0);
            return true;
        case TCellKind::TimeStamp: {
            if (fieldClass & fcText) {
                // A text field takes the value's own text, as it takes any text.
                CellToText(cell, cellText_);
                out.SetText(cellText_);
                return true;
            }
            if (!(fieldClass & fcDateTime) || !plainDates_[index]) return false;
            if (cell.Time != TCellTime::Date && cell.Time != TCellTime::DateTime) return false;
            // A store that takes date-times typed gets the days of the
            // cell's parts, the very value it would read from their text;
            // the text is made only for the trace of the first rows and for
            // a part the field has no room for.
            double days = 0;
            const bool typed = typedDates_ && (t == TFieldType::ftDate || t == TFieldType::ftDateTime) &&
                               CellDays(cell, days);
            const bool trace = rowsWritten_ < MaxDateTraceRows;
            // DateText counts a part the field has no room for; only a value
            // that has such a part needs it.
            const TCellTimeStamp& ts = cell.TimeStamp;
            const bool cut = t == TFieldType::ftDate && cell.Time == TCellTime::DateTime
                                 ? ts.Hour != 0 || ts.Minute != 0 || ts.Second != 0 || ts.Nanoseconds != 0
                                 : ts.Nanoseconds % 1000000 != 0;
            if (!typed || trace || cut) CellToText(cell, cellText_);
            if (trace) dateTrace_ += sqlCreator_->GetFieldName(index) + "=>\"" + cellText_ + "\"    ";
            if (cut) {
                try {
                    DateText(index, t, cellText_);
                } catch (const std::exception& e) {
                    throw EKalverinError("Set value to field " + sqlCreator_->GetFieldName(index) + CRLF + e.what());
                }
            }
            if (typed) out.SetDateTime(days);
            else out.SetText(cellText_);
            return true;
        }
        case TCellKind::Text:
            if (fieldClass & (fcDateTime | fcInteger | fcExactNumber | fcFloat | fcBoolean | fcBinary)) return false;
            out.SetText(cell.Text);
            return true;
        default: return false;
    }
}

void TUniDBWriter::SetNull(int index) {
    if (index < 0 || index >= fieldCount_)
        throw EKalverinError("Set value to field " + std::to_string(index) + CRLF + "There are only " +
                             std::to_string(fieldCount_) + " fields to write");
    values_[index] = TVirtualValue::Null();
    valueSet_[index] = 1;
}

void TUniDBWriter::ExecuteRow() {
    statement_->ClearParams();
    for (int i = 0; i < fieldCount_; ++i) statement_->SetParam(paramNames_[i], values_[i]);
    statement_->Execute();
}

void TUniDBWriter::CommitAndContinue() {
    connection_->Commit();
    ++commits_;
    connection_->StartTransaction();
}

void TUniDBWriter::Write() {
    for (int i = 0; i < fieldCount_; ++i)
        if (!valueSet_[i]) values_[i] = TVirtualValue::Null();
    ++rowsWritten_;
    try {
        ExecuteRow();
        if ((!helper_ || helper_->UseTransactions()) && rowsWritten_ % commitEvery_ == 0) CommitAndContinue();
    } catch (const std::exception& e) {
        if (rowsWritten_ <= MaxDateTraceRows && !dateTrace_.empty())
            TLog::GetLogger("Global")->Error("In TUniDBWriter.Write, All Date: " + dateTrace_);
        dateTrace_.clear();
        RaiseStatementError(CurrentSQL(), e);
    }
    dateTrace_.clear();
}

std::string TUniDBWriter::CurrentSQL() const { return statement_ ? statement_->SQL : std::string(); }

void TUniDBWriter::FinishStatement() {
    if ((!helper_ || helper_->UseTransactions()) && connection_->InTransaction()) {
        connection_->Commit();
        ++commits_;
    }
}

void TUniDBWriter::AfterWork() {
    try {
        FinishStatement();
    } catch (...) {
        Cleanup();
        dateTrace_.clear();
        throw;
    }
    Cleanup();
    dateTrace_.clear();
}

std::string TUniDBWriter::AbandonWork() noexcept {
    // The rows written cannot be taken back: the pending ones are committed
    // too, so that the count of converted rows is what the table holds.
    std::string note;
    try {
        FinishStatement();
    } catch (const std::exception& e) {
        note = "The last rows written were rolled back: " + std::string(e.what());
    }
    Cleanup();
    dateTrace_.clear();
    return note;
}

void TUniDBWriter::Cleanup() noexcept {
    // Only a writer that is working touches the connection: a finished one
    // may outlive it.
    if (!statement_) return;
    statement_.reset();
    try {
        if (connection_ && connection_->Connected() && connection_->InTransaction()) connection_->Rollback();
    } catch (...) {
        LogCaughtException(TLogLevel::Warn,
                           "TUniDBWriter.Cleanup: the rows not yet committed could not be rolled back");
    }
}

}  // namespace kalverin
