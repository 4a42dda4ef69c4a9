#pragma once
// UTF-8 text helpers used across the program. Text in memory is UTF-8; where
// lengths are counted in characters, they are Unicode code points.

#include <string>
#include <string_view>
#include <vector>

namespace kalverin {

inline constexpr const char* CRLF = "\r\n";

// Number of code points in a UTF-8 text (an invalid byte counts as one).
size_t Utf8Length(std::string_view text);
// The first `count` code points of `text`.
std::string Utf8Left(std::string_view text, size_t count);
// The last `count` code points of `text`.
std::string Utf8Right(std::string_view text, size_t count);
// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Byte offset of the first byte that starts no well-formed UTF-8 sequence,
// or npos when the whole text is well-formed.
size_t InvalidUtf8Offset(std::string_view text);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the code points of a UTF-8 text (an invalid byte becomes U+FFFD).
std::u32string Utf8ToCodePoints(std::string_view text);

// Removes leading and trailing blanks and control characters (code <= 32).
std::string Trim(std::string_view text);
// The same without a copy: the part of `text` that Trim keeps.
std::string_view TrimView(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// ASCII-only case folding; other bytes are left as they are.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool EndsWithText(std::string_view text, std::string_view suffix);
// Position of `needle` in `text` ignoring ASCII case, or npos.
size_t FindText(std::string_view text, std::string_view needle, size_t from = 0);

// Joins lines with CR LF between them.
std::string JoinCRLF(const std::vector<std::string>& lines);
// Splits on LF, CR LF or CR; a final line end does not add an empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Splits on one separator character, keeping empty parts.
std::vector<std::string> Split(std::string_view text, char separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Lenient integer reading: optional sign, decimal digits or a "0x" hexadecimal
// form, surrounding blanks allowed. Returns false when the text is not a number.
bool TryParseInt64(std::string_view text, long long& value);
// Lenient boolean of name=value lists: "true" (any case), "-1" and any other
// non-zero integer are true; everything else is false.
bool LenientBool(std::string_view text);

}  // namespace kalverin
