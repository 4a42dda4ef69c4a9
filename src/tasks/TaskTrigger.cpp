/*
 * Turns triggers into text: the type names kept in task files, the wizard's captions and the
 * schedule sentence of the task list, and it checks whether a trigger is complete. The bit sets of
 * weekdays, month days and months are read bit by bit against fixed name tables, with bit 0 naming
 * the first entry of each table.
 */
#include "tasks/TaskTrigger.h"

#include <cstdio>

#include "base/TextUtil.h"

namespace kalverin {

namespace {

// Indexed by the TTriggerType value, so its order must follow the enum; TriggerTypeName and
// TryParseTriggerType both rely on it.
const char* const kTypeNames[] = {
    "Once",    "Daily", "Weekly",         "MonthlyDate",       "MonthlyDOW",      "AtStartup",
    "AtLogon", "Idle",  "SessionConnect", "SessionDisconnect", "WorkstationLock", "WorkstationUnlock"};
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekNames[] = {"first", "second", "third", "fourth", "last"};

// Zero-padded to two digits for the hours and minutes of Text, e.g. 7 gives "07".
std::string Two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string DateText(const TTaskDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return text;
}

// The names of the set bits, joined by ", ".
std::string BitNames(unsigned bits, const char* const* names, int count) {
    // Example: bits 0x12 (bits 1 and 4) over the day names give "Mon, Thu"; no set bit gives an
    // empty text.
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!text.empty()) text += ", ";
        text += names[i];
    }
    return text;
}

std::string MonthsText(unsigned months) {
    // All twelve month bits set reads "every month"; higher bits are ignored here and in BitNames,
    // which looks at only twelve.
    if ((months & 0xFFFu) == 0xFFFu) return "every month";
    return BitNames(months, kMonthNames, 12);
}

}  // namespace

const std::vector<std::string>& TriggerTypeCaptions() {
    static const std::vector<std::string> captions = {"One time only",
                                                      "Daily",
                                                      "Weekly",
                                                      "Monthly",
                                                      "Wen my computer starts",
                                                      "When I log on",
                                                      "Wnen Idle",
                                                      "On connection to user session",
                                                      "On disconnect from user session",
                                                      "On workstation lock",
                                                      "On workstation unlock"};
    return captions;
}

std::string TriggerTypeName(TTriggerType type) { return kTypeNames[static_cast<int>(type)]; }

bool TryParseTriggerType(const std::string& name, TTriggerType& type) {
    // A linear search; the first name SameText accepts sets `type`, which is left untouched when
    // nothing matches.
    for (int i = 0; i < static_cast<int>(std::size(kTypeNames)); ++i) {
        if (SameText(name, kTypeNames[i])) {
            type = static_cast<TTriggerType>(i);
            return true;
        }
    }
    return false;
}

bool TTrigger::IsValid() const {
    switch (Type) {
        case TTriggerType::ttDaily: return DaysInterval >= 1;
        case TTriggerType::ttWeekly: return WeeksInterval >= 1 && (WeekDays & 0x7Fu) != 0;
        // Only the low 31 bits of MonthDays count, one per day 1 to 31, as do only the low 12 of
        // Months and the low 7 of WeekDays above.
        case TTriggerType::ttMonthlyDate: return (Months & 0xFFFu) != 0 && (MonthDays & 0x7FFFFFFFu) != 0;
        case TTriggerType::ttMonthlyDOW: return (Months & 0xFFFu) != 0 && WeekDay >= 0 && WeekDay <= 6;
        default: return true;
    }
}

std::string TTrigger::Text() const {
    const std::string at = "At " + Two(Hour) + ":" + Two(Minute);
    const std::string starting = ", starting " + DateText(StartDate);
    switch (Type) {
        case TTriggerType::ttOnce: return at + " on " + DateText(StartDate);
        case TTriggerType::ttDaily:
            return at + (DaysInterval > 1 ? " every " + std::to_string(DaysInterval) + " days" : " every day") +
                   starting;
        case TTriggerType::ttWeekly:
            return at + " every " + BitNames(WeekDays, kDayNames, 7) +
                   (WeeksInterval > 1 ? " of every " + std::to_string(WeeksInterval) + " weeks" : " of every week") +
                   starting;
        case TTriggerType::ttMonthlyDate: {
            std::string days;
            // Day numbers are the bit index plus one, so MonthDays 0x5 gives "1, 3".
            for (int d = 0; d < 31; ++d) {
                if (!(MonthDays & (1u << d))) continue;
                if (!days.empty()) days += ", ";
                days += std::to_string(d + 1);
            }
            return at + " on day " + days + " of " + MonthsText(Months) + starting;
        }
        case TTriggerType::ttMonthlyDOW:
            // Week counts from 1, so twFirst picks "first" and twLast (5) picks "last"; WeekDay %
            // 7 maps a non-negative day into the seven day names.
            return at + " on the " + kWeekNames[static_cast<int>(Week) - 1] + " " + kDayNames[WeekDay % 7] + " of " +
                   MonthsText(Months) + starting;
        case TTriggerType::ttAtStartup: return "At system startup";
        case TTriggerType::ttAtLogon: return "At log on";
        default: {
            // The two monthly kinds share one caption.
            const int type = static_cast<int>(Type);
            // The caption list has one entry for both monthly kinds, so every kind after
            // ttMonthlyDOW sits one place earlier: ttIdle (7) reads caption 6.
            return TriggerTypeCaptions()[type > static_cast<int>(TTriggerType::ttMonthlyDOW) ? type - 1 : type];
        }
    }
}

}  // namespace kalverin
