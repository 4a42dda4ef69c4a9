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
    Decimal,    // Text: the exact digits, "[-]digits[.digits]" as the source gave them;
                // with a Scale of 0 or more Integer is the same number times 10^Scale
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

// A date-time as the data-access layer hands it out, split into its parts
// with the zone offset of datetimeoffset. Fractions are milliseconds (cut);
// Nanoseconds the whole fraction of the second as the source gave it. The
// offset's parts both carry its sign (-00:30 is TZHour 0, TZMinute -30).
struct TSQLTimeStamp {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int Fractions = 0;
    int TZHour = 0, TZMinute = 0;
    int Nanoseconds = 0;
};

// The one conversion between the two forms of a date-time's parts.
inline TCellTimeStamp CellTimeStampOf(const TSQLTimeStamp& ts) {
    return {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Nanoseconds, ts.TZHour, ts.TZMinute};
}
inline TSQLTimeStamp SQLTimeStampOf(const TCellTimeStamp& ts) {
    const int milliseconds = ts.Nanoseconds / 1000000;  // cut
    return {ts.Year,   ts.Month,     ts.Day,         ts.Hour,          ts.Minute,
            ts.Second, milliseconds, ts.OffsetHours, ts.OffsetMinutes, ts.Nanoseconds};
}

struct TCell {
    TCellKind Kind = TCellKind::Null;
    TCellTime Time = TCellTime::DateTime;
    bool Single = false;
    int8_t Scale = -1;  // Decimal: Integer holds it scaled (see TCellKind)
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
