#pragma once
// TCell: one value of a source row as the source typed it, carried from the
// reader's fetch buffer to the writer without becoming text on the way. NULL
// is a kind of its own; integers stay 64-bit integers, floats doubles,
// decimals and money their exact digits, dates and times their parts with
// the whole fraction of a second and the zone offset. A cell is plain data:
// it is reused row after row (its text keeps its room) and is read by one
// thread at a time.

#include <cstdint>
#include <string>

namespace kalverin {

enum class TCellKind : uint8_t {
    Null,
    Integer,    // Integer
    Double,     // Double; Single marks a real (single precision)
    Decimal,    // Text: the exact digits, "[-]digits[.digits]" as the source gave them
    Boolean,    // Integer: 0 or 1
    TimeStamp,  // TimeStamp, its parts named by Time
    Text,       // Text: UTF-8
    Bytes,      // Text: the raw bytes
};

// Which parts of a TimeStamp cell the source type has.
enum class TCellTime : uint8_t { Date, Time, DateTime, DateTimeOffset };

// A date, time of day or both, as their parts. The offset's parts both carry
// its sign (-00:30 is OffsetHours 0, OffsetMinutes -30).
struct TCellTimeStamp {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int Nanoseconds = 0;  // the fraction of the second
    int OffsetHours = 0, OffsetMinutes = 0;
};

struct TCell {
    TCellKind Kind = TCellKind::Null;
    TCellTime Time = TCellTime::DateTime;
    bool Single = false;
    int64_t Integer = 0;
    double Double = 0;
    TCellTimeStamp TimeStamp;
    std::string Text;

    bool IsNull() const { return Kind == TCellKind::Null; }
    void SetNull() {
        Kind = TCellKind::Null;
        Text.clear();
    }
};

}  // namespace kalverin
