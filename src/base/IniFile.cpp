/*
 * Keeps an INI file as a list of parsed lines, so writes change single lines and leave comments,
 * blank lines and key order untouched. The constructor loads and parses every line. FindSection
 * and FindKey locate lines for all reads and writes. Each write ends in Changed, which saves at
 * once when autoSave is on. Save joins the stored line texts and writes them atomically with the
 * mode set by SetFileMode.
 */
#include "base/IniFile.h"

#include <fstream>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

TIniFile::Line TIniFile::ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    const std::string t = Trim(text);
    // A line counts as a header only when it starts with "[" after trimming and holds a closing
    // "]". "[a]b]" names section "a]b", and any text after the last "]" is ignored.
    if (t.size() >= 2 && t.front() == '[') {
        // The last "]" closes the name, so key paths holding "]" survive.
        const auto close = t.rfind(']');
        if (close != std::string::npos) {
            line.isSection = true;
            line.section = Trim(t.substr(1, close - 1));
            return line;
        }
    }
    // A line that is neither a header nor a key, such as a ";" comment or a blank, keeps only its
    // text. It is written back unchanged by Save.
    const auto eq = text.find('=');
    if (eq != std::string::npos && !t.empty() && t[0] != ';') {
        line.isKey = true;
        // The key is everything before the first "=", trimmed, so in "a = b=c" the key is "a".
        line.key = Trim(text.substr(0, eq));
    }
    return line;
}

TIniFile::TIniFile(std::string path, bool autoSave) : path_(std::move(path)), autoSave_(autoSave) {
    std::ifstream in(path_, std::ios::binary);
    // A missing or unreadable file leaves the line list empty. The first save then creates the
    // file.
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Byte order marks go before the text is decoded, every one of them: a
    // second mark left at the start of the first line would hide a section
    // there from this read but not from the next, after a save dropped the
    // first mark.
    std::string bytes = buffer.str();
    size_t start = 0;
    while (bytes.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
    const std::string content = DecodeUtf8OrCp1252(bytes.substr(start));
    for (const auto& text : SplitLines(content)) lines_.push_back(ParseLine(text));
}

// Only the first header with a matching name is used; later headers with the same name are never
// found. The range ends at the next header of any name.
bool TIniFile::FindSection(const std::string& section, size_t& begin, size_t& end) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].isSection && SameText(lines_[i].section, section)) {
            begin = i + 1;
            end = begin;
            while (end < lines_.size() && !lines_[end].isSection) ++end;
            return true;
        }
    }
    return false;
}

// The first matching key within the section wins.
const TIniFile::Line* TIniFile::FindKey(const std::string& section, const std::string& key) const {
    size_t b = 0, e = 0;
    if (!FindSection(section, b, e)) return nullptr;
    for (size_t i = b; i < e; ++i) {
        if (lines_[i].isKey && SameText(lines_[i].key, key)) return &lines_[i];
    }
    return nullptr;
}

std::string TIniFile::ReadRawString(const std::string& section, const std::string& key, const std::string& def) const {
    const Line* line = FindKey(section, key);
    if (!line) return def;
    // The line is a key line, so find('=') always succeeds here.
    return Trim(line->text.substr(line->text.find('=') + 1));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    // FindKey is checked first so an absent key gives `def`, while a present key with an empty
    // value gives "".
    if (!FindKey(section, key)) return def;
    std::string value = ReadRawString(section, key);
    // A value in matching double quotes is given without them, as the profile functions do.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The cut counts UTF-8 characters, not bytes, so a multibyte character is never split.
    if (Utf8Length(value) > MaxValueLength) value = Utf8Left(value, MaxValueLength);
    return value;
}

long long TIniFile::ReadInteger(const std::string& section, const std::string& key, long long def) const {
    long long value = 0;
    // An absent key reads as "", which is not a number, so `def` comes back.
    return TryParseInt64(ReadString(section, key), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    long long value = 0;
    return TryParseInt64(ReadString(section, key), value) ? value != 0 : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A line end inside a value would break the file into a new key line.
    std::string clean = value;
    for (auto& c : clean) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    // The key is written as given, so rewriting "KEY" over "key" changes its case in the file. An
    // existing header keeps its spelling.
    const std::string text = key + "=" + clean;
    size_t b = 0, e = 0;
    if (!FindSection(section, b, e)) {
        // A blank line separates the new section from the one before, unless the file is empty or
        // already ends with a blank line.
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ParseLine(""));
        lines_.push_back(ParseLine("[" + section + "]"));
        lines_.push_back(ParseLine(text));
        Changed();
        return;
    }
    for (size_t i = b; i < e; ++i) {
        if (lines_[i].isKey && SameText(lines_[i].key, key)) {
            lines_[i] = ParseLine(text);
            Changed();
            return;
        }
    }
    // After the last non-blank line of the section.
    size_t at = e;
    while (at > b && Trim(lines_[at - 1].text).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<long>(at), ParseLine(text));
    Changed();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
    size_t b = 0, e = 0;
    return FindSection(section, b, e);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.isSection) out.push_back(l.section);
    }
    return out;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    size_t b = 0, e = 0;
    if (!FindSection(section, b, e)) return out;
    for (size_t i = b; i < e; ++i) {
        if (lines_[i].isKey) out.push_back(lines_[i].key);
    }
    return out;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::string> out;
    for (const auto& key : ReadSection(section)) out.push_back(key + "=" + ReadString(section, key));
    return out;
}

void TIniFile::EraseSection(const std::string& section) {
    size_t b = 0, e = 0;
    if (!FindSection(section, b, e)) return;
    // b - 1 is the header line. The header, its keys and its trailing blank lines are removed, but
    // only for the first section with that name.
    lines_.erase(lines_.begin() + static_cast<long>(b - 1), lines_.begin() + static_cast<long>(e));
    Changed();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    size_t b = 0, e = 0;
    if (!FindSection(section, b, e)) return;
    for (size_t i = b; i < e; ++i) {
        if (lines_[i].isKey && SameText(lines_[i].key, key)) {
            // Only the first matching key is removed.
            lines_.erase(lines_.begin() + static_cast<long>(i));
            Changed();
            return;
        }
    }
}

void TIniFile::Changed() {
    if (autoSave_) Save();
}

void TIniFile::Save() const {
    std::string content;
    // Every line, the last included, is followed by a single LF.
    for (const auto& l : lines_) content += l.text + "\n";
    WriteFileAtomically(path_, content, mode_);
}

}  // namespace kalverin
