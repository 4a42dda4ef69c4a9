/*
 * Supplies SQLite's comparison callbacks for the store. RegisterCollations binds the two collation
 * names to TextCollation and InstantCollation, which turn SQLite's length-and-pointer arguments
 * into string views. Text drops trailing blanks and compares code point by code point after
 * lowercasing each. Date-time text compares by its UTC instant when both sides parse.
 */
#include "SqlCollation.h"

#include "SqlDateTime.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace kalverin::tds {

namespace {

// Decodes one code point at `p` (an invalid byte stands for itself).
char32_t Next(std::string_view s, size_t& p) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    // The lead byte gives the count of continuation bytes; a plain byte, a truncated sequence or a
    // bad continuation byte returns the lead byte alone and advances one, so every call moves
    // forward.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || p + static_cast<size_t>(extra) >= s.size()) {
        ++p;
        return c;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[p + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++p;
            return c;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    p += static_cast<size_t>(extra) + 1;
    return cp;
}

char32_t Fold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The C.UTF-8 locale knows the case pairs of all of Unicode.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // Without that locale, non-ASCII code points are compared unfolded.
    return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

int TextCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    return CompareTextIgnoringCase({static_cast<const char*>(p1), static_cast<size_t>(n1)},
                                   {static_cast<const char*>(p2), static_cast<size_t>(n2)});
}

int InstantCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    const std::string_view a(static_cast<const char*>(p1), static_cast<size_t>(n1));
    const std::string_view b(static_cast<const char*>(p2), static_cast<size_t>(n2));
    const auto ta = ParseDateTimeText(a);
    const auto tb = ParseDateTimeText(b);
    if (ta && tb) {
        const long long x = ta->UtcTicks(), y = tb->UtcTicks();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // When either side is not a date and time, byte order decides, and of two texts with an equal
    // prefix the shorter sorts first.
    const int c = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
    return c != 0 ? c : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// Only trailing blanks are dropped, so "Abc  " equals "aBC" while " abc" does not; when one side
// runs out first it is the smaller, so "ab" sorts before "abc".
int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = Fold(Next(a, i));
        const char32_t y = Fold(Next(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

void RegisterCollations(sqlite3* db) {
    sqlite3_create_collation(db, kTextCollation, SQLITE_UTF8, nullptr, TextCollation);
    sqlite3_create_collation(db, kInstantCollation, SQLITE_UTF8, nullptr, InstantCollation);
}

}  // namespace kalverin::tds
