#pragma once
// INI files as the session and settings files use them: "[Section]" lines and
// "Key=Value" lines, sections and keys matched without regard to ASCII case.
// A key written again is replaced in place, a new key goes to the end of its
// section, and keys that are not written stay as they were. Values are read up
// to the end of the line and cut at 307,200 characters. Files are read as UTF-8
// (Windows-1252 for bytes that are not UTF-8) with LF or CR LF line ends and
// written as UTF-8 with LF.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kalverin {

class TIniFile {
public:
    static constexpr size_t MaxValueLength = 307200;

    // Loads `path` when it exists. With `autoSave` every write goes to disk at
    // once, as the system's profile functions do; otherwise call Save().
    explicit TIniFile(std::string path, bool autoSave = true);

    const std::string& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def = "") const;
    // The value as it stands after "=" (trimmed), with its double quotes and
    // whatever its length; `def` when the key is absent.
    std::string ReadRawString(const std::string& section, const std::string& key, const std::string& def = "") const;
    // Decimal or "0x" hexadecimal; `def` when absent or not a number.
    long long ReadInteger(const std::string& section, const std::string& key, long long def = 0) const;
    // "0" is false, any other number true; `def` when absent or not a number.
    bool ReadBool(const std::string& section, const std::string& key, bool def = false) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    // Written as "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // "Key=Value" lines of a section in file order.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // File permissions used when the file is written (for example 0600 for a
    // file that holds a stored password).
    void SetFileMode(mode_t mode) { mode_ = mode; }
    // Writes the file (atomically: a temporary file renamed into place).
    void Save() const;

private:
    struct Line {
        std::string text;     // the line as it stands in the file
        std::string section;  // for a section header: its name
        std::string key;      // for a key line: its key
        bool isSection = false;
        bool isKey = false;
    };

    // Index range [begin, end) of the lines of a section, header excluded.
    bool FindSection(const std::string& section, size_t& begin, size_t& end) const;
    const Line* FindKey(const std::string& section, const std::string& key) const;
    void Changed();
    static Line ParseLine(const std::string& text);

    std::string path_;
    bool autoSave_;
    mode_t mode_ = 0644;
    std::vector<Line> lines_;
};

}  // namespace kalverin
