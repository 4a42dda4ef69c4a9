/*
 * Wraps one DBF table file for the SQL engine: opens it lazily, caches field descriptions with an
 * engine type per field, and turns stored values into the engine's forms, as a TVirtualValue or a
 * typed TCell. Scans walk records through an index's record lists or in file order, skip deleted
 * records and drop a row only when a condition surely fails. FLoadedRecNo names the record in the
 * file's buffer so rereads are skipped; operations that move or rewrite the buffer clear it first.
 * A transaction is kept in FInTransaction and begun on the file whenever File opens it.
 */
#include "dbf/sql/DBFData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/codec/DBFNumberText.h"
#include "dbf/sql/DBFValueText.h"

namespace kalverin {

namespace {

// Whether a numeric field's text holds only digits, signs and a point: a
// plain decimal the engine takes as it is (it reads other forms itself, an
// exponent's).
bool IsPlainDecimalText(std::string_view text) {
    // Accepts an empty text too and checks only the characters, not their order: "12.50" and "-3"
    // pass, "1.5E3" fails on the E.
    for (const char c : text)
        if ((c < '0' || c > '9') && c != '.' && c != '-' && c != '+') return false;
    return true;
}

// Matches the description's DataType exactly, so spelling and case must agree; any type not listed
// here, "BLOB" or an unknown one, is handled as Blob.
TEngineType EngineTypeOf(const std::string& dataType) {
    if (dataType == "CHAR" || dataType == "VARCHAR" || dataType == "TEXT") return TEngineType::Text;
    if (dataType == "INTEGER" || dataType == "BIGINT" || dataType == "SMALLINT") return TEngineType::Integer;
    if (dataType == "NUMERIC" || dataType == "FLOAT" || dataType == "MONEY" || dataType == "REAL" ||
        dataType == "EXTENDED")
        return TEngineType::Float;
    if (dataType == "BOOLEAN") return TEngineType::Boolean;
    if (dataType == "DATE") return TEngineType::Date;
    if (dataType == "DATETIME") return TEngineType::DateTime;
    return TEngineType::Blob;
}

bool IsNumberKind(const TVirtualValue& v) { return v.Kind == vkInteger || v.Kind == vkFloat; }

double AsDouble(const TVirtualValue& v) {
    double d = 0;
    v.TryAsDouble(d);
    return d;
}

// Applies an operator to the outcome of a comparison (negative, 0, positive).
bool Holds(int op, int comparison) {
    switch (op) {
        case voEqual: return comparison == 0;
        case voGreater: return comparison > 0;
        case voLess: return comparison < 0;
        case voGreaterEqual: return comparison >= 0;
        case voLessEqual: return comparison <= 0;
        case voNotEqual: return comparison != 0;
    }
    // Reached only for an operator outside the six cases, which is reported instead of being taken
    // as true or false.
    throw EKalverinError(FormatMessage("Unknown operation %d", {std::to_string(op)}));
}

// Two integers compare exactly; any mix with a float goes through double, where integers above
// 2^53 round, so 9007199254740993 and 9007199254740992.0 compare as equal.
int CompareNumbers(const TVirtualValue& a, const TVirtualValue& b) {
    if (a.Kind == vkInteger && b.Kind == vkInteger) {
        const int64_t x = std::get<int64_t>(a.Value), y = std::get<int64_t>(b.Value);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = AsDouble(a), y = AsDouble(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Compares bytes as unsigned values over the common length, then puts the shorter string first:
// "ab" sorts before "abc", and "B" before "a" since case is not folded.
int CompareBytes(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string BytesOf(const TVirtualValue& v) {
    if (const auto* bytes = std::get_if<TBytes>(&v.Value)) return std::string(bytes->begin(), bytes->end());
    return v.AsText();
}

}  // namespace

TDBFData::TDBFData(const std::string& name, const std::string& fileName, int codePage, TDBFFormat format)
    : FName(name), FFileName(fileName), FCodePage(codePage), FFormat(format) {
    // Splits only on '/': "data/T.dbf" gives folder "data" and file "T.dbf", and a bare "T.dbf"
    // gets folder ".".
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash);
    const std::string file = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // A file that does not even tell its format (empty, cut short) is this
    // table's fault alone: the table stays registered, every use of it
    // fails with the reason, and DROP TABLE can remove it.
    try {
        // FFormat is replaced by what DetectDBFFormat returns for the file, with the requested
        // format passed along.
        FFormat = DetectDBFFormat(fileName, format);
        FFile = MakeDBFTable(folder, file, FFormat, codePage);
    } catch (const std::exception& e) {
        FFile.reset();
        FBrokenReason = e.what();
    }
}

TDBFData::~TDBFData() {
    try {
        Close();
    } catch (...) {
        // Closing flushes; a failure here has nowhere to go.
    }
}

TDBFDBase& TDBFData::File() {
    // A table whose constructor failed throws here on every use, giving the stored reason.
    if (!FFile) throw EKalverinError("Table " + FName + " cannot be opened: " + FBrokenReason);
    // Opened lazily and again after Close. The loaded record is forgotten because the buffer is
    // fresh, and a transaction started while the file was closed is begun on it now so its changes
    // join the transaction.
    if (!FFile->Active()) {
        if (!FFile->Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
        FLoadedRecNo = -1;
        if (FInTransaction) FFile->StartTransaction();
    }
    return *FFile;
}

const std::vector<TDBFFieldDescription>& TDBFData::DescribeFields() {
    TDBFDBase& file = File();
    // Descriptions and engine types are filled together, so both vectors are indexed by field
    // number; the cache lasts until Close clears FDescribed.
    if (!FDescribed) {
        FDescriptions.clear();
        FEngineTypes.clear();
        for (int i = 0; i < file.GetFieldCount(); ++i) {
            FDescriptions.push_back(file.DescribeField(i));
            FEngineTypes.push_back(EngineTypeOf(FDescriptions.back().DataType));
        }
        FDescribed = true;
    }
    return FDescriptions;
}

TEngineType TDBFData::EngineType(int field) {
    if (!FDescribed) DescribeFields();
    return FEngineTypes.at(field);
}

int32_t TDBFData::GetRecordCount() { return File().GetRecordCount(); }

void TDBFData::LoadRecord(int32_t recNo) {
    // Rereading the same record is skipped. FLoadedRecNo is cleared before the read so a failed
    // read leaves no record marked loaded, and FRecordsRead counts every attempted read.
    if (FLoadedRecNo == recNo) return;
    TDBFDBase& file = File();
    file.SetRecno(recNo);
    FLoadedRecNo = -1;
    ++FRecordsRead;
    // The message counts from 1: record index 4 is reported as record 5.
    if (!file.ReadRecord())
        throw EKalverinError(FormatMessage("Record %d of %s is not there", {std::to_string(recNo + 1), FName}));
    FLoadedRecNo = recNo;
}

void TDBFData::GotoBookmark(int64_t rowId) {
    // Row ids are 1-based, so row 1 loads record 0; a row id of 0 or past the record count throws.
    if (rowId < 1 || rowId > GetRecordCount())
        throw EKalverinError(FormatMessage("Row %d of table %s does not exist", {std::to_string(rowId), FName}));
    LoadRecord(static_cast<int32_t>(rowId - 1));
}

bool TDBFData::GetFieldNull(int field) { return File().GetFieldNull(field); }

TVirtualValue TDBFData::GetFieldValue(int field) { return File().GetFieldValue(field); }

TVirtualValue TDBFData::GetEngineValue(int field) {
    TDBFDBase& file = File();
    // A NULL flag or an empty value both become an engine NULL before any conversion.
    if (file.GetFieldNull(field)) return {};
    TVirtualValue value = file.GetFieldValue(field);
    if (!value.ContainsValue()) return {};
    const TEngineType type = EngineType(field);
    switch (type) {
        case TEngineType::Text:
            // Text fields pass text through as it is and turn any other kind into its text.
            if (value.Kind == vkText) return value;
            return TVirtualValue::Text(value.AsText());
        case TEngineType::Integer:
        case TEngineType::Float: {
            // Plain integers and doubles pass through, except that a Float field widens an
            // integer, so 5 becomes 5.0; currency and boolean values are kept off this path even
            // when their kind is a number.
            if (IsNumberKind(value) && !std::holds_alternative<TCurrencyValue>(value.Value) &&
                !std::holds_alternative<bool>(value.Value)) {
                if (type == TEngineType::Float && value.Kind == vkInteger)
                    return TVirtualValue::Float(static_cast<double>(std::get<int64_t>(value.Value)));
                return value;
            }
            // Money becomes its scaled decimal digits and then an engine number.
            if (const auto* money = std::get_if<TCurrencyValue>(&value.Value))
                return EngineNumber(DecimalDigitsOfScaled(money->Scaled));
            // Numbers stored as text: integers stay integers, a fraction
            // (more digits than the field declares) is kept as a float,
            // digits a double cannot hold come back exactly.
            if (const auto* text = std::get_if<std::string>(&value.Value))
                return EngineNumberText(*text, type == TEngineType::Float);
            return EngineNumberText(value.AsText(), type == TEngineType::Float);
        }
        case TEngineType::Boolean: return TVirtualValue::Integer(value.AsBoolean() ? 1 : 0);
        case TEngineType::Date:
        case TEngineType::DateTime: {
            double days = 0;
            // Days come from a stored date-time or from parsing the text. Text that does not parse
            // is passed on unchanged instead of failing, and a parsed value is reformatted as date
            // or date-time text.
            if (const auto* dt = std::get_if<TDateTimeValue>(&value.Value)) days = dt->Days;
            else if (!ParseDateTimeText(value.AsText(), days)) return TVirtualValue::Text(value.AsText());
            return TVirtualValue::Text(type == TEngineType::Date ? FormatEngineDate(days)
                                                                 : FormatDateTimeText(days, true));
        }
        case TEngineType::Blob:
            if (value.Kind == vkBinary) return value;
            return TVirtualValue::Binary(value.AsText());
    }
    return value;
}

bool TDBFData::GetEngineCell(int field, TCell& out) {
    // Returning false tells the caller to fall back to Value for this field; true means out holds
    // the value or NULL.
    TDBFDBase& file = File();
    if (file.GetFieldNull(field)) {
        out.SetNull();
        return true;
    }
    const TEngineType type = EngineType(field);
    // The file's own cell is kept only when its kind fits the engine type. Any other kind falls
    // through to the slower path built from the value, which overwrites out.
    if (file.GetFieldCell(field, out)) {
        // The cell the field's value gives below, made without the value.
        switch (out.Kind) {
            case TCellKind::Text:
                if (type == TEngineType::Text) return true;
                break;
            case TCellKind::Integer:
                if (type == TEngineType::Integer) return true;
                break;
            case TCellKind::Double:
                if (type != TEngineType::Integer && type != TEngineType::Float) break;
                if (std::isnan(out.Double)) out.SetNull();  // as the engine binds it
                return true;
            case TCellKind::Decimal:
                if (type != TEngineType::Integer && type != TEngineType::Float) break;
                // A stored decimal is kept only in plain form; otherwise the cell is refused and
                // the caller uses Value.
                return IsPlainDecimalText(out.Text);
            case TCellKind::Boolean:
                if (type == TEngineType::Boolean) return true;
                break;
            case TCellKind::TimeStamp:
                // Only a date field with a date-only cell is accepted; date-time cells are rebuilt
                // below from the value.
                if (type == TEngineType::Date && out.Time == TCellTime::Date) return true;
                break;
            default: break;
        }
    }
    TVirtualValue value = file.GetFieldValue(field);
    if (!value.ContainsValue()) {
        out.SetNull();
        return true;
    }
    switch (type) {
        case TEngineType::Text:
            if (auto* text = std::get_if<std::string>(&value.Value)) {
                out.Kind = TCellKind::Text;
                // swap moves the text out of the local value into the cell without copying.
                out.Text.swap(*text);
                return true;
            }
            return false;
        case TEngineType::Integer:
        case TEngineType::Float:
            // An integer stays an integer only for an Integer field; an int64 in a Float field
            // matches none of the cases below and returns false, leaving it to Value.
            if (const auto* i = std::get_if<int64_t>(&value.Value); i && type == TEngineType::Integer) {
                out.Kind = TCellKind::Integer;
                out.Integer = *i;
                return true;
            }
            if (const auto* d = std::get_if<double>(&value.Value)) {
                // A NaN reads as NULL, as the engine binds it.
                if (std::isnan(*d)) out.SetNull();
                else {
                    out.Kind = TCellKind::Double;
                    out.Single = false;
                    out.Double = *d;
                }
                return true;
            }
            if (const auto* money = std::get_if<TCurrencyValue>(&value.Value)) {
                out.Kind = TCellKind::Decimal;
                out.Scale = -1;
                ScaledDecimalText(money->Scaled, out.Text);
                return true;
            }
            // Digits of a numeric field, which the record codec has checked:
            // kept as they are stored when they are a plain decimal (the
            // engine reads other forms, an exponent's).
            if (auto* text = std::get_if<std::string>(&value.Value)) {
                if (!IsPlainDecimalText(*text)) return false;
                out.Kind = TCellKind::Decimal;
                out.Scale = -1;
                out.Text.swap(*text);
                return true;
            }
            return false;
        case TEngineType::Boolean:
            out.Kind = TCellKind::Boolean;
            out.Integer = value.AsBoolean() ? 1 : 0;
            return true;
        case TEngineType::Date:
        case TEngineType::DateTime: {
            const auto* dt = std::get_if<TDateTimeValue>(&value.Value);
            if (!dt) return false;
            // The parts of the text the engine gives: a date's day counted
            // from the whole days, a date-time's to the millisecond.
            out.Kind = TCellKind::TimeStamp;
            out.TimeStamp = {};
            if (type == TEngineType::Date) {
                out.Time = TCellTime::Date;
                // floor puts a negative fraction on the earlier day: -0.25 days belongs to day -1.
                CivilFromDays(static_cast<int64_t>(std::floor(dt->Days)), out.TimeStamp.Year, out.TimeStamp.Month,
                              out.TimeStamp.Day);
                return true;
            }
            const TCivilDateTime t = CivilDateTime(dt->Days);
            out.Time = TCellTime::DateTime;
            out.TimeStamp.Year = t.Year;
            out.TimeStamp.Month = t.Month;
            out.TimeStamp.Day = t.Day;
            // Milliseconds of the day are split into parts: 45296789 gives 12:34:56 with 789000000
            // nanoseconds.
            out.TimeStamp.Hour = static_cast<int>(t.MsOfDay / 3600000);
            out.TimeStamp.Minute = static_cast<int>(t.MsOfDay / 60000 % 60);
            out.TimeStamp.Second = static_cast<int>(t.MsOfDay / 1000 % 60);
            out.TimeStamp.Nanoseconds = static_cast<int>(t.MsOfDay % 1000) * 1000000;
            return true;
        }
        case TEngineType::Blob:
            if (const auto* bytes = std::get_if<TBytes>(&value.Value)) {
                // An empty blob reads as NULL.
                if (bytes->empty()) out.SetNull();
                else {
                    out.Kind = TCellKind::Bytes;
                    out.Text.assign(bytes->begin(), bytes->end());
                }
                return true;
            }
            return false;
    }
    return false;
}

bool TDBFData::ConditionMayHold(const TVirtualConstraint& condition) {
    // Returns false only when the loaded row surely fails the condition; true means it holds or
    // the engine must decide, so this only prunes rows. A negative FieldNo tests the row id, which
    // is the loaded record's index plus 1.
    if (condition.FieldNo < 0) {
        const TVirtualValue rowId = TVirtualValue::Integer(int64_t(FLoadedRecNo) + 1);
        // Against NULL only <> may hold; text that is not a strict number, or any other
        // non-number, is left to the engine.
        if (!condition.Value.ContainsValue()) return condition.Operator == voNotEqual;
        TVirtualValue value = condition.Value;
        if (value.Kind == vkText && !ParseStrictNumber(value.AsText(), value)) return true;
        if (!IsNumberKind(value)) return true;
        return Holds(condition.Operator, CompareNumbers(rowId, value));
    }
    const TVirtualValue field = GetEngineValue(condition.FieldNo);
    const TVirtualValue& value = condition.Value;
    const TEngineType type = EngineType(condition.FieldNo);
    // A NULL field can then only satisfy <>, except a blank CHAR field outside Visual FoxPro
    // against NULL or "". That case counts as a comparison of 0, so = holds and <> fails.
    if (!field.ContainsValue()) {
        // A blank dBASE character field and an empty text count as equal.
        if (FDescriptions[condition.FieldNo].DataType == "CHAR" && FFormat != TDBFFormat::dfVisualFoxPro &&
            (!value.ContainsValue() || (value.Kind == vkText && value.AsText().empty())))
            return Holds(condition.Operator, 0);
        return condition.Operator == voNotEqual;
    }
    // A NULL value against a non-NULL field likewise only satisfies <>.
    if (!value.ContainsValue()) return condition.Operator == voNotEqual;

    if (field.Kind == vkInteger || field.Kind == vkFloat) {
        // Numbers compare numerically, and text counts only when it parses strictly as a number,
        // so "12" against 12.0 is equal.
        if (IsNumberKind(value)) return Holds(condition.Operator, CompareNumbers(field, value));
        TVirtualValue number;
        if (value.Kind == vkText && ParseStrictNumber(value.AsText(), number))
            return Holds(condition.Operator, CompareNumbers(field, number));
        return true;  // mixed kinds: the engine decides
    }
    if (field.Kind == vkText) {
        // Texts compare by bytes, so the comparison is case-sensitive.
        if (value.Kind != vkText) return true;
        return Holds(condition.Operator, CompareBytes(field.AsText(), value.AsText()));
    }
    // Blobs are compared by bytes only against binary values; any other pairing is left to the
    // engine.
    if (type == TEngineType::Blob && value.Kind == vkBinary)
        return Holds(condition.Operator, CompareBytes(BytesOf(field), BytesOf(value)));
    return true;
}

bool TDBFData::AllConditionsMayHold(const TDBFScan& scan) {
    for (const auto& condition : scan.Conditions)
        if (!ConditionMayHold(condition)) return false;
    return true;
}

int64_t TDBFData::Open(TDBFScan& scan, std::vector<TVirtualConstraint> conditions) {
    // The scan is reset first so a reused scan keeps nothing from before, and every operator is
    // checked before any record is read.
    scan = TDBFScan{};
    scan.Conditions = std::move(conditions);
    scan.Eof = false;
    DescribeFields();
    for (const auto& condition : scan.Conditions)
        if (condition.Operator < voEqual || condition.Operator > voNotEqual)
            throw EKalverinError(FormatMessage("Unknown operation %d", {std::to_string(condition.Operator)}));

    // A lookup by row id reads just that record; a row id past the end or of
    // a deleted record finds nothing.
    if (scan.Conditions.size() == 1 && scan.Conditions[0].FieldNo < 0 && scan.Conditions[0].Operator == voEqual) {
        // With one condition rowid = "3", the text parses to 3 and record index 2 is loaded. 3.0
        // also gives 3, while 2.5, a non-number or a deleted record give -1 with Eof set.
        TVirtualValue id = scan.Conditions[0].Value;
        if (id.Kind == vkText) ParseStrictNumber(id.AsText(), id);
        int64_t n = 0;
        double d = 0;
        scan.Eof = true;
        if (id.Kind == vkInteger) n = std::get<int64_t>(id.Value);
        else if (id.Kind == vkFloat && id.TryAsDouble(d) && d == std::floor(d)) n = static_cast<int64_t>(d);
        if (n < 1 || n > GetRecordCount()) return -1;
        LoadRecord(static_cast<int32_t>(n - 1));
        if (File().GetRecordDeleted()) return -1;
        scan.RecNo = static_cast<int32_t>(n - 1);
        // Marked initialized so Next never builds an index search for this scan.
        scan.IndexedSearchInitialized = true;
        scan.ListPosition = 0;
        scan.IndexedSearchIndex = -2;  // single record: Next ends the scan
        scan.Eof = false;
        return n;
    }
    // Otherwise Next finds the first matching row and its bookmark is returned, or -1 when there
    // is none.
    if (!Next(scan)) return -1;
    return GetBookmark(scan);
}

bool TDBFData::Next(TDBFScan& scan) {
    if (scan.Eof) return false;
    // The single-record lookup from Open has already delivered its row, so the next call ends the
    // scan.
    if (scan.IndexedSearchIndex == -2) {
        scan.Eof = true;
        return false;
    }
    if (!scan.IndexedSearchInitialized) InitIndexedSearch(scan);

    if (scan.IndexedSearchIndex >= 0) {
        // Listed record numbers are 1-based. ListPosition advances before the checks, so a
        // rejected entry is not visited again.
        const TSearchRecList& list = scan.IndexedSearchRecNoLists[scan.IndexedSearchIndex];
        while (scan.ListPosition < list.List.size()) {
            const size_t position = scan.ListPosition++;
            const uint32_t recNo = list.List[position];
            // An index that lists what the table does not hold would give a
            // wrong answer: it is damaged.
            CheckListedRecord(list, position, false);
            LoadRecord(static_cast<int32_t>(recNo - 1));
            CheckListedRecord(list, position, true);
            if (File().GetRecordDeleted()) continue;
            scan.RecNo = static_cast<int32_t>(recNo - 1);
            if (AllConditionsMayHold(scan)) return true;
        }
        scan.Eof = true;
        return false;
    }

    // Without an index, each record after scan.RecNo is read in file order up to the count.
    const int32_t count = GetRecordCount();
    while (++scan.RecNo < count) {
        LoadRecord(scan.RecNo);
        if (File().GetRecordDeleted()) continue;
        if (AllConditionsMayHold(scan)) return true;
    }
    scan.Eof = true;
    return false;
}

int64_t TDBFData::InsertRecord(std::vector<TVirtualValue>& values) {
    TDBFDBase& file = File();
    // Cleared before the insert so a failed insert leaves no record marked loaded. Afterwards the
    // new record is the loaded one, and its 1-based row id is returned.
    FLoadedRecNo = -1;
    file.InsertRecord(values);
    FLoadedRecNo = file.GetRecno();
    return int64_t(FLoadedRecNo) + 1;
}

int32_t TDBFData::TakeLoadedRecord(const char* change) {
    TDBFDBase& file = File();
    // Edits and deletes apply only to a record loaded by a read or insert. FLoadedRecNo stays
    // cleared during the change so a failure leaves none loaded, and the callers restore it on
    // success.
    if (FLoadedRecNo < 0) throw EKalverinError(std::string("No record to ") + change + " in table " + FName);
    file.SetRecno(FLoadedRecNo);
    const int32_t recNo = FLoadedRecNo;
    FLoadedRecNo = -1;
    return recNo;
}

void TDBFData::EditRecord(std::vector<TVirtualValue>& values) {
    const int32_t recNo = TakeLoadedRecord("edit");
    File().EditRecord(values);
    FLoadedRecNo = recNo;
}

void TDBFData::DeleteRecord() {
    const int32_t recNo = TakeLoadedRecord("delete");
    File().SetRecordDeleted(true);
    FLoadedRecNo = recNo;
}

void TDBFData::StartTransactionNoSQLite() {
    // The flag is kept even while the file is closed, so File begins the transaction when it opens
    // the file.
    FInTransaction = true;
    if (IsOpen()) FFile->StartTransaction();
}

void TDBFData::CommitNoSQLite() {
    FInTransaction = false;
    if (IsOpen()) FFile->CommitTransaction();
}

void TDBFData::RollbackNoSQLite() {
    FInTransaction = false;
    if (IsOpen()) {
        // Forgotten before rolling back so the next read loads the record from the file again.
        FLoadedRecNo = -1;
        FFile->RollbackTransaction();
    }
}

void TDBFData::Flush() {
    if (IsOpen()) FFile->Flush();
}

void TDBFData::Close() {
    // Clearing FDescribed makes the next DescribeFields read the fields again after the file
    // reopens.
    FLoadedRecNo = -1;
    FDescribed = false;
    if (FFile) FFile->Close();
}

}  // namespace kalverin
