#include "session/ItemVerifier.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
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
    CopyLogonSettings(*from, *connection);
    connection->LoginPrompt = false;  // logged on already: nobody is asked again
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
    tableChecked_ = false;
    const std::string rowsDiffer = VerifyRows(source, dest, rows, loadType);
    if (!rowsDiffer.empty() || mode_ != "Full" || Defers(dest)) return rowsDiffer;
    // The rows are whole; so must be the table's indexes and memo pointers,
    // which a reader of the table trusts as much as the rows.
    return tableChecked_ ? tableCheck_ : CheckTable(dest);
}

std::string TItemVerifier::CheckTable(const TTableDestOptions& dest) {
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
        if (dest.IsFirstItem) sharedSources_.clear();
        if (sharedSources_.empty()) {
            sharedFields_ = fields;
            sharedFieldsDiffer_ = false;
        }
        sharedSources_.push_back(std::move(item));
        sharedFieldsDiffer_ = sharedFieldsDiffer_ || fields != sharedFields_;
        if (!dest.IsLastItem) return {};
        sources = std::move(sharedSources_);
        sharedSources_.clear();
        if (sharedFieldsDiffer_)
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
                // The closing bracket on a line of its own: a query may end in a "--" comment.
                sourceRows = CountOf(&SourceConnection(), "select count(*) from (" + part.Sql + "\n) verify_rows");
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

    std::vector<TRowsToRead> sourcesAgain = sources;  // for a second reading, when one is needed
    TRowStream sourceRows(&SourceConnection(), std::move(sources), true);
    const TRowsToRead destPart{destSql, destPositions, destSkip, -1};
    TRowStream destRows(dest_.GetConnection(), {destPart}, false);
    std::vector<TColumnPair> columns(width);
    for (size_t i = 0; i < width; ++i) {
        columns[i].Name = fields[i];
        columns[i].Kind = CompareKindOf(sourceRows.Type(i), destRows.Type(i), destRows.Scale(i));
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
                text += (k ? ", " : "") + fields[keyColumns[k]] + "=" + ShownForm(row[keyColumns[k]]);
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
                       fields[i] + ": source " + ShownForm(sourceRow[i]) + ", destination " +
                       ShownForm(found->second[i]) + ".";
            }
        }
        return {};
    }

    // Rows by position. Each side is read and summed up on its own: the
    // source on a thread of its own, the destination here, whose table is then
    // checked (CHECK TABLE) while the source is still being read. Equal sums
    // end it; when they differ, both sides are read again side by side to
    // name the first row that differs.
    // Either side's failure ends the other's reading; the failure is what is raised.
    std::atomic<bool> abandoned{false}, sourceFailed{false};
    TRowsDigest sourceSums, destSums;
    std::exception_ptr sourceError;
    std::thread sourceReader([&] {
        try {
            sourceSums = DigestRows(sourceRows, columns, [&] {
                ThrowIfStopped();
                if (abandoned) throw EKalverinError("stopped");
            });
        } catch (...) {
            sourceError = std::current_exception();
            if (!abandoned) sourceFailed = true;
        }
    });
    try {
        destSums = DigestRows(destRows, columns, [&] {
            ThrowIfStopped();
            if (sourceFailed) throw EKalverinError("stopped");
        });
        destRows.Close();
        tableCheck_ = CheckTable(dest);
        tableChecked_ = true;
    } catch (...) {
        abandoned = true;
        sourceReader.join();
        if (sourceFailed) std::rethrow_exception(sourceError);
        throw;
    }
    sourceReader.join();
    if (sourceError) std::rethrow_exception(sourceError);
    if (sourceSums.Count == destSums.Count && sourceSums.Rows == destSums.Rows) return {};
    TRowStream sourceAgain(&SourceConnection(), std::move(sourcesAgain), true);
    TRowStream destAgain(dest_.GetConnection(), {destPart}, false);
    const std::string located = FirstDifference(sourceAgain, destAgain, columns, fields, destSkip);
    if (!located.empty()) return located;
    return "Verify failed: the rows differed when first read (the source " + std::to_string(sourceSums.Count) +
           " rows, the destination " + std::to_string(destSums.Count) +
           ") but not when read again: the source or the table changed meanwhile.";
}

std::string TItemVerifier::FirstDifference(TRowStream& sourceRows, TRowStream& destRows,
                                           const std::vector<TColumnPair>& columns,
                                           const std::vector<std::string>& fields, long long destSkip) {
    const size_t width = columns.size();
    std::vector<std::string> sourceRow, destRow;
    // A digest per column on each side; the first row that differs by
    // position names the place when a digest differs. Both sides are read on
    // threads of their own; this one compares.
    TPrefetchedRows sourceAhead(sourceRows, columns);
    TPrefetchedRows destAhead(destRows, columns);
    std::vector<uint64_t> sourceDigest(width, 0), destDigest(width, 0);
    // Column digests do not see values that changed rows within a column
    // (two names swapped): a digest of whole rows does, and still lets the
    // rows come in another order.
    uint64_t sourceRowsDigest = 0, destRowsDigest = 0;
    long long sourceCount = 0, destCount = 0;
    // Rows equal by position add the same to both digests: the digests are
    // summed from the first row that differs on, and agree exactly when the
    // sums over every row would.
    std::string firstDifference;
    bool differing = false;
    for (;;) {
        ThrowIfStopped();
        const bool more = sourceAhead.Read(sourceRow);
        const bool held = destAhead.Read(destRow);
        if (!more && !held) break;
        if (more) ++sourceCount;
        if (held) ++destCount;
        if (!differing && more && held) {
            for (size_t i = 0; i < width && !differing; ++i) {
                if (sourceRow[i] == destRow[i]) continue;
                firstDifference = "row " + std::to_string(sourceCount) + " (record " +
                                  std::to_string(destSkip + destCount) + "), column " + fields[i] + ": source " +
                                  ShownForm(sourceRow[i]) + ", destination " + ShownForm(destRow[i]);
                differing = true;
            }
            if (!differing) continue;
        }
        differing = true;
        if (more) sourceRowsDigest += AddRowDigest(sourceRow, sourceDigest);
        if (held) destRowsDigest += AddRowDigest(destRow, destDigest);
    }
    if (sourceCount != destCount)
        return "Verify failed: the source has " + std::to_string(sourceCount) + " rows to convert, the destination " +
               std::to_string(destCount) + (firstDifference.empty() ? "" : "; " + firstDifference) + ".";
    for (size_t i = 0; i < width; ++i) {
        if (sourceDigest[i] == destDigest[i]) continue;
        if (firstDifference.empty()) firstDifference = "column " + fields[i] + " differs";
        return "Verify failed: " + firstDifference + ".";
    }
    if (sourceRowsDigest != destRowsDigest)
        return "Verify failed: " + (firstDifference.empty() ? "values differ between rows" : firstDifference) + ".";
    return {};
}

}  // namespace kalverin
