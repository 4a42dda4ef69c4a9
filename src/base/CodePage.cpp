/*
 * Builds a converter per code page by asking iconv to decode each of the 256 byte values once,
 * storing a byte-to-UTF-8 table and a code-point-to-byte map. Get caches one instance per number
 * under a mutex, so the tables are built once and then shared. ToUtf8 and FromUtf8 use the tables,
 * skipping them entirely for pure ASCII text when the page's low half is ASCII. DecodeUtf8OrCp1252
 * keeps valid UTF-8 and reads any other byte through the cached 1252 page.
 */
#include "base/CodePage.h"

#include <iconv.h>

#include <map>
#include <mutex>

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {

// Known numbers map to iconv names; any other becomes "CP" plus the number, which iconv_open may
// reject.
std::string IconvName(int number) {
    switch (number) {
        case 65001: return "UTF-8";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        case 28592: return "ISO-8859-2";
        case 28595: return "ISO-8859-5";
        case 28597: return "ISO-8859-7";
        case 28605: return "ISO-8859-15";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 10000: return "MACINTOSH";
        default: break;
    }
    if (number >= 1250 && number <= 1258) return "CP" + std::to_string(number);
    return "CP" + std::to_string(number);
}

// Decodes one byte with iconv; empty when the byte has no character.
std::string DecodeByte(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = out;
    size_t outLeft = sizeof(out);
    // Resets the converter's shift state so each byte is decoded on its own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A byte iconv rejects gives an empty string, which the constructor turns into "?".
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
    return std::string(out, sizeof(out) - outLeft);
}

}  // namespace

TCodePage::TCodePage(int number) : number_(number) {
    const std::string name = IconvName(number);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw EKalverinError("Code page " + std::to_string(number) + " is not supported");
    }
    for (int b = 0; b < 256; ++b) {
        std::string utf8 = DecodeByte(cd, static_cast<unsigned char>(b));
        // Byte 0 is exempt so it always maps to a NUL character.
        if (utf8.empty() && b != 0) {
            toUtf8_[b] = "?";
            continue;
        }
        if (b == 0) utf8 = std::string(1, '\0');
        const std::u32string cps = Utf8ToCodePoints(utf8);
        // Only bytes decoding to one code point can be encoded back; emplace keeps the first,
        // lowest byte when two decode to the same code point.
        if (cps.size() == 1) {
            fromUnicode_.emplace(cps[0], static_cast<char>(b));
            // One low byte not decoding to itself turns the ASCII shortcut off for every
            // conversion.
            if (b < 128 && cps[0] != static_cast<char32_t>(b)) asciiIdentity_ = false;
        }
        toUtf8_[b] = utf8;
    }
    iconv_close(cd);
}

std::shared_ptr<const TCodePage> TCodePage::Get(int number) {
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const TCodePage>> pages;
    std::lock_guard lock(mutex);
    auto& slot = pages[number];
    // If the constructor throws, the slot stays null and the next call tries again.
    if (!slot) slot = std::make_shared<const TCodePage>(number);
    return slot;
}

std::string TCodePage::ToUtf8(std::string_view bytes) const {
    if (asciiIdentity_) {
        // Most texts are plain ASCII, which needs no table: one copy.
        size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 128) ++ascii;
        // Pure ASCII is returned as a copy with no lookup.
        if (ascii == bytes.size()) return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 128 && asciiIdentity_) out += static_cast<char>(b);
        else out += toUtf8_[b];
    }
    return out;
}

char TCodePage::Encode(char32_t cp) const {
    if (cp < 128 && asciiIdentity_) return static_cast<char>(cp);
    const auto it = fromUnicode_.find(cp);
    // Code points without a byte become '?'.
    return it == fromUnicode_.end() ? '?' : it->second;
}

std::string TCodePage::FromUtf8(std::string_view text) const {
    size_t replaced = 0;
    return FromUtf8(text, replaced);
}

std::string TCodePage::FromUtf8(std::string_view text, size_t& replaced) const {
    if (asciiIdentity_) {
        bool plainAscii = true;
        for (unsigned char c : text) {
            if (c >= 128) {
                plainAscii = false;
                break;
            }
        }
        if (plainAscii) return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : Utf8ToCodePoints(text)) {
        const char c = Encode(cp);
        // A literal '?' in the input is not counted; only characters that had no byte are.
        if (c == '?' && cp != U'?') ++replaced;
        out += c;
    }
    return out;
}

std::string DecodeUtf8OrCp1252(std::string_view bytes) {
    // Whole valid UTF-8 comes back unchanged.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    // Built on first use and shared across calls.
    static const auto cp1252 = TCodePage::Get(1252);
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // Keep valid UTF-8 runs; take each invalid byte as Windows-1252.
        size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.substr(i, j - i));
        if (j >= bytes.size()) break;
        size_t len = 0;
        // Tries 2 to 4 byte windows at j and keeps the first that is valid UTF-8; a lead byte at
        // the very end has no window and falls to 1252.
        for (size_t l = 2; l <= 4 && j + l <= bytes.size(); ++l) {
            if (IsValidUtf8(bytes.substr(j, l))) {
                len = l;
                break;
            }
        }
        if (len) {
            out.append(bytes.substr(j, len));
            i = j + len;
        } else {
            out += cp1252->ToUtf8(bytes.substr(j, 1));
            i = j + 1;
        }
    }
    return out;
}

}  // namespace kalverin
