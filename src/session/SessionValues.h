#pragma once
// How session files carry their values: checked reads and writes of one key
// of a TIniFile, and the encodings of composite values (comma lists, SQL text
// with its line breaks, list booleans). A value that the file cannot carry
// (longer than the INI limit, a line break outside SQL text) is refused with
// an EKalverinError naming the key; nothing is ever cut or changed silently.

#include <string>
#include <vector>

namespace kalverin {

class TIniFile;

// The marker that stands for a line break inside SQL text.
inline constexpr const char* SqlLineBreak = "{<br>}";

// Reads a text value ("" when absent). Fails when the stored value is longer
// than TIniFile::MaxValueLength characters.
std::string ReadSessionText(const TIniFile& ini, const std::string& section, const std::string& key);
// The value with its double quotes kept (for values that quote their own parts).
std::string ReadSessionRaw(const TIniFile& ini, const std::string& section, const std::string& key);
// Reads `key`, or `fallbackKey` when `key` is empty.
std::string ReadSessionText(const TIniFile& ini, const std::string& section, const std::string& key,
                            const std::string& fallbackKey);
long long ReadSessionInteger(const TIniFile& ini, const std::string& section, const std::string& key, long long def);
bool ReadSessionBool(const TIniFile& ini, const std::string& section, const std::string& key, bool def);

// Writes a text value; refuses a line break or a value over the INI limit.
void WriteSessionText(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value);
void WriteSessionInteger(TIniFile& ini, const std::string& section, const std::string& key, long long value);
// "1" or "0".
void WriteSessionBool(TIniFile& ini, const std::string& section, const std::string& key, bool value);

// SQL text: every line break (CR LF, LF or CR) becomes SqlLineBreak; reading
// turns each marker into CR LF.
std::string EncodeSqlText(const std::string& sql);
std::string DecodeSqlText(const std::string& stored);
// Line breaks of any kind as CR LF, for comparing SQL texts.
std::string NormalizeLineBreaks(const std::string& text);

// Comma list: names joined by ","; a name holding a blank, a control
// character, a comma or a double quote is put in double quotes with inner
// quotes doubled. Reading splits at commas and blanks outside quotes.
std::string EncodeCommaList(const std::vector<std::string>& names);
std::vector<std::string> DecodeCommaList(const std::string& text);

// List booleans inside composite values: "-1" / "0"; reading accepts any
// integer (non-zero is true) and "True"/"False" in any case.
std::string ListBoolText(bool value);
bool ParseListBool(const std::string& text);

// Fails with a message naming `what` and `key` when `value` holds one of the
// separator characters in `separators` (a value the composite value could
// not carry without shifting every later part).
void CheckNoSeparator(const std::string& value, const std::string& separators, const std::string& what,
                      const std::string& key);

}  // namespace kalverin
