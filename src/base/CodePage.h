#pragma once
// Conversion between UTF-8 and a single-byte Windows or DOS code page (1252,
// 1251, 437, 850, ...). Tables are built once per code page through iconv and
// shared read-only afterwards, so conversions are fast and thread-safe.
// A character the code page cannot hold becomes "?".

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kalverin {

class TCodePage {
public:
    // The shared converter of code page `number`; fails with an error naming
    // the code page when the system cannot convert it.
    static std::shared_ptr<const TCodePage> Get(int number);

    int Number() const { return number_; }
    // Bytes in this code page to UTF-8.
    std::string ToUtf8(std::string_view bytes) const;
    // The same into `out`, which keeps its room.
    void ToUtf8(std::string_view bytes, std::string& out) const;
    // UTF-8 to bytes in this code page.
    std::string FromUtf8(std::string_view text) const;
    // The same, adding to `replaced` the characters that became "?".
    std::string FromUtf8(std::string_view text, size_t& replaced) const;
    // One code point to its byte, or '?' when it has none.
    char Encode(char32_t cp) const;

    explicit TCodePage(int number);

private:
    int number_;
    std::array<std::string, 256> toUtf8_;
    std::unordered_map<char32_t, char> fromUnicode_;
    bool asciiIdentity_ = true;
};

// Reads text that should be UTF-8; bytes that are not valid UTF-8 are taken as
// Windows-1252 instead (settings and session files written by older tools).
std::string DecodeUtf8OrCp1252(std::string_view bytes);

}  // namespace kalverin
