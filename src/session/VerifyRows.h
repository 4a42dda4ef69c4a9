#pragma once
// The rows a verification compares: each side's result sets read row by row
// (on a thread of their own, batches ahead of the comparison), every value
// brought to the form its column compares in, and how a compared value is
// shown and digested. Used by TItemVerifier.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Error.h"
#include "db/FieldType.h"
#include "db/UniQuery.h"

namespace kalverin {

// One result set a verification reads: the statement, the positions of the
// compared columns in its result, and the row window the item applied.
struct TRowsToRead {
    std::string Sql;
    std::vector<int> Positions;
    long long Skip = 0;
    long long Limit = -1;  // -1: every row after the skipped ones
};

// How the two sides of a column are brought to one form before comparing.
enum class TCompareKind { Text, Guid, Number, RoundedNumber, DoubleNumber, Boolean, Date, DateTime, Bytes };

// How a column compares, from the source's type, the destination field's
// type and its decimals.
TCompareKind CompareKindOf(TFieldType source, TFieldType dest, int scale);

// One compared column: its position in each side's result and how it compares.
struct TColumnPair {
    std::string Name;  // the destination field
    TCompareKind Kind = TCompareKind::Text;
    int Scale = 0;
    std::string NullIf;  // a source text the load stores as NULL (any letter case)
};

// The value of `field` in the form its column compares in: a NULL is "\x01"
// (for texts and binary values the same as blank: formats without NULL flags
// keep it so), any other value "\x02" and its text; a value of a column of
// binary doubles "\x03" and the double's eight bytes, a date-time "\x04" and
// its milliseconds since 1970 in eight bytes.
// `cell` is room the value is read into, kept from value to value.
void CompareForm(TUniField& field, const TColumnPair& column, bool source, TCell& cell, std::string& out);
// How a compared value is shown in a mismatch line.
std::string ShownForm(const std::string& form);
// An order-independent digest of a column: the sum of its values' mixed hashes.
uint64_t FormDigest(const std::string& form);
// Adds each value's digest to its column's and gives the row's digest, which
// weighs each value by its column.
uint64_t AddRowDigest(const std::vector<std::string>& row, std::vector<uint64_t>& columnDigests);
// A digest of a whole row: each value's form in its place.
uint64_t RowDigest(const std::vector<std::string>& row);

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
            CompareForm(query_->Field(positions[i]), columns[i], source_, cell_, row[i]);
        query_->Next();
        ++read_;
        return true;
    }

    // Ends the reading: the result set is closed.
    void Close() { query_.reset(); }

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
    TCell cell_;  // room for each value read
    size_t at_ = 0;
    long long read_ = 0;  // rows read of the current part
};

// A side's rows summed up, blind to their order: how many, and the sum of
// the rows' digests. Two sides holding the same rows have the same sums.
struct TRowsDigest {
    long long Count = 0;
    uint64_t Rows = 0;
};

// Reads every row of `stream` in its compare forms and sums the rows up;
// `throwIfStopped` is called before each row.
TRowsDigest DigestRows(TRowStream& stream, const std::vector<TColumnPair>& columns,
                       const std::function<void()>& throwIfStopped);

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

}  // namespace kalverin
