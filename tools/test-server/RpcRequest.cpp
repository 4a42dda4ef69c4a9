/*
 * Decodes the body of a TDS RPC request into a procedure name and a list of parameters. The
 * procedure is given either by a numeric id, looked up in kProcNames, or by a UTF-16 name. Each
 * parameter carries its name, status, type byte and value. ReadValue dispatches on the type byte:
 * it records the SQL Server type the client sent in sentType and turns the bytes into the store's
 * form. Integers and floats become numbers, money and decimal become exact decimal text through
 * DecimalStoreValue, dates, times and GUIDs become text, character data becomes UTF-8, and binary
 * data stays as bytes. DeclaredParams reads the parameter declaration text of sp_executesql, and
 * CivilFromDays turns a day count into a calendar date.
 */
#include "RpcRequest.h"

#include "SqlConvert.h"
#include "SqlError.h"
#include "SqlText.h"
#include "ValueEncoder.h"
#include "WireBuffer.h"
#include "base/CodePage.h"
#include "base/TextUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalverin::tds {

namespace {

// Indexed by the procedure id sent in place of a name. Slot 0 is empty, so id 0 and ids past the
// end read as "procedure #N".
const char* const kProcNames[] = {nullptr,
                                  "sp_cursor",
                                  "sp_cursoropen",
                                  "sp_cursorprepare",
                                  "sp_cursorexecute",
                                  "sp_cursorprepexec",
                                  "sp_cursorunprepare",
                                  "sp_cursorfetch",
                                  "sp_cursoroption",
                                  "sp_cursorclose",
                                  "sp_executesql",
                                  "sp_prepare",
                                  "sp_execute",
                                  "sp_prepexec",
                                  "sp_prepexecrpc",
                                  "sp_unprepare"};

// Bytes arrive least significant first, so the loop folds them from the last byte down: "\x01\x02"
// gives 0x0201, which is 513. At most 8 bytes fit.
long long LittleEndian(std::string_view b) {
    unsigned long long v = 0;
    for (size_t k = b.size(); k-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[k]);
    return static_cast<long long>(v);
}

// Moves the value's top byte into bit 63 and shifts back arithmetically. For example, 2 bytes of
// 0xFFFF shift by 48 and come back as -1, while 0x7FFF stays 32767.
long long SignExtend(long long v, size_t bytes) {
    if (bytes >= 8) return v;
    const int shift = 64 - static_cast<int>(bytes) * 8;
    return static_cast<long long>(static_cast<unsigned long long>(v) << shift) >> shift;
}

// An exact decimal text of an integer scaled by 10^scale.
std::string DecimalText(unsigned __int128 v, int scale, bool negative) {
    // Digits come out least significant first. The do-while makes a zero value produce "0" rather
    // than an empty string.
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v > 0);
    while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    return (negative ? "-" : "") + digits;
}

std::string DateText(long long daysSince0001) {
    int y, m, d;
    CivilFromDays(daysSince0001, y, m, d);
    char buf[16];
    // Takes a day count from 0001-01-01 and gives it as yyyy-mm-dd.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Date and time values are kept as text in the store; trailing zeros of the
// seconds' fraction are left out so that equal times compare equal whatever
// precision the client sent ("13:45:30.1230000" is "13:45:30.123").
std::string TrimFraction(std::string text) {
    // Only the digit run right after the point is trimmed. Anything after it, such as a " +01:00"
    // offset, stays. A fraction made only of zeros loses its point too: "12:00:00.000" becomes
    // "12:00:00".
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return text;
    size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    size_t keep = end;
    while (keep > dot + 1 && text[keep - 1] == '0') --keep;
    if (keep == dot + 1) keep = dot;
    return text.erase(keep, end - keep);
}

// "hh:mm:ss" and `scale` fractional digits of a count of 10^-scale seconds.
std::string TimeText(unsigned long long units, int scale) {
    unsigned long long pow = 1;
    for (int k = 0; k < scale; ++k) pow *= 10;
    // For example, units 452961230000 at scale 7 gives 45296 seconds, so "12:34:56" followed by
    // ".1230000". The fraction is left-padded, so units % pow = 5 at scale 3 gives ".005".
    const unsigned long long secs = units / pow;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu", secs / 3600, secs / 60 % 60, secs % 60);
    std::string out = buf;
    if (scale > 0) {
        std::string digits = std::to_string(units % pow);
        out += '.' + std::string(static_cast<size_t>(scale) - digits.size(), '0') + digits;
    }
    return out;
}

std::string GuidText(std::string_view b) {
    // The first three groups of a GUID are sent little-endian and the last eight bytes as they
    // are. The string is the 16 bytes in upper-case hex, with dashes before output bytes 4, 6, 8
    // and 10.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    char hex[3];
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
        std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(b[static_cast<size_t>(order[k])]));
        out += hex;
    }
    return out;
}

std::string LegacyDateTimeText(long long days, long long ticks, bool small) {
    // Both legacy types count days from 1900-01-01; base moves that count onto DateText's scale,
    // which starts at 0001-01-01.
    const long long base = DaysFromCivil(1900, 1, 1) - DaysFromCivil(1, 1, 1);
    std::string out = DateText(base + days) + " ";
    char buf[32];
    if (small) {
        // For smalldatetime, ticks are minutes since midnight, so the seconds are always zero.
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:00.000", ticks / 60, ticks % 60);
    } else {
        // datetime ticks are 1/300 s. Ticks 1, 2 and 3 give 3, 7 and 10 ms, matching SQL Server's
        // .003/.007/.010 steps.
        const long long ms = (ticks * 10 + 1) / 3;  // 1/300 s to ms, as SQL Server rounds
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
    }
    return TrimFraction(out + buf);
}

TSqlValue Characters(std::string bytes, bool unicode) {
    // Wide data is UTF-16. Any other character data is read as code page 1252, whatever collation
    // bytes came with it.
    if (unicode) return TSqlValue::Str(Utf16ToUtf8(bytes));
    static const auto cp = TCodePage::Get(1252);
    return TSqlValue::Str(cp->ToUtf8(bytes));
}

// A PLP stream: total length, then chunks until a zero-length one.
bool ReadPlp(TWireReader& in, std::string& bytes) {
    // An all-ones total length marks null. Any other total is not used; the chunks are simply
    // joined until the zero-length terminator.
    const uint64_t total = in.U64();
    if (total == 0xFFFFFFFFFFFFFFFFULL) return false;
    while (true) {
        const uint32_t chunk = in.U32();
        if (chunk == 0) break;
        bytes.append(in.Take(chunk));
    }
    return true;
}

// Sets `sent` to the SQL Server type of a wire type and its length byte.
void SetSentType(TSqlType& sent, ESqlType id, int length = 0, int precision = 0, int scale = 0) {
    // Every field is set, so nothing is left over from the type of an earlier parameter.
    sent.id = id;
    sent.length = length;
    sent.precision = precision;
    sent.scale = scale;
}

ESqlType IntegerType(int bytes) {
    // Any size other than 1, 2 or 4 is recorded as bigint.
    return bytes == 1   ? ESqlType::TinyInt
           : bytes == 2 ? ESqlType::SmallInt
           : bytes == 4 ? ESqlType::Int
                        : ESqlType::BigInt;
}

TSqlValue ReadValue(TWireReader& in, uint8_t type, TSqlType& sent) {
    switch (type) {
        // Type 0x1F carries no bytes and gives null, leaving sent as it was.
        case 0x1F: return {};
        // The fixed-length types (0x30 to 0x7F here) have no length byte and are never null.
        // Tinyint is one unsigned byte and is not sign-extended.
        case 0x30: SetSentType(sent, ESqlType::TinyInt); return TSqlValue::Int(LittleEndian(in.Take(1)));
        case 0x32: SetSentType(sent, ESqlType::Bit); return TSqlValue::Int(LittleEndian(in.Take(1)) != 0);
        case 0x34:
            SetSentType(sent, ESqlType::SmallInt);
            return TSqlValue::Int(SignExtend(LittleEndian(in.Take(2)), 2));
        case 0x38: SetSentType(sent, ESqlType::Int); return TSqlValue::Int(SignExtend(LittleEndian(in.Take(4)), 4));
        case 0x7F: SetSentType(sent, ESqlType::BigInt); return TSqlValue::Int(LittleEndian(in.Take(8)));
        case 0x26:
        case 0x68: {
            // Nullable integer and bit types send a maximum size, then the actual length; a length
            // of 0 is null.
            const uint8_t size = in.U8();
            SetSentType(sent, type == 0x68 ? ESqlType::Bit : IntegerType(size));
            const uint8_t len = in.U8();
            if (len == 0) return {};
            if (len != 1 && len != 2 && len != 4 && len != 8) throw std::runtime_error("bad integer length");
            const long long v = LittleEndian(in.Take(len));
            if (type == 0x68) return TSqlValue::Int(v != 0);
            return TSqlValue::Int(len == 1 ? v : SignExtend(v, len));
        }
        case 0x3B:
        case 0x3E:
        case 0x6D: {
            // 0x3B is real (4 bytes), 0x3E is float (8 bytes), and 0x6D is the nullable form with
            // its own size and length bytes. A real is widened to double.
            const uint8_t size = type == 0x3B ? 4 : type == 0x3E ? 8 : in.U8();
            SetSentType(sent, size == 4 ? ESqlType::Real : ESqlType::Float);
            const uint8_t len = type == 0x6D ? in.U8() : size;
            if (len == 0) return {};
            const std::string_view b = in.Take(len);
            if (len == 8) {
                double d;
                std::memcpy(&d, b.data(), 8);
                return TSqlValue::Float(d);
            }
            if (len != 4) throw std::runtime_error("bad float length");
            float f;
            std::memcpy(&f, b.data(), 4);
            return TSqlValue::Float(f);
        }
        case 0x3C:
        case 0x7A:
        case 0x6E: {
            const uint8_t size = type == 0x3C ? 8 : type == 0x7A ? 4 : in.U8();
            SetSentType(sent, size == 4 ? ESqlType::SmallMoney : ESqlType::Money);
            const uint8_t len = type == 0x6E ? in.U8() : size;
            if (len == 0) return {};
            long long v;
            if (len == 8) {
                // 8-byte money arrives as its high 32 bits followed by its low 32 bits. Its value
                // is in ten-thousandths, so 12345 becomes "1.2345".
                const unsigned long long hi = static_cast<uint32_t>(in.U32());
                const unsigned long long lo = static_cast<uint32_t>(in.U32());
                v = static_cast<long long>((hi << 32) | lo);
            } else if (len == 4) {
                v = static_cast<int32_t>(in.U32());
            } else {
                throw std::runtime_error("bad money length");
            }
            const bool negative = v < 0;
            // The negation is done in __int128, so the most negative 64-bit value still has a
            // magnitude that fits.
            const unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(v))
                                                         : static_cast<unsigned __int128>(v);
            return DecimalStoreValue(DecimalText(magnitude, 4, negative));
        }
        case 0x3D:
        case 0x3A:
        case 0x6F: {
            const uint8_t size = type == 0x3D ? 8 : type == 0x3A ? 4 : in.U8();
            SetSentType(sent, size == 4 ? ESqlType::SmallDateTime : ESqlType::DateTime);
            const uint8_t len = type == 0x6F ? in.U8() : size;
            if (len == 0) return {};
            if (len == 8) {
                // datetime is a signed day count plus 1/300 s ticks; smalldatetime uses unsigned
                // 16-bit days and minutes.
                const long long days = static_cast<int32_t>(in.U32());
                const long long ticks = in.U32();
                return TSqlValue::Str(LegacyDateTimeText(days, ticks, false));
            }
            if (len != 4) throw std::runtime_error("bad datetime length");
            const long long days = in.U16();
            const long long minutes = in.U16();
            return TSqlValue::Str(LegacyDateTimeText(days, minutes, true));
        }
        case 0x6A:
        case 0x6C:
        case 0x37:
        case 0x3F: {
            // The first byte is the maximum length and is skipped. 0x6C and 0x3F are numeric, 0x6A
            // and 0x37 are decimal.
            in.U8();
            const int precision = in.U8();
            const int scale = in.U8();
            SetSentType(sent, type == 0x6C || type == 0x3F ? ESqlType::Numeric : ESqlType::Decimal, 0, precision,
                        scale);
            const uint8_t len = in.U8();
            if (len == 0) return {};
            // The length includes this sign byte, where 1 means positive. The remaining up to 16
            // bytes are the unsigned magnitude, least significant first. A negative zero is
            // written without a sign.
            const bool positive = in.U8() == 1;
            if (len > 17) throw std::runtime_error("bad decimal length");
            unsigned __int128 v = 0;
            const std::string_view b = in.Take(len - 1u);
            for (size_t k = b.size(); k-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[k]);
            return DecimalStoreValue(DecimalText(v, scale, !positive && v != 0));
        }
        case 0x24: {
            SetSentType(sent, ESqlType::UniqueIdentifier);
            // The maximum-length byte is skipped; a length of 0 is null, and any other length
            // except 16 is rejected.
            in.U8();
            const uint8_t len = in.U8();
            if (len == 0) return {};
            if (len != 16) throw std::runtime_error("bad uniqueidentifier length");
            return TSqlValue::Str(GuidText(in.Take(16)));
        }
        case 0x28: {
            SetSentType(sent, ESqlType::Date);
            const uint8_t len = in.U8();
            if (len == 0) return {};
            // A 3-byte count of days from 0001-01-01.
            return TSqlValue::Str(DateText(LittleEndian(in.Take(3))));
        }
        case 0x29:
        case 0x2A:
        case 0x2B: {
            // A scale above 7 is recorded as 7, but a non-null value with that scale is then
            // rejected.
            const int scale = in.U8();
            SetSentType(sent,
                        type == 0x29   ? ESqlType::Time
                        : type == 0x2A ? ESqlType::DateTime2
                                       : ESqlType::DateTimeOffset,
                        0, 0, scale > 7 ? 7 : scale);
            const uint8_t len = in.U8();
            if (len == 0) return {};
            if (scale > 7) throw std::runtime_error("bad time scale");
            // The time occupies 3, 4 or 5 bytes depending on scale and counts units of 10^-scale
            // seconds. For datetime2 and datetimeoffset, a 3-byte day count follows.
            const size_t timeLen = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
            unsigned long long units = static_cast<unsigned long long>(LittleEndian(in.Take(timeLen)));
            if (type == 0x29) return TSqlValue::Str(TrimFraction(TimeText(units, scale)));
            long long days = LittleEndian(in.Take(3));
            int offset = 0;
            if (type == 0x2B) {
                // Sent in UTC with the offset beside it: back to local time.
                offset = static_cast<int16_t>(in.U16());
                unsigned long long pow = 1;
                for (int k = 0; k < scale; ++k) pow *= 10;
                const long long dayUnits = 86400LL * static_cast<long long>(pow);
                // The offset is a signed count of minutes. For example, at scale 0 with offset
                // +60, UTC 23:30 is 84600 + 3600 = 88200 units. That passes the day's 86400, so
                // the result is 00:30 on the next day.
                long long local = static_cast<long long>(units) + offset * 60LL * static_cast<long long>(pow);
                while (local < 0) local += dayUnits, --days;
                while (local >= dayUnits) local -= dayUnits, ++days;
                units = static_cast<unsigned long long>(local);
            }
            std::string text = DateText(days) + " " + TimeText(units, scale);
            if (type == 0x2B) {
                char buf[16];
                const int a = offset < 0 ? -offset : offset;
                std::snprintf(buf, sizeof buf, " %c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
                text += buf;
            }
            return TSqlValue::Str(TrimFraction(text));
        }
        case 0xA7:
        case 0xAF:
        case 0xE7:
        case 0xEF:
        case 0xA5:
        case 0xAD: {
            // A maximum of 0xFFFF marks a max type, whose value is sent as a PLP stream. For wide
            // types the byte length is halved to characters, and a length of 0 is recorded as 1.
            const uint16_t max = in.U16();
            const bool binary = type == 0xA5 || type == 0xAD;
            const bool wide = type == 0xE7 || type == 0xEF;
            const ESqlType ids[] = {ESqlType::VarChar, ESqlType::Char,      ESqlType::NVarChar,
                                    ESqlType::NChar,   ESqlType::VarBinary, ESqlType::Binary};
            const int which = type == 0xA7   ? 0
                              : type == 0xAF ? 1
                              : type == 0xE7 ? 2
                              : type == 0xEF ? 3
                              : type == 0xA5 ? 4
                                             : 5;
            const int length = max == 0xFFFF ? -1 : wide ? max / 2 : max;
            SetSentType(sent, ids[which], length == 0 ? 1 : length);
            // Character types carry 5 collation bytes, which are skipped.
            if (!binary) in.Skip(5);
            std::string bytes;
            if (max == 0xFFFF) {
                if (!ReadPlp(in, bytes)) return {};
            } else {
                const uint16_t len = in.U16();
                if (len == 0xFFFF) return {};
                bytes = std::string(in.Take(len));
            }
            if (binary) return TSqlValue::Bin(std::move(bytes));
            return Characters(std::move(bytes), type == 0xE7 || type == 0xEF);
        }
        case 0x23:
        case 0x63:
        case 0x22: {
            SetSentType(sent, type == 0x23 ? ESqlType::Text : type == 0x63 ? ESqlType::NText : ESqlType::Image);
            // The 4-byte maximum length is ignored, and text and ntext skip 5 collation bytes. An
            // all-ones value length is null.
            in.U32();
            if (type != 0x22) in.Skip(5);
            const uint32_t len = in.U32();
            if (len == 0xFFFFFFFF) return {};
            std::string bytes(in.Take(len));
            if (type == 0x22) return TSqlValue::Bin(std::move(bytes));
            return Characters(std::move(bytes), type == 0x63);
        }
        case 0xF1: {
            SetSentType(sent, ESqlType::Xml);
            // When schema information is present, three UTF-16 names are skipped: their character
            // counts take one, one and two bytes.
            if (in.U8() != 0) {
                in.Take(in.U8() * 2u);
                in.Take(in.U8() * 2u);
                in.Take(in.U16() * 2u);
            }
            std::string bytes;
            if (!ReadPlp(in, bytes)) return {};
            return Characters(std::move(bytes), true);
        }
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", type);
            // Any other type byte is answered with error 8016, naming the byte in hex.
            throw ESqlServerError(8016,
                                  std::string("The incoming tabular data stream (TDS) remote procedure call (RPC) "
                                              "protocol stream is incorrect. Parameter type ") +
                                      hex + " is not supported by the test server.",
                                  16, 1);
        }
    }
}

}  // namespace

void CivilFromDays(long long days, int& year, int& month, int& day) {
    // This is the era-based civil-from-days method. Adding DaysFromCivil(1, 1, 1) turns a count
    // from 0001-01-01 onto DaysFromCivil's own scale, and the constant moves it onto the
    // March-based scale that the arithmetic below uses. Eras are 400 years of 146097 days each.
    const long long z = days + DaysFromCivil(1, 1, 1) + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // yoe is the year within the era (0..399). Years run from March to February, so the leap day
    // falls at the end of the year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // mp counts months from March. January and February (month <= 2) belong to the next civil
    // year.
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

TRpcRequest ReadRpcRequest(std::string_view message) {
    TWireReader in(message);
    TRpcRequest request;
    const uint16_t nameLen = in.U16();
    // A name length of 0xFFFF means a well-known procedure id follows. Otherwise the value is the
    // name's length in UTF-16 characters.
    if (nameLen == 0xFFFF) {
        const uint16_t id = in.U16();
        request.procedure =
            id < std::size(kProcNames) && kProcNames[id] ? kProcNames[id] : "procedure #" + std::to_string(id);
    } else {
        request.procedure = Utf16ToUtf8(in.Take(nameLen * 2u));
    }
    in.U16();  // option flags (recompile, no metadata)
    // Parameters are read until the message ends or a separator byte begins another call in the
    // same message.
    while (in.Left() > 0) {
        const uint8_t next = static_cast<uint8_t>(in.All()[in.Pos()]);
        // 0x80 / 0xFF / 0xFE separate further calls of the same message.
        if (next == 0x80 || next == 0xFF || next == 0xFE) break;
        TRpcParam p;
        // The name may be empty. Bit 0 of the status byte marks an output parameter.
        p.name = in.BVarChar();
        const uint8_t status = in.U8();
        p.output = (status & 0x01) != 0;
        p.type = in.U8();
        p.value = ReadValue(in, p.type, p.sentType);
        request.params.push_back(std::move(p));
    }
    return request;
}

// The declared names, in declaration order, taken from DeclaredParams.
std::vector<std::string> DeclaredParamNames(const std::string& declaration) {
    std::vector<std::string> names;
    for (const TDeclaredParam& p : DeclaredParams(declaration)) names.push_back(p.name);
    return names;
}

std::vector<TDeclaredParam> DeclaredParams(const std::string& declaration) {
    std::vector<TDeclaredParam> out;
    const TTokens tokens = Tokenize(declaration);
    size_t i = 0;
    // Splits the text at top-level commas: "@a int, @b decimal(10, 2) = 1" gives two items, since
    // the comma inside the brackets does not count.
    while (i < tokens.size()) {
        size_t end = i;
        int depth = 0;
        for (; end < tokens.size(); ++end) {
            if (tokens[end].IsSymbol('(')) ++depth;
            else if (tokens[end].IsSymbol(')')) --depth;
            else if (depth == 0 && tokens[end].IsSymbol(',')) break;
        }
        // Items that do not start with a variable are skipped.
        if (tokens[i].kind == ETokenKind::Variable) {
            TDeclaredParam p;
            p.name = tokens[i].text;
            size_t typeEnd = i + 1;
            // The type runs up to OUTPUT, OUT or '=', so that a default value and the output
            // marker are kept out of it. If the type does not parse, p.type is left as
            // constructed.
            while (typeEnd < end && !tokens[typeEnd].Is("output") && !tokens[typeEnd].Is("out") &&
                   !tokens[typeEnd].IsSymbol('='))
                ++typeEnd;
            TSqlType type;
            if (TSqlType::Parse(JoinTokens(tokens, i + 1, typeEnd), type)) p.type = type;
            out.push_back(std::move(p));
        }
        i = end + 1;
    }
    return out;
}

}  // namespace kalverin::tds
