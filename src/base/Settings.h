#pragma once
// Remembered settings: product values and recently used lists in the per-user
// registry store, and the tuning values of the settings file "config.ini".

#include <string>
#include <vector>

namespace kalverin {

inline constexpr const char* ProductKey = "Software\\Quillmere\\Kalverin";

// A value directly under the product key (reading a missing one leaves an
// empty value behind).
std::string ReadProductValue(const std::string& name);
void WriteProductValue(const std::string& name, const std::string& value);

// Tolerant boolean of registry texts: "0", "-1", any other integer, or
// "True"/"False" in any letter case; anything else is false.
bool RegistryBool(const std::string& text);

// Whether the start dialog is shown at launch ("NotShowLaunch").
bool LoadShowStartDialog();
void SaveShowStartDialog(bool show);

// A recently used list under the product key, kept in the MRU layout: one
// value per entry named by a letter ("a".."j") and "MRUList" holding the
// letters newest first. At most 10 entries; adding a name already present
// moves it to the front; adding to a full list drops the oldest.
class TMRUList {
public:
    static constexpr size_t MaxEntries = 10;
    explicit TMRUList(std::string subkey);
    void Add(const std::string& name);
    // Names, newest first.
    std::vector<std::string> Items() const;
    void Clear();

private:
    std::string key_;
};

// The values of "config.ini" that the program reads.
struct TConfigSettings {
    std::string DefaultFieldType;  // [DBImport] DefaultFieldType
    int ReadBuffer = 50;           // [DBRead] ReadBuffer, else [Unload] ReadBuffer, in 1..65535
};
// Reads a settings file (defaults when it does not exist).
TConfigSettings ReadConfigSettings(const std::string& path);
// Path of "config.ini" in the per-user folder.
std::string ConfigFileName();
// The process-wide values, read from ConfigFileName() once per process.
const TConfigSettings& ConfigSettings();
int ReadBufferSetting();
std::string DefaultFieldTypeSetting();

}  // namespace kalverin
