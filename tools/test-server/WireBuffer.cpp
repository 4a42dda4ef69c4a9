/*
 * Converts text between UTF-8 and UTF-16LE and writes the B_VARCHAR and US_VARCHAR forms into a
 * TWireBuffer. AppendUtf16 does the encoding and returns the count of UTF-16 code units. BVarChar
 * and UsVarChar reserve a zero length slot, append the text, then patch that count into the slot.
 * Utf16ToUtf8 goes the other way, for text read from received messages.
 */
#include "WireBuffer.h"

namespace kalverin::tds {

// ASCII bytes take a short path. A bad lead byte, a sequence cut off by the end of the text, or a
// non-continuation byte inside a sequence gives U+FFFD and consumes only one byte, so the next
// byte is read again as a lead byte.
size_t AppendUtf16(std::string& out, std::string_view s) {
    size_t units = 0;
    const size_t n = s.size();
    out.reserve(out.size() + n * 2);
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            out.push_back('\0');
            ++units;
            ++i;
            continue;
        }
        // The length comes from the lead byte: 0xC0-0xDF gives 2, 0xE0-0xEF gives 3, 0xF0 and
        // above gives 4. A lone continuation byte (0x80-0xBF) gives 1, which means U+FFFD.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > n) {
            cp = 0xFFFD;
            len = 1;
        } else {
            cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < len; ++k) {
                const unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    len = 1;
                    break;
                }
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        i += len;
        auto put = [&](char16_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
            ++units;
        };
        // Code points above the BMP become a surrogate pair counted as two units. For U+1F600:
        // 0x1F600 - 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
        // 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return units;
}

std::string Utf16ToUtf8(std::string_view b) {
    std::string out;
    out.reserve(b.size() / 2);
    // A trailing odd byte is dropped. A high surrogate is joined only when the next unit is a low
    // surrogate; otherwise each unit is encoded on its own.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            const char32_t lo = static_cast<unsigned char>(b[i + 2]) | (static_cast<unsigned char>(b[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// The prefix counts UTF-16 units, not bytes. Past 255 units the prefix is clamped to 255 and the
// text is cut to 510 bytes, so the prefix still matches what follows it.
void TWireBuffer::BVarChar(std::string_view utf8) {
    const size_t at = data.size();
    U8(0);
    const size_t units = AppendUtf16(data, utf8);
    data[at] = static_cast<char>(units > 255 ? 255 : units);
    if (units > 255) data.resize(at + 1 + 510);
}

// Same as BVarChar with a two-byte prefix: past 65535 units it is clamped and the text is cut to
// 131070 bytes.
void TWireBuffer::UsVarChar(std::string_view utf8) {
    const size_t at = data.size();
    U16(0);
    const size_t units = AppendUtf16(data, utf8);
    PatchU16(at, static_cast<uint16_t>(units > 65535 ? 65535 : units));
    if (units > 65535) data.resize(at + 2 + 131070);
}

}  // namespace kalverin::tds
