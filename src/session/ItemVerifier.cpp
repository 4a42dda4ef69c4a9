#include "session/ItemVerifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/CivilDate.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/DBUtils.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "session/DestOptions.h"
#include "session/RunOptions.h"
#include "session/SourceOptions.h"

namespace kalverin {

namespace {

using enum TFieldType;

// How the two sides of a column are brought to one form before comparing.
enum class TCompareKind { Text, Guid, Number, RoundedNumber, Boolean, Date, DateTime, Bytes };

TCompareKind KindOf(TFieldType source, TFieldType dest) {
    if (dest == ftBoolean) return TCompareKind::Boolean;
    if (dest == ftDate) return TCompareKind::Date;
    if (dest == ftDateTime || dest == ftTimeStamp) return TCompareKind::DateTime;
    if (IsBinaryBlobType(dest) || dest == ftBytes) return TCompareKind::Bytes;
    if (IsNumericType(dest) || dest == ftFMTBcd || dest == ftExtended || dest == ftSingle) {
        const bool floating = source == ftFloat || source == ftSingle || source == ftExtended;
        return floating ? TCompareKind::RoundedNumber : TCompareKind::Number;
    }
    if (source == ftGuid) return TCompareKind::Guid;
    return TCompareKind::Text;
}

// One compared column: its position in each side's result and how it compares.
struct TColumnPair {
    std::string Name;  // the destination field
    TCompareKind Kind = TCompareKind::Text;
    int Scale = 0;
    std::string NullIf;  // a source text the load stores as NULL (any letter case)
};

// "12.50" -> "12.5", "-0.0" -> "0", "007" -> "7"; texts that are not plain
// decimals are kept as they are.
std::string NormalDecimal(const std::string& text) {
    std::string t = Trim(text);
    bool negative = false;
    size_t at = 0;
    if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
    std::string whole, fraction;
    bool point = false;
    for (; at < t.size(); ++at) {
        const char c = t[at];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? fraction : whole) += c;
        } else {
            return t;
        }
    }
    while (!whole.empty() && whole[0] == '0') whole.erase(0, 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (whole.empty()) whole = "0";
    std::string result = whole + (fraction.empty() ? "" : "." + fraction);
    if (negative && result != "0") result = "-" + result;
    return result;
}

// A floating value as the field's decimals leave it (both sides alike).
std::string RoundedNumber(const std::string& text, int scale) {
    char* end = nullptr;
    const long double value = std::strtold(text.c_str(), &end);
    if (end == text.c_str()) return Trim(text);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", std::clamp(scale, 0, 18), value);
    return NormalDecimal(buffer);
}

// Milliseconds since 1970, rounded as the store rounds a date-time.
long long EpochMilliseconds(const TSQLTimeStamp& ts) {
    const long long day = DaysSinceEpoch(ts.Year, ts.Month, ts.Day);
    const long long ms =
        (ts.Hour * 3600LL + ts.Minute * 60LL + ts.Second) * 1000LL + (ts.Nanoseconds + 500000) / 1000000;
    return day * 86400000LL + ms;
}

// The value of `field` in the form its column compares in: a NULL is "\x01"
// (for texts and binary values the same as blank: formats without NULL flags
// keep it so), any other value "\x02" and its text.
void CompareForm(TUniField& field, const TColumnPair& column, bool source, std::string& out) {
    const bool blankIsNull =
        column.Kind == TCompareKind::Text || column.Kind == TCompareKind::Guid || column.Kind == TCompareKind::Bytes;
    if (field.IsNull() || (source && !column.NullIf.empty() && SameText(FieldValueToText(field), column.NullIf))) {
        out = blankIsNull ? "\x02" : "\x01";
        return;
    }
    out = "\x02";
    const TFieldType type = field.DataType();
    switch (column.Kind) {
        case TCompareKind::Bytes: out += field.AsBytes(); return;
        case TCompareKind::Boolean: out += field.AsBoolean() ? "T" : "F"; return;
        case TCompareKind::Date:
            if (IsDateTimeType(type)) {
                const TSQLTimeStamp ts = field.AsSQLTimeStamp();
                char text[32];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", ts.Year, ts.Month, ts.Day);
                out += text;
                return;
            }
            break;
        case TCompareKind::DateTime:
            if (IsDateTimeType(type)) {
                out += std::to_string(EpochMilliseconds(field.AsSQLTimeStamp()));
                return;
            }
            break;
        case TCompareKind::Number: out += NormalDecimal(field.AsString()); return;
        case TCompareKind::RoundedNumber: out += RoundedNumber(field.AsString(), column.Scale); return;
        default: break;
    }
    std::string text;
    FieldValueToText(field, text);
    text = TrimRight(text);
    if (column.Kind == TCompareKind::Guid) {
        if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
        text = UpperAscii(text);
    }
    out += text;
}

// How a compared value is shown in a mismatch line.
std::string Shown(const std::string& form) {
    if (form == "\x01") return "NULL";
    std::string text = form.substr(1);
    bool printable = true;
    for (unsigned char c : text) printable = printable && (c >= 0x20 || c == '\t');
    if (!printable) text = "(" + std::to_string(text.size()) + " bytes)";
    if (Utf8Length(text) > 60) text = Utf8Left(text, 57) + "...";
    return "'" + text + "'";
}

// An order-independent digest of a column: the sum of its values' mixed hashes.
uint64_t Mixed(const std::string& form) {
    uint64_t x = std::hash<std::string>{}(form) + 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A result set read row by row, each row in its compare forms.
class TRowStream {
public:
    TRowStream(TUniConnection* connection, const std::string& sql, std::vector<int> positions, bool source)
        : query_(connection), positions_(std::move(positions)), source_(source) {
        query_.SQL = sql;
        query_.FetchRows = 1000;
        query_.Open();
        for (int p : positions_)
            if (p < 0 || static_cast<size_t>(p) >= query_.FieldCount())
                throw EKalverinError("Verify: the result has no column " + std::to_string(p + 1) + ".");
    }
    TFieldType Type(size_t column) { return query_.Field(positions_[column]).DataType(); }
    int Scale(size_t column) { return query_.Field(positions_[column]).Scale(); }
    void Skip(long long rows) {
        for (long long i = 0; i < rows && !query_.Eof(); ++i) query_.Next();
    }
    // False at the end.
    bool Read(const std::vector<TColumnPair>& columns, std::vector<std::string>& row) {
        if (query_.Eof()) return false;
        row.resize(columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            CompareForm(query_.Field(positions_[i]), columns[i], source_, row[i]);
        query_.Next();
        return true;
    }

private:
    TUniQuery query_;
    std::vector<int> positions_;
    bool source_;
};

long long CountOf(TUniConnection* connection, const std::string& sql) {
    TUniQuery query(connection);
    query.SQL = sql;
    query.Open();
    return query.Eof() ? 0 : query.Field(0).AsLargeInt();
}

std::vector<std::string> KeyFields(const std::string& updateKey) {
    std::vector<std::string> keys;
    std::string part;
    for (char c : updateKey + "+") {
        if (c == '+' || c == ',') {
            if (!Trim(part).empty()) keys.push_back(Trim(part));
            part.clear();
        } else {
            part += c;
        }
    }
    return keys;
}

}  // namespace

TItemVerifier::TItemVerifier(std::string mode, TDBObjectFactory& source, TDBObjectFactory& dest)
    : mode_(std::move(mode)), source_(source), dest_(dest) {}

TItemVerifier::~TItemVerifier() = default;

TUniConnection& TItemVerifier::SourceConnection() {
    if (sourceConnection_ && sourceConnection_->Connected()) return *sourceConnection_;
    const TUniConnection* from = source_.GetConnection();
    if (!from) throw EKalverinError("Verify: the source is not logged on.");
    auto connection = std::make_unique<TUniConnection>();
    connection->SetProviderName(from->ProviderName());
    connection->Server = from->Server;
    connection->Port = from->Port;
    connection->Database = from->Database;
    connection->Username = from->Username;
    connection->Password = from->Password;
    connection->SpecificOptions() = from->SpecificOptions();
    connection->Connect();
    sourceConnection_ = std::move(connection);
    return *sourceConnection_;
}

void TItemVerifier::BeforeItem(const TTableDestOptions& dest) {
    rowsBefore_ = 0;
    if (LoadTypeNumber(dest.TableOptions.LoadType) != 0 || !dest.TableOptions.SqlFile.empty()) return;
    const TDBHelper& helper = dest_.GetDBDictionary()->Helper();
    for (const auto& name : dest_.GetDBDictionary()->GetTableNames(dest.GetSchema())) {
        if (!SameText(name, dest.GetTableName())) continue;
        rowsBefore_ =
            CountOf(dest_.GetConnection(), "select count(*) from " + helper.GetQualifiedName(dest.GetSchema(), name));
    }
}

std::string TItemVerifier::Verify(TSourceOptions& source, TTableDestOptions& dest,
                                  const TConvertRowsSelectOptions& rows, const std::string& loadType) {
    if (!dest.TableOptions.SqlFile.empty()) return "Verify failed: rows written into a SQL file cannot be read back.";
    if (dest.SharedDest) return "Verify failed: a destination that several items load is not verified item by item.";
    const bool verifyOnly = SameText(loadType, "None");
    const int load = LoadTypeNumber(loadType);
    const auto keys = KeyFields(dest.TableOptions.UpdateKey);
    const bool keyed = verifyOnly ? !keys.empty() : (load == 2 || load == 3);
    const bool full = mode_ == "Full";

    // The source's rows as the item read them, its selected columns in order.
    std::string sourceSql;
    std::vector<int> sourcePositions;
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&source)) {
        sourceSql = table->GetConvertSQL();
        for (size_t i = 0; i < source.SelectedColumnNames().size(); ++i) sourcePositions.push_back(static_cast<int>(i));
    } else if (auto* query = dynamic_cast<TQuerySourceOptions*>(&source)) {
        sourceSql = query->GetConvertSQL();
        sourcePositions = source.SelectedColumns;
        if (sourcePositions.empty())
            for (size_t i = 0; i < source.OriginColumns.size(); ++i) sourcePositions.push_back(static_cast<int>(i));
    } else {
        return "Verify: this kind of source cannot be read again.";
    }
    const std::vector<std::string>& fields = dest.TableStruct().ColumnNames;
    const size_t width = std::min(sourcePositions.size(), fields.size());
    sourcePositions.resize(width);
    std::vector<int> destPositions;
    for (size_t i = 0; i < width; ++i) destPositions.push_back(static_cast<int>(i));
    const TDBHelper& destHelper = dest_.GetDBDictionary()->Helper();
    const std::string destTable = destHelper.GetQualifiedName(dest.GetSchema(), dest.GetTableName());
    const std::string destSql =
        "select " + destHelper.JoinQuotedNames(std::vector<std::string>(fields.begin(), fields.begin() + width)) +
        " from " + destTable;

    // The row window applies only to a part of the rows, as the item applies it.
    const long long skip = rows.IsPart() ? std::max(0LL, rows.SkipRows) : 0;
    // The rows the window lets through; -1: all of them.
    const long long limit = rows.IsPart() ? std::max(0LL, rows.LoadRows) : -1;
    const long long destSkip = !verifyOnly && load == 0 ? rowsBefore_ : 0;

    if (!keyed && !full) {
        long long sourceRows = 0;
        try {
            sourceRows = CountOf(&SourceConnection(), "select count(*) from (" + sourceSql + ") verify_rows");
        } catch (const std::exception&) {
            // A query that cannot be a derived table (one with ORDER BY) is counted by reading it.
            TUniQuery query(&SourceConnection());
            query.SQL = sourceSql;
            query.FetchRows = 1000;
            query.Open();
            for (; !query.Eof(); query.Next()) ++sourceRows;
        }
        long long expected = std::max(0LL, sourceRows - skip);
        if (limit >= 0) expected = std::min(expected, limit);
        const long long held = CountOf(dest_.GetConnection(), "select count(*) from " + destTable) - destSkip;
        if (held == expected) return {};
        return "Verify failed: the source has " + std::to_string(expected) + " rows to convert, the destination " +
               std::to_string(held) + ".";
    }

    TRowStream sourceRows(&SourceConnection(), sourceSql, sourcePositions, true);
    TRowStream destRows(dest_.GetConnection(), destSql, destPositions, false);
    std::vector<TColumnPair> columns(width);
    for (size_t i = 0; i < width; ++i) {
        columns[i].Name = fields[i];
        columns[i].Kind = KindOf(sourceRows.Type(i), destRows.Type(i));
        columns[i].Scale = destRows.Scale(i);
        columns[i].NullIf = dest.TableStruct().NullIfTexts.Value(fields[i]);
    }
    sourceRows.Skip(skip);
    std::vector<std::string> sourceRow, destRow;

    if (keyed) {
        std::vector<size_t> keyColumns;
        for (const auto& key : keys) {
            size_t at = width;
            for (size_t i = 0; i < width; ++i)
                if (SameText(fields[i], key)) at = i;
            if (at == width) return "Verify: the key field " + key + " is not among the fields the item writes.";
            keyColumns.push_back(at);
        }
        auto keyOf = [&](const std::vector<std::string>& row) {
            std::string key;
            for (size_t k : keyColumns) key += row[k] + '\x1F';
            return key;
        };
        auto keyText = [&](const std::vector<std::string>& row) {
            std::string text;
            for (size_t k = 0; k < keyColumns.size(); ++k)
                text += (k ? ", " : "") + fields[keyColumns[k]] + "=" + Shown(row[keyColumns[k]]);
            return text;
        };
        std::unordered_map<std::string, std::vector<std::string>> held;
        while (destRows.Read(columns, destRow)) {
            const std::string key = keyOf(destRow);
            if (!held.count(key)) held.emplace(key, full ? destRow : std::vector<std::string>());
        }
        for (long long n = 1; (limit < 0 || n <= limit) && sourceRows.Read(columns, sourceRow); ++n) {
            const auto found = held.find(keyOf(sourceRow));
            if (found == held.end())
                return "Verify failed: row " + std::to_string(n) + " (" + keyText(sourceRow) +
                       ") is not in the destination.";
            if (!full) continue;
            for (size_t i = 0; i < width; ++i) {
                if (sourceRow[i] == found->second[i]) continue;
                return "Verify failed: row " + std::to_string(n) + " (" + keyText(sourceRow) + "), column " +
                       fields[i] + ": source " + Shown(sourceRow[i]) + ", destination " + Shown(found->second[i]) + ".";
            }
        }
        return {};
    }

    // Rows by position: a digest per column on each side; the first row that
    // differs by position names the place when a digest differs.
    destRows.Skip(destSkip);
    std::vector<uint64_t> sourceDigest(width, 0), destDigest(width, 0);
    long long sourceCount = 0, destCount = 0;
    std::string firstDifference;
    for (;;) {
        const bool more = (limit < 0 || sourceCount < limit) && sourceRows.Read(columns, sourceRow);
        const bool held = destRows.Read(columns, destRow);
        if (!more && !held) break;
        if (more) {
            ++sourceCount;
            for (size_t i = 0; i < width; ++i) sourceDigest[i] += Mixed(sourceRow[i]);
        }
        if (held) {
            ++destCount;
            for (size_t i = 0; i < width; ++i) destDigest[i] += Mixed(destRow[i]);
        }
        if (!firstDifference.empty() || !more || !held) continue;
        for (size_t i = 0; i < width; ++i) {
            if (sourceRow[i] == destRow[i]) continue;
            firstDifference = "row " + std::to_string(sourceCount) + " (record " +
                              std::to_string(destSkip + destCount) + "), column " + fields[i] + ": source " +
                              Shown(sourceRow[i]) + ", destination " + Shown(destRow[i]);
            break;
        }
    }
    if (sourceCount != destCount)
        return "Verify failed: the source has " + std::to_string(sourceCount) + " rows to convert, the destination " +
               std::to_string(destCount) + (firstDifference.empty() ? "" : "; " + firstDifference) + ".";
    for (size_t i = 0; i < width; ++i) {
        if (sourceDigest[i] == destDigest[i]) continue;
        if (firstDifference.empty()) firstDifference = "column " + fields[i] + " differs";
        return "Verify failed: " + firstDifference + ".";
    }
    return {};
}

}  // namespace kalverin
