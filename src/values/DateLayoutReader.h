#pragma once
// Reads a date or time text by the layout of one of the date format
// detector's formats ("dd.mm.yyyy", "mon dd, yy", "yyyy-mm-ddThh24:mi:ss.fffZ",
// ...) and writes it year first, the form every date and date-time field of
// the store reads: "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss[.fraction]" or, for a
// time alone, "hh:mm:ss[.fraction]". The parts come from the capture groups
// of the format's own expression, so each layout is read by the same rule
// that recognised it. Weekdays and time zones are left out (the time is
// kept as written); a missing day is the 1st. Pure functions, safe from any
// thread.

#include <string>

namespace kalverin {

class TDateLocaleTranslator;

// The year a two-digit year stands for: 00 to 49 are 2000 to 2049, 50 to 99
// are 1950 to 1999.
int FullYearOfTwoDigits(int twoDigits);

// Reads `value` by the layout of detector format `format` (its exact name).
// False when `format` is no detector format or `value` does not have its
// layout; `yearFirst` is then left alone. Month names may be English (any
// letter case, abbreviated or whole) or the locale's abbreviations; AM/PM
// the English designators or the locale's. The parts are not checked
// against the calendar: a day the month lacks is written as it stands, for
// the field to refuse.
bool ReadDateByLayout(const std::string& format, const std::string& value, const TDateLocaleTranslator& locale,
                      std::string& yearFirst);

}  // namespace kalverin
