#pragma once
// The encodings of the text files a conversion writes (the bad file, the SQL
// file), chosen by the encoding's name as a session stores it: the bytes that
// open the file and the form every text is written in. Stateless and
// thread-safe.

#include <string>
#include <string_view>

namespace kalverin {

// The bad file's encoding.
inline constexpr const char* EncodingUtf8Bom = "UTF-8 + BOM";

struct TFileEncoding {
    enum TForm { Utf8, Utf16LE, Utf16BE };
    TForm Form = Utf8;
    std::string ByteOrderMark;  // written once at the start of the file

    // "UTF-8 + BOM": UTF-8 after EF BB BF; "Unicode": UTF-16 little-endian after FF FE; "Unicode Big
    // Endian": UTF-16 big-endian after FE FF; "ANSI" (the system code page, UTF-8 here), the empty
    // name and any other name holding "UTF-8": UTF-8 without a mark; any other name: UTF-16
    // little-endian without a mark.
    static TFileEncoding ByName(const std::string& name);
    // `utf8` in this encoding (without the mark).
    std::string Encode(std::string_view utf8) const;
};

}  // namespace kalverin
