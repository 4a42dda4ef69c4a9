#pragma once
// The process locale's month abbreviations and AM/PM designators (LC_TIME),
// and the English month abbreviations they are translated into. Read once,
// when the translator is made.

#include <array>
#include <string>

namespace kalverin {

class TDateLocaleTranslator {
public:
    TDateLocaleTranslator();

    // The designators of 11:00 and of 13:00 (either may be empty).
    std::array<std::string, 2> LocalAmPm;
    // The locale's abbreviated month names, January first.
    std::array<std::string, 12> LocalMonths;
    // "jan" ... "dec".
    static const std::array<std::string, 12> EnglishMonths;
};

// The locale's decimal separator (LC_NUMERIC); "." when it is not one byte.
char LocaleDecimalSeparator();
// The locale's time separator (LC_TIME), taken from how it writes 13:14:15.
char LocaleTimeSeparator();

}  // namespace kalverin
