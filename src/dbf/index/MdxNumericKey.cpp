// MDX numeric keys: a number as an exponent byte, a sign and decimals
// byte and ten bytes of BCD digits, built from its decimal text, read
// back as text and compared as numbers.

#include <algorithm>
#include <string>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/index/IndexKey.h"

namespace kalverin {

namespace {

// Byte 0 of a key is this bias plus the exponent. MakeMdxNumericKey turns exponents below -52 into
// the empty key and rejects exponents above 203, so the byte stays within 0..255.
constexpr int kMdxNumericBias = 52;    // byte 0 of an MDX numeric key for exponent 0
// Twenty digits fill bytes 2 to 11 of a key, two digits per byte, high nibble first.
constexpr int kMdxNumericDigits = 20;  // ten BCD bytes

// A decimal number as sign, significant digits (no leading or trailing
// zeros) and exponent: value = 0.<digits> x 10^exponent. Zero has no digits.
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// Accepts an optional sign, digits with at most one '.' or ',' point, and an optional e/E exponent
// within ±1000. Any other trailing text fails. For example "-012.50" gives digits "01250" with the
// point at 3, so the exponent is 3. Stripping one leading zero leaves exponent 2 and digits
// "1250", and stripping trailing zeros leaves "125". That is -0.125 x 10^2.
bool ParseDecimal(std::string_view raw, TDecimal& out) {
    std::string text = Trim(raw);
    out = {};
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.Negative = text[i++] == '-';
    std::string digits;
    int pointPos = -1;
    bool any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            any = true;
        } else if ((c == '.' || c == ',') && pointPos < 0) {
            pointPos = static_cast<int>(digits.size());
        } else {
            break;
        }
    }
    if (!any) return false;
    // Without a point, every digit lies before it, so the exponent equals the digit count: "42" is
    // 0.42 x 10^2.
    int exponent = pointPos < 0 ? static_cast<int>(digits.size()) : pointPos;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        long long e = 0;
        if (!TryParseInt64(text.substr(i + 1), e) || e > 1000 || e < -1000) return false;
        exponent += static_cast<int>(e);
        i = text.size();
    }
    // Anything left unread, such as a second point or a letter, makes the text invalid.
    if (i != text.size()) return false;
    size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0') ++lead;
    exponent -= static_cast<int>(lead);
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // More than twenty digits round half up on the twenty-first. When all twenty are nines, the
    // carry leaves "1" followed by zeros and raises the exponent by one, so 0.99…9 becomes 0.1 x
    // 10^1.
    if (digits.size() > static_cast<size_t>(kMdxNumericDigits)) {
        bool roundUp = digits[kMdxNumericDigits] >= '5';
        digits.resize(kMdxNumericDigits);
        if (roundUp) {
            int k = kMdxNumericDigits - 1;
            while (k >= 0 && digits[k] == '9') digits[k--] = '0';
            if (k < 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++exponent;
            } else {
                ++digits[k];
            }
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
    // Zero, including "-0", is made positive with exponent 0 so that it compares equal to every
    // other zero.
    if (digits.empty()) {
        out.Negative = false;
        out.Exponent = 0;
    }
    out.Digits = digits;
    out.Exponent = digits.empty() ? 0 : exponent;
    return true;
}

// Reads the sign from bit 7 of byte 1 and the exponent from byte 0. It unpacks the nibbles of
// bytes 2..11, forcing nibbles above 9 into digits with % 10. It then normalises the result the
// way ParseDecimal does, so decoded keys compare like parsed text. A key shorter than 2 bytes
// reads as zero.
TDecimal DecodeMdxNumeric(std::string_view key) {
    TDecimal d;
    if (key.size() < 2) return d;
    d.Negative = (static_cast<uint8_t>(key[1]) & 0x80) != 0;
    d.Exponent = static_cast<uint8_t>(key[0]) - kMdxNumericBias;
    for (size_t i = 2; i < key.size() && i < 12; ++i) {
        uint8_t b = static_cast<uint8_t>(key[i]);
        d.Digits.push_back(static_cast<char>('0' + ((b >> 4) % 10)));
        d.Digits.push_back(static_cast<char>('0' + ((b & 0x0F) % 10)));
    }
    size_t lead = 0;
    while (lead < d.Digits.size() && d.Digits[lead] == '0') ++lead;
    d.Exponent -= static_cast<int>(lead);
    d.Digits.erase(0, lead);
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    if (d.Digits.empty()) {
        d.Negative = false;
        d.Exponent = 0;
    }
    return d;
}

// Both values are normalised with a nonzero first digit, so a larger exponent always means a
// larger magnitude. With equal exponents and no trailing zeros, a plain string comparison orders
// the digits: "12" < "125". The order is reversed for negatives.
int CompareDecimals(const TDecimal& a, const TDecimal& b) {
    int signA = a.Digits.empty() ? 0 : (a.Negative ? -1 : 1);
    int signB = b.Digits.empty() ? 0 : (b.Negative ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    int magnitude;
    if (a.Exponent != b.Exponent) magnitude = a.Exponent < b.Exponent ? -1 : 1;
    else magnitude = a.Digits.compare(b.Digits) < 0 ? -1 : (a.Digits == b.Digits ? 0 : 1);
    return signA < 0 ? -magnitude : magnitude;
}

// No digits with exponent byte at the bias: it decodes as zero.
std::string EmptyMdxNumericKey() {
    std::string key(12, '\0');
    key[0] = static_cast<char>(kMdxNumericBias);
    key[1] = 1;
    return key;
}

}  // namespace

// Example: "12.5" parses to digits "125" and exponent 2. Byte 0 is 54. There is 3 - 2 = 1 decimal,
// so byte 1 is 4 | 1 = 5. The BCD bytes are 0x12 0x50.
std::string MakeMdxNumericKey(std::string_view text) {
    if (Trim(text).empty()) return EmptyMdxNumericKey();
    TDecimal d;
    if (!ParseDecimal(text, d)) throw EKalverinError(FormatMessage("Wrong numeric key value %s", {std::string(text)}));
    if (d.Digits.empty() || d.Exponent < -kMdxNumericBias) return EmptyMdxNumericKey();
    if (d.Exponent > 255 - kMdxNumericBias)
        throw EKalverinError(FormatMessage("Wrong numeric key value %s", {std::string(text)}));
    std::string key(12, '\0');
    key[0] = static_cast<char>(kMdxNumericBias + d.Exponent);
    int decimals = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
    // Bit 7 holds the sign, bits 2..6 hold the decimal count capped at 31, and bit 0 is always
    // set.
    key[1] = static_cast<char>((d.Negative ? 0x80 : 0) | ((std::min(decimals, 31) * 4) & 0x7C) | 1);
    for (size_t i = 0; i < d.Digits.size(); ++i) {
        uint8_t nibble = static_cast<uint8_t>(d.Digits[i] - '0');
        key[2 + i / 2] = static_cast<char>(static_cast<uint8_t>(key[2 + i / 2]) | (i % 2 == 0 ? nibble << 4 : nibble));
    }
    return key;
}

// If the exponent is 0 or below, the text is "0." with zeros and then the digits: "5" with -2
// gives "0.005". If the exponent is at least the digit count, zeros are padded on: "12" with 4
// gives "1200". Otherwise the point splits the digits: "125" with 2 gives "12.5".
std::string MdxNumericKeyText(std::string_view key) {
    TDecimal d = DecodeMdxNumeric(key);
    if (d.Digits.empty()) return "0";
    std::string text;
    if (d.Exponent <= 0) {
        text = "0." + std::string(static_cast<size_t>(-d.Exponent), '0') + d.Digits;
    } else if (static_cast<size_t>(d.Exponent) >= d.Digits.size()) {
        text = d.Digits + std::string(d.Exponent - d.Digits.size(), '0');
    } else {
        text = d.Digits.substr(0, d.Exponent) + "." + d.Digits.substr(d.Exponent);
    }
    return d.Negative ? "-" + text : text;
}

// Compares by value, not by byte, since byte 1 carries the sign and decimals, which would misorder
// a raw byte comparison.
int CompareMdxNumericKeys(std::string_view a, std::string_view b) {
    return CompareDecimals(DecodeMdxNumeric(a), DecodeMdxNumeric(b));
}

}  // namespace kalverin
