/*
 * Implements the session file value helpers: reads and writes of one INI key that check length and
 * line breaks and name the key in each error, plus plain string codecs for SQL text, comma lists
 * and list booleans, from which composite values are built. The read functions build on one
 * another: ReadSessionRaw checks the length, ReadSessionText strips quotes, and the integer and
 * bool readers parse that text.
 */
#include "session/SessionValues.h"

#include "base/Error.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {

// Builds the location text used by every error here, naming the key, the section and the file.
std::string Where(const TIniFile& ini, const std::string& section, const std::string& key) {
    return "key \"" + key + "\" of section [" + section + "] in \"" + ini.FileName() + "\"";
}

void CheckLength(const TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
    // Counts UTF-8 characters, not bytes, against the limit.
    if (Utf8Length(value) > TIniFile::MaxValueLength) {
        throw EKalverinError("The value of " + Where(ini, section, key) + " is longer than " +
                             std::to_string(TIniFile::MaxValueLength) + " characters.");
    }
}

}  // namespace

std::string ReadSessionRaw(const TIniFile& ini, const std::string& section, const std::string& key) {
    std::string value = ini.ReadRawString(section, key);
    CheckLength(ini, section, key, value);
    return value;
}

std::string ReadSessionText(const TIniFile& ini, const std::string& section, const std::string& key) {
    std::string value = ReadSessionRaw(ini, section, key);
    // Strips only one pair of enclosing quotes; a lone '"' or an inner quote stays, and the length
    // check has already counted the quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

std::string ReadSessionText(const TIniFile& ini, const std::string& section, const std::string& key,
                            const std::string& fallbackKey) {
    std::string value = ReadSessionText(ini, section, key);
    // A stored "" is empty after stripping, so it falls back too.
    return value.empty() ? ReadSessionText(ini, section, fallbackKey) : value;
}

long long ReadSessionInteger(const TIniFile& ini, const std::string& section, const std::string& key, long long def) {
    long long value = 0;
    // An absent key, or text that does not parse such as "12a", gives def.
    return TryParseInt64(ReadSessionText(ini, section, key), value) ? value : def;
}

bool ReadSessionBool(const TIniFile& ini, const std::string& section, const std::string& key, bool def) {
    long long value = 0;
    return TryParseInt64(ReadSessionText(ini, section, key), value) ? value != 0 : def;
}

void WriteSessionText(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
    // An INI value ends at its line, so a value with a line break could not be read back whole.
    if (value.find_first_of("\r\n") != std::string::npos) {
        throw EKalverinError("Cannot save a line break in the value of " + Where(ini, section, key) + ".");
    }
    CheckLength(ini, section, key, value);
    ini.WriteString(section, key, value);
}

void WriteSessionInteger(TIniFile& ini, const std::string& section, const std::string& key, long long value) {
    ini.WriteString(section, key, std::to_string(value));
}

void WriteSessionBool(TIniFile& ini, const std::string& section, const std::string& key, bool value) {
    ini.WriteString(section, key, value ? "1" : "0");
}

std::string EncodeSqlText(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\r') {
            out += SqlLineBreak;
            // CR LF is one break: "a\r\nb\nc\rd" becomes "a{<br>}b{<br>}c{<br>}d".
            if (i + 1 < sql.size() && sql[i + 1] == '\n') ++i;
        } else if (sql[i] == '\n') {
            out += SqlLineBreak;
        } else {
            out += sql[i];
        }
    }
    return out;
}

std::string DecodeSqlText(const std::string& stored) { return ReplaceAll(stored, SqlLineBreak, CRLF); }

// The round trip turns every break into CR LF, e.g. "a\nb" becomes "a\r\nb".
std::string NormalizeLineBreaks(const std::string& text) { return DecodeSqlText(EncodeSqlText(text)); }

std::string EncodeCommaList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        const std::string& name = names[i];
        // An empty name is quoted so that it survives decoding, which skips unquoted empty
        // entries.
        bool quote = name.empty();
        for (unsigned char c : name) {
            if (c <= ' ' || c == ',' || c == '"') quote = true;
        }
        if (!quote) {
            out += name;
            continue;
        }
        out += '"';
        for (char c : name) {
            // Inner quotes are doubled: x"y is written as "x""y".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> DecodeCommaList(const std::string& text) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == ',')) ++i;
        if (i >= text.size()) break;
        std::string name;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    // Inside quotes, a doubled quote is one quote and a single quote ends the
                    // name; an unclosed quote runs to the end of the text.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        name += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i++];
            }
        } else {
            while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') name += text[i++];
        }
        names.push_back(name);
    }
    return names;
}

std::string ListBoolText(bool value) { return value ? "-1" : "0"; }

bool ParseListBool(const std::string& text) {
    const std::string t = Trim(text);
    // "True" in any case is true; "False" and any text that is no integer give false, not an
    // error.
    if (SameText(t, "true")) return true;
    long long n = 0;
    return TryParseInt64(t, n) && n != 0;
}

void CheckNoSeparator(const std::string& value, const std::string& separators, const std::string& what,
                      const std::string& key) {
    // Only the first separator found is reported.
    const auto at = value.find_first_of(separators);
    if (at == std::string::npos) return;
    throw EKalverinError("Cannot save " + what + " \"" + value + "\" in \"" + key + "\": it holds the character \"" +
                         value.substr(at, 1) + "\", which separates the parts of that value.");
}

}  // namespace kalverin
