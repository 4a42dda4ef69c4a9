/*
 * Fills the translator from the process locale with nl_langinfo and derives the locale's decimal
 * and time separators. The values reflect whatever LC_TIME and LC_NUMERIC are in effect when each
 * call runs.
 */
#include "values/DateLocaleTranslator.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <langinfo.h>

namespace kalverin {

const std::array<std::string, 12> TDateLocaleTranslator::EnglishMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

TDateLocaleTranslator::TDateLocaleTranslator() {
    static const nl_item months[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                       ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    // nl_langinfo returns a pointer into storage that later calls may overwrite, so each result is
    // copied into a std::string at once.
    for (size_t i = 0; i < 12; ++i) LocalMonths[i] = nl_langinfo(months[i]);
    LocalAmPm[0] = nl_langinfo(AM_STR);
    LocalAmPm[1] = nl_langinfo(PM_STR);
}

char LocaleDecimalSeparator() {
    const char* radix = nl_langinfo(RADIXCHAR);
    // An empty or multi-byte radix falls back to '.'.
    return radix && std::strlen(radix) == 1 ? radix[0] : '.';
}

char LocaleTimeSeparator() {
    // The hour 13 is used because a 12-hour locale would write it differently, so strstr then
    // finds no "13" and ':' is returned.
    std::tm time{};
    time.tm_hour = 13;
    time.tm_min = 14;
    time.tm_sec = 15;
    time.tm_mday = 1;
    time.tm_year = 114;
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%X", &time);
    // The first character after the hour digits is the separator.
    const char* hour = length ? std::strstr(text, "13") : nullptr;
    // The character after "13" is used only when it is a single ASCII non-digit. Otherwise the
    // result falls back to ':'.
    if (hour && hour[2] != '\0' && !std::isdigit(static_cast<unsigned char>(hour[2])) &&
        static_cast<unsigned char>(hour[2]) < 0x80) {
        return hour[2];
    }
    return ':';
}

}  // namespace kalverin
