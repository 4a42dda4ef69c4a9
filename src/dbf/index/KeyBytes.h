#pragma once
// Byte scans over fixed-length keys that the compact (CDX) leaf form needs
// for every entry: trailing fill bytes and the prefix shared with the
// previous key. They compare eight bytes at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kalverin {

static_assert(std::endian::native == std::endian::little, "key scans read words in little-endian order");

inline uint64_t LoadWord(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Count of bytes equal to `fill` at the end of key[0, len).
inline size_t TrailingFillCount(const char* key, size_t len, char fill) {
    const uint64_t fill8 = 0x0101010101010101ULL * static_cast<uint8_t>(fill);
    size_t t = 0;
    while (t + 8 <= len) {
        uint64_t x = LoadWord(key + len - t - 8) ^ fill8;
        if (x != 0) return t + static_cast<size_t>(std::countl_zero(x) >> 3);
        t += 8;
    }
    if (t < len && len >= 8) {
        // The first word overlaps bytes already found to be fill.
        uint64_t x = LoadWord(key) ^ fill8;
        return x == 0 ? len : len - 8 + static_cast<size_t>(std::countl_zero(x) >> 3);
    }
    while (t < len && key[len - 1 - t] == fill) ++t;
    return t;
}

// Count of leading bytes a and b share, at most `limit`.
inline size_t SharedPrefixCount(const char* a, const char* b, size_t limit) {
    size_t d = 0;
    while (d + 8 <= limit) {
        uint64_t x = LoadWord(a + d) ^ LoadWord(b + d);
        if (x != 0) return d + static_cast<size_t>(std::countr_zero(x) >> 3);
        d += 8;
    }
    if (d < limit && limit >= 8) {
        // The last word overlaps bytes already found equal.
        uint64_t x = LoadWord(a + limit - 8) ^ LoadWord(b + limit - 8);
        return x == 0 ? limit : limit - 8 + static_cast<size_t>(std::countr_zero(x) >> 3);
    }
    while (d < limit && a[d] == b[d]) ++d;
    return d;
}

// Three-way comparison of a[0, n) and b[0, n) as unsigned bytes, word by word.
inline int CompareKeyBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        size_t d = 0;
        for (; d + 8 <= n; d += 8) {
            uint64_t x = LoadWord(a + d), y = LoadWord(b + d);
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        }
        if (d < n) {
            // The last word overlaps bytes already found equal.
            uint64_t x = LoadWord(a + n - 8), y = LoadWord(b + n - 8);
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        }
        return 0;
    }
    if (n == 4) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        if (x == y) return 0;
        return __builtin_bswap32(x) < __builtin_bswap32(y) ? -1 : 1;
    }
    int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace kalverin
