/*
 * Maps a stored encoding name to its form and byte-order mark. Encode re-encodes UTF-8 text as
 * UTF-16 in either byte order, one code point at a time.
 */
#include "engine/FileEncoding.h"

#include "base/TextUtil.h"

namespace kalverin {

TFileEncoding TFileEncoding::ByName(const std::string& name) {
    if (name == EncodingUtf8Bom) return {Utf8, "\xEF\xBB\xBF"};
    if (name == "Unicode") return {Utf16LE, "\xFF\xFE"};
    if (name == "Unicode Big Endian") return {Utf16BE, "\xFE\xFF"};
    // A file nothing on this system reads is no useful default: an unset encoding is UTF-8.
    if (name == "ANSI" || name.empty() || name.find("UTF-8") != std::string::npos) return {Utf8, ""};
    return {Utf16LE, ""};
}

std::string TFileEncoding::Encode(std::string_view utf8) const {
    if (Form == Utf8) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&](unsigned u) {
        // Each 16-bit unit is split into its high and low byte; only their order differs between
        // the two UTF-16 forms.
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        if (Form == Utf16LE) {
            out += low;
            out += high;
        } else {
            out += high;
            out += low;
        }
    };
    for (char32_t cp : Utf8ToCodePoints(utf8)) {
        // Code points above the 16-bit range become a surrogate pair: U+1F600 gives v = 0xF600, so
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            const unsigned v = static_cast<unsigned>(cp) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<unsigned>(cp));
        }
    }
    return out;
}

}  // namespace kalverin
