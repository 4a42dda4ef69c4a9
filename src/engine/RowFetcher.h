#pragma once
// TRowFetcher: reads the rows of an open query into blocks of texts, either
// on a thread of its own (prefetch) or on the caller's thread. With prefetch
// at most `MaxQueuedBlocks` blocks wait for the caller, so memory is bounded
// whatever the number of rows. A failure of the source is kept and raised by
// NextBlock when the caller reaches it. The caller is one thread; the fetch
// thread only touches the query and the queue (guarded by the fetcher).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbf/codec/Cell.h"

namespace kalverin {

class TUniQuery;

// Rows of typed cells, row-major, `Columns` cells per row. The cells are
// reused block after block, so their texts keep their room.
struct TRowBlock {
    std::vector<TCell> Cells;
    size_t Rows = 0;
    size_t Columns = 0;
    const TCell& Cell(size_t row, size_t column) const { return Cells[row * Columns + column]; }
};

class TRowFetcher {
public:
    static constexpr size_t MaxQueuedBlocks = 4;

    // `query` is open and on its first row (or at its end); it is read from
    // here on only by the fetcher, until Stop.
    TRowFetcher(TUniQuery& query, size_t blockRows, bool prefetch);
    ~TRowFetcher();
    TRowFetcher(const TRowFetcher&) = delete;
    TRowFetcher& operator=(const TRowFetcher&) = delete;

    // The next block, replacing `block` (whose buffers are reused); false at
    // the end of the rows. Raises the source's failure where it happened.
    bool NextBlock(std::unique_ptr<TRowBlock>& block);
    // Ends the fetch thread; the query may be used again afterwards.
    void Stop();

private:
    // Reads up to blockRows rows into `block`; false when no row was left.
    bool Fill(TRowBlock& block);
    void Run();

    TUniQuery& query_;
    size_t blockRows_;
    bool prefetch_;
    bool ended_ = false;  // caller side: the end (or a failure) was reached

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<TRowBlock>> full_;
    std::vector<std::unique_ptr<TRowBlock>> free_;
    bool done_ = false;  // fetch side finished
    bool stopping_ = false;
    std::string error_;  // the source's failure, when done_ by failure
    std::thread thread_;
};

}  // namespace kalverin
