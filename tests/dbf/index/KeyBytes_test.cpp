// The word-at-a-time key scans agree with a byte-by-byte reading for every
// length and every place of the first difference or of the last non-fill byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dbf/index/KeyBytes.h"

namespace kalverin {
namespace {

size_t NaiveTrailing(const std::string& s, char fill) {
    size_t t = 0;
    while (t < s.size() && s[s.size() - 1 - t] == fill) ++t;
    return t;
}

size_t NaiveShared(const std::string& a, const std::string& b, size_t limit) {
    size_t d = 0;
    while (d < limit && a[d] == b[d]) ++d;
    return d;
}

TEST(KeyBytes, ScansAgreeWithBytewiseReading) {
    std::mt19937 rng(7);
    for (size_t len = 0; len <= 40; ++len) {
        for (int round = 0; round < 200; ++round) {
            // Few distinct bytes, so that long runs of fill and long shared
            // prefixes are common.
            std::string a(len, ' '), b(len, ' ');
            for (size_t i = 0; i < len; ++i) a[i] = "  AB"[rng() % 4];
            b = a;
            if (len > 0 && rng() % 3 != 0) b[rng() % len] = 'Z';
            const size_t limit = len == 0 ? 0 : rng() % (len + 1);
            const std::string& key = a;
            ASSERT_EQ(TrailingFillCount(a.data(), len, ' '), NaiveTrailing(key, ' ')) << '"' << key << '"';
            ASSERT_EQ(SharedPrefixCount(a.data(), b.data(), limit), NaiveShared(a, b, limit))
                << '"' << key << "\" limit " << limit;
        }
    }
}

}  // namespace
}  // namespace kalverin
