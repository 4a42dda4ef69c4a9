#pragma once
// TConvertStatus: the counters, times and texts of the item being converted,
// with five event slots that the outputers bind. The row loop owns it, writes
// it and calls the events on its own thread, synchronously; an outputer reads
// it only from inside an event (or after the item ended).

#include <functional>
#include <string>
#include <vector>

#include "engine/RowCounts.h"
#include "engine/ValueChanges.h"

namespace kalverin {

struct TConvertStatus {
    using TEvent = std::function<void()>;

    TEvent OnStart;     // the item starts
    TEvent OnEnd;       // the item ended normally
    TEvent OnError;     // after every failure (LastError holds it)
    TEvent OnMessage;   // the loop stopped for a reason (Message holds it)
    TEvent OnProgress;  // after every row

    long long TotalRows = 0;      // -1 when unknown
    long long ConvertedRows = 0;  // rows the destination took: Rows.Written()
    long long ReadRows = 0;       // source rows the loop took
    TRowCounts Rows;              // what the written rows did
    std::string LoadType;         // the writer's load type
    long long ErrorRows = 0;      // rows that failed
    long long KeyHeldRows = 0;    // of those, rows refused because the table holds their key
    // Rows of the source an incremental item left unread because an earlier
    // run converted them (its rows when it started minus the rows read); -1
    // for an item that reads every row.
    long long WatermarkSkipped = -1;
    // Values the destination stored changed or refused, per kind, and the
    // first few as "Row n, column c [name]: 'before' -> 'after' (kind)".
    TValueChanges Changes;
    std::vector<std::string> ChangeLines;
    double StartTime = 0;   // milliseconds of the system clock when the item started
    std::string Message;    // last stop reason
    std::string LastError;  // text of the last failure
    std::string SourceDesc;
    std::string DestDesc;

    // Counters and texts emptied, StartTime now; events and descriptions kept.
    void Reset();
    void DoStart() const {
        if (OnStart) OnStart();
    }
    void DoEnd() const {
        if (OnEnd) OnEnd();
    }
    void DoError() const {
        if (OnError) OnError();
    }
    void DoMessage() const {
        if (OnMessage) OnMessage();
    }
    void DoProgress() const {
        if (OnProgress) OnProgress();
    }
};

// Milliseconds of the system clock, as StartTime holds them.
double NowMilliseconds();
// A span of milliseconds as "hh:mm:ss" (hours not limited to 24, seconds rounded).
std::string FormatElapsed(double milliseconds);

}  // namespace kalverin
