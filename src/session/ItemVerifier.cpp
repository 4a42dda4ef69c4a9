#include "session/ItemVerifier.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstdint>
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
#include "log/Log.h"
#include "session/DestOptions.h"
#include "session/RunOptions.h"
#include "session/SourceOptions.h"

namespace kalverin {

namespace {

using enum TFieldType;

// How the two sides of a column are brought to one form before comparing.
enum class TCompareKind { Text, Guid, Number, RoundedNumber, DoubleNumber, Boolean, Date, DateTime, Bytes };

TCompareKind KindOf(TFieldType source, TFieldType dest, int scale) {
    if (dest == ftBoolean) return TCompareKind::Boolean;
    if (dest == ftDate) return TCompareKind::Date;
    if (dest == ftDateTime || dest == ftTimeStamp) return TCompareKind::DateTime;
    if (IsBinaryBlobType(dest) || dest == ftBytes) return TCompareKind::Bytes;
    if (IsNumericType(dest) || dest == ftFMTBcd || dest == ftExtended || dest == ftSingle) {
        const bool floating = source == ftFloat || source == ftSingle || source == ftExtended;
        if (!floating) return TCompareKind::Number;
        // A field of binary doubles keeps the double; a field of digits rounds it.
        return dest == ftFloat && scale <= 0 ? TCompareKind::DoubleNumber : TCompareKind::RoundedNumber;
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
void AppendNormalDecimal(std::string_view text, std::string& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const size_t start = out.size();
    bool negative = false;
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    size_t wholeStart = at;
    while (wholeStart < text.size() && text[wholeStart] == '0') ++wholeStart;
    size_t point = wholeStart;
    while (point < text.size() && text[point] >= '0' && text[point] <= '9') ++point;
    size_t end = text.size();
    if (point < end && text[point] != '.') {
        out.append(text);
        return;
    }
    for (size_t i = point + 1; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            out.append(text);
            return;
        }
    }
    while (end > point + 1 && text[end - 1] == '0') --end;
    if (end == point + 1) end = point;  // nothing left after the point
    if (negative) out += '-';
    if (wholeStart == point) out += '0';
    out.append(text.substr(wholeStart, end - wholeStart));
    if (out.compare(start, std::string::npos, "-0") == 0) out.erase(start, 1);
}

// A floating value as its field keeps it (both sides alike): rounded to the
// field's decimals, or, in a field of binary doubles, the double itself.
void AppendFloatNumber(std::string_view text, int scale, bool exact, std::string& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        out.append(text);
        return;
    }
    char buffer[64];
    if (exact) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr);
        return;
    }
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const int s = std::clamp(scale, 0, 15);
    const double scaled = value * powers[s];
    if (std::fabs(scaled) < 9e15) {
        // The rounded units as a decimal text: 1428571 at 4 decimals is 142.8571.
        const long long units = std::llround(scaled);
        std::string digits = std::to_string(units < 0 ? -units : units);
        if (digits.size() <= static_cast<size_t>(s)) digits.insert(0, s + 1 - digits.size(), '0');
        digits.insert(digits.size() - s, ".");
        AppendNormalDecimal((units < 0 ? "-" : "") + digits, out);
        return;
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out.append(buffer, result.ptr);
}

// Seconds since 1970, rounded: the store's reading gives a date-time to the
// second, whatever fraction its field keeps.
long long EpochSeconds(const TSQLTimeStamp& ts) {
    const long long day = DaysSinceEpoch(ts.Year, ts.Month, ts.Day);
    return day * 86400LL + ts.Hour * 3600LL + ts.Minute * 60LL + ts.Second + (ts.Nanoseconds >= 500000000 ? 1 : 0);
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
                out += CivilDateText(ts.Year, ts.Month, ts.Day);
                return;
            }
            break;
        case TCompareKind::DateTime:
            if (IsDateTimeType(type)) {
                out += std::to_string(EpochSeconds(field.AsSQLTimeStamp()));
                return;
            }
            break;
        case TCompareKind::Number:
        case TCompareKind::RoundedNumber:
        case TCompareKind::DoubleNumber: {
            thread_local std::string number;
            field.GetText(number);
            if (column.Kind == TCompareKind::Number) AppendNormalDecimal(number, out);
            else AppendFloatNumber(number, column.Scale, column.Kind == TCompareKind::DoubleNumber, out);
            return;
        }
        default: break;
    }
    thread_local std::string text;
    FieldValueToText(field, text);
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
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

// Result sets read row by row, one after another, each row in its compare
// forms: each part's rows from its row window on.
class TRowStream {
public:
    TRowStream(TUniConnection* connection, std::vector<TRowsToRead> parts, bool source)
        : connection_(connection), parts_(std::move(parts)), source_(source) {
        OpenPart(0);
    }
    // The columns of the first part's result.
    TFieldType Type(size_t column) { return query_->Field(parts_[at_].Positions[column]).DataType(); }
    int Scale(size_t column) { return query_->Field(parts_[at_].Positions[column]).Scale(); }
    // False at the end.
    bool Read(const std::vector<TColumnPair>& columns, std::vector<std::string>& row) {
        while (query_->Eof() || (parts_[at_].Limit >= 0 && read_ >= parts_[at_].Limit)) {
            if (at_ + 1 == parts_.size()) return false;
            OpenPart(at_ + 1);
        }
        const std::vector<int>& positions = parts_[at_].Positions;
        row.resize(columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            CompareForm(query_->Field(positions[i]), columns[i], source_, row[i]);
        query_->Next();
        ++read_;
        return true;
    }

private:
    void OpenPart(size_t at) {
        query_.reset();
        at_ = at;
        read_ = 0;
        const TRowsToRead& part = parts_[at];
        query_ = std::make_unique<TUniQuery>(connection_);
        query_->SQL = part.Sql;
        query_->FetchRows = 1000;
        query_->Open();
        for (int p : part.Positions)
            if (p < 0 || static_cast<size_t>(p) >= query_->FieldCount())
                throw EKalverinError("Verify: the result has no column " + std::to_string(p + 1) + ".");
        for (long long i = 0; i < part.Skip && !query_->Eof(); ++i) query_->Next();
    }

    TUniConnection* connection_;
    std::vector<TRowsToRead> parts_;
    bool source_;
    std::unique_ptr<TUniQuery> query_;
    size_t at_ = 0;
    long long read_ = 0;  // rows read of the current part
};

// Reads a stream's rows on a thread of its own, batches ahead of the reader,
// so that the source's rows arrive while the destination's are read and
// compared. The stream is used only by that thread until this object is
// gone.
class TPrefetchedRows {
public:
    TPrefetchedRows(TRowStream& stream, const std::vector<TColumnPair>& columns)
        : thread_([this, &stream, &columns] { Produce(stream, columns); }) {}
    ~TPrefetchedRows() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // False at the end; raises what the reading thread met.
    bool Read(std::vector<std::string>& row) {
        if (at_ == current_.size()) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !batches_.empty() || done_; });
            if (batches_.empty()) {
                if (error_) std::rethrow_exception(error_);
                return false;
            }
            // The finished batch goes back to the reading thread, which fills
            // its strings again: no allocation per value once both run.
            if (!current_.empty()) spare_.push_back(std::move(current_));
            current_ = std::move(batches_.front());
            batches_.pop_front();
            at_ = 0;
            changed_.notify_all();
        }
        row.swap(current_[at_++]);
        return true;
    }

private:
    static constexpr size_t kBatchRows = 1024, kBatchesAhead = 16;

    void Produce(TRowStream& stream, const std::vector<TColumnPair>& columns) {
        try {
            for (bool last = false; !last;) {
                std::vector<std::vector<std::string>> batch;
                {
                    std::lock_guard lock(mutex_);
                    if (!spare_.empty()) {
                        batch = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                batch.resize(kBatchRows);
                size_t rows = 0;
                while (rows < kBatchRows && stream.Read(columns, batch[rows])) ++rows;
                batch.resize(rows);
                last = rows < kBatchRows;
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return batches_.size() < kBatchesAhead || stopping_; });
                if (stopping_) return;
                if (!batch.empty()) batches_.push_back(std::move(batch));
                done_ = last;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::vector<std::string>>> batches_;
    std::vector<std::vector<std::vector<std::string>>> spare_;  // read batches, to be filled again
    bool done_ = false, stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::vector<std::string>> current_;  // the reader's batch
    size_t at_ = 0;
    std::thread thread_;  // last: starts once everything above exists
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

void TItemVerifier::Stop() { stopped_ = true; }

void TItemVerifier::CancelSource() {
    stopped_ = true;
    std::lock_guard lock(connectionMutex_);
    if (sourceConnection_) sourceConnection_->Cancel();
}

void TItemVerifier::ThrowIfStopped() const {
    if (stopped_) throw EKalverinError("stopped");
}

TUniConnection& TItemVerifier::SourceConnection() {
    ThrowIfStopped();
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
    std::lock_guard lock(connectionMutex_);
    sourceConnection_ = std::move(connection);
    ThrowIfStopped();  // a stop while logging on found no connection to cancel
    return *sourceConnection_;
}

bool TItemVerifier::Defers(const TTableDestOptions& dest) { return dest.SharedDest && !dest.IsLastItem; }

void TItemVerifier::BeforeItem(const TTableDestOptions& dest) {
    // Items into one table add their rows after where it ended before the first.
    if (dest.SharedDest && !dest.IsFirstItem) return;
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
    const std::string rowsDiffer = VerifyRows(source, dest, rows, loadType);
    if (!rowsDiffer.empty() || mode_ != "Full" || Defers(dest)) return rowsDiffer;
    // The rows are whole; so must be the table's indexes and memo pointers,
    // which a reader of the table trusts as much as the rows.
    TUniConnection* connection = dest_.GetConnection();
    if (!connection || !SameText(connection->ProviderName(), "DBF")) return {};
    ThrowIfStopped();
    try {
        TUniQuery check(connection);
        check.SQL =
            "check table " + dest_.GetDBDictionary()->Helper().GetQualifiedName(dest.GetSchema(), dest.GetTableName());
        check.Execute();
    } catch (const std::exception& e) {
        return "Verify failed: " + std::string(e.what());
    }
    return {};
}

std::string TItemVerifier::VerifyRows(TSourceOptions& source, TTableDestOptions& dest,
                                      const TConvertRowsSelectOptions& rows, const std::string& loadType) {
    if (!dest.TableOptions.SqlFile.empty()) return "Verify failed: rows written into a SQL file cannot be read back.";
    const bool verifyOnly = SameText(loadType, "None");
    const int load = LoadTypeNumber(loadType);
    // A converting item matched rows by the key its writer used (an incremental
    // item's key may come from the source's primary key).
    const std::string& writerKey = dest.TableStruct().UpdateKey;
    const auto keys = KeyFields(!verifyOnly && !Trim(writerKey).empty() ? writerKey : dest.TableOptions.UpdateKey);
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
    const size_t width = std::min(sourcePositions.size(), dest.TableStruct().ColumnNames.size());
    sourcePositions.resize(width);
    const std::vector<std::string> fields(dest.TableStruct().ColumnNames.begin(),
                                          dest.TableStruct().ColumnNames.begin() + width);
    // The row window applies only to a part of the rows, as the item applies it.
    TRowsToRead item{sourceSql, sourcePositions, rows.IsPart() ? std::max(0LL, rows.SkipRows) : 0,
                     rows.IsPart() ? std::max(0LL, rows.LoadRows) : -1};
    std::vector<TRowsToRead> sources{item};
    if (dest.SharedDest) {
        // The table is compared with every item's rows once the last is in.
        if (dest.IsFirstItem) {
            sharedSources_.clear();
            sharedFields_.clear();
        }
        sharedSources_.push_back(std::move(item));
        sharedFields_.push_back(fields);
        if (!dest.IsLastItem) return {};
        sources = std::move(sharedSources_);
        sharedSources_.clear();
        const bool alike =
            std::all_of(sharedFields_.begin(), sharedFields_.end(), [&](const auto& other) { return other == fields; });
        sharedFields_.clear();
        if (!alike)
            return "Verify failed: the items that load " + dest.GetTableName() +
                   " write different fields; the table is not verified.";
    }
    std::vector<int> destPositions;
    for (size_t i = 0; i < width; ++i) destPositions.push_back(static_cast<int>(i));
    const TDBHelper& destHelper = dest_.GetDBDictionary()->Helper();
    const std::string destTable = destHelper.GetQualifiedName(dest.GetSchema(), dest.GetTableName());
    const std::string destSql = "select " + destHelper.JoinQuotedNames(fields) + " from " + destTable;
    const long long destSkip = !verifyOnly && load == 0 ? rowsBefore_ : 0;

    if (!keyed && !full) {
        long long expected = 0;
        for (const TRowsToRead& part : sources) {
            long long sourceRows = 0;
            try {
                sourceRows = CountOf(&SourceConnection(), "select count(*) from (" + part.Sql + ") verify_rows");
            } catch (const std::exception&) {
                // A query that cannot be a derived table (one with ORDER BY) is counted by reading it.
                LogCaughtException(TLogLevel::Debug, "Verify counts the source rows by reading them");
                TUniQuery query(&SourceConnection());
                query.SQL = part.Sql;
                query.FetchRows = 1000;
                query.Open();
                for (; !query.Eof(); query.Next()) {
                    ThrowIfStopped();
                    ++sourceRows;
                }
            }
            long long partRows = std::max(0LL, sourceRows - part.Skip);
            if (part.Limit >= 0) partRows = std::min(partRows, part.Limit);
            expected += partRows;
        }
        const long long held = CountOf(dest_.GetConnection(), "select count(*) from " + destTable) - destSkip;
        if (held == expected) return {};
        return "Verify failed: the source has " + std::to_string(expected) + " rows to convert, the destination " +
               std::to_string(held) + ".";
    }

    TRowStream sourceRows(&SourceConnection(), std::move(sources), true);
    TRowStream destRows(dest_.GetConnection(), {{destSql, destPositions, destSkip, -1}}, false);
    std::vector<TColumnPair> columns(width);
    for (size_t i = 0; i < width; ++i) {
        columns[i].Name = fields[i];
        columns[i].Kind = KindOf(sourceRows.Type(i), destRows.Type(i), destRows.Scale(i));
        columns[i].Scale = destRows.Scale(i);
        columns[i].NullIf = dest.TableStruct().NullIfTexts.Value(fields[i]);
    }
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
        // The source's rows come meanwhile.
        TPrefetchedRows sourceAhead(sourceRows, columns);
        std::unordered_map<std::string, std::vector<std::string>> held;
        while (destRows.Read(columns, destRow)) {
            ThrowIfStopped();
            const std::string key = keyOf(destRow);
            if (!held.count(key)) held.emplace(key, full ? destRow : std::vector<std::string>());
        }
        for (long long n = 1; sourceAhead.Read(sourceRow); ++n) {
            ThrowIfStopped();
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
    // Both sides are read on threads of their own; this one compares.
    TPrefetchedRows sourceAhead(sourceRows, columns);
    TPrefetchedRows destAhead(destRows, columns);
    std::vector<uint64_t> sourceDigest(width, 0), destDigest(width, 0);
    long long sourceCount = 0, destCount = 0;
    std::string firstDifference;
    for (;;) {
        ThrowIfStopped();
        const bool more = sourceAhead.Read(sourceRow);
        const bool held = destAhead.Read(destRow);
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
