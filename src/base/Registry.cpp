/*
 * Implements the per-user key store on top of TIniFile. Each call takes the process-wide lock,
 * opens the file afresh through OpenStore, and lets the INI object's autosave write changes at
 * once. Keys and their subkeys are matched by section names sharing the key path followed by a
 * backslash.
 */
#include "base/Registry.h"

#include <mutex>

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"

namespace kalverin {

namespace {

// A function-local static, so the mutex exists before its first use from any thread.
std::mutex& StoreLock() {
    static std::mutex mutex;
    return mutex;
}

// Autosave is on, so every write made through the returned object goes to disk immediately.
TIniFile OpenStore() {
    TIniFile ini(TRegistry::FileName());
    // The mode is set before any write, so every save made through this object uses 0600.
    ini.SetFileMode(0600);
    return ini;
}

}  // namespace

std::string TRegistry::FileName() { return UserAppFolder() + "registry.ini"; }

std::string TRegistry::ReadString(const std::string& key, const std::string& name) {
    std::lock_guard guard(StoreLock());
    TIniFile ini = OpenStore();
    // Reading an absent value creates it as an empty text, which writes the file.
    if (!ini.ValueExists(key, name)) {
        ini.WriteString(key, name, "");
        return {};
    }
    return ini.ReadString(key, name);
}

std::string TRegistry::GetString(const std::string& key, const std::string& name, const std::string& def) {
    std::lock_guard guard(StoreLock());
    return OpenStore().ReadString(key, name, def);
}

void TRegistry::WriteString(const std::string& key, const std::string& name, const std::string& value) {
    std::lock_guard guard(StoreLock());
    OpenStore().WriteString(key, name, value);
}

bool TRegistry::ValueExists(const std::string& key, const std::string& name) {
    std::lock_guard guard(StoreLock());
    return OpenStore().ValueExists(key, name);
}

void TRegistry::DeleteValue(const std::string& key, const std::string& name) {
    std::lock_guard guard(StoreLock());
    OpenStore().DeleteKey(key, name);
}

bool TRegistry::KeyExists(const std::string& key) {
    std::lock_guard guard(StoreLock());
    const TIniFile ini = OpenStore();
    for (const auto& section : ini.ReadSections()) {
        // The backslash is added to the prefix so key "A" matches "A\B" but not "AB".
        if (SameText(section, key) || StartsWithText(section, key + "\\")) return true;
    }
    return false;
}

void TRegistry::DeleteKey(const std::string& key) {
    std::lock_guard guard(StoreLock());
    // Autosave is off, so erasing several sections costs one write. The file is saved even when
    // nothing matched.
    TIniFile ini(FileName(), false);
    ini.SetFileMode(0600);
    for (const auto& section : ini.ReadSections()) {
        if (SameText(section, key) || StartsWithText(section, key + "\\")) ini.EraseSection(section);
    }
    ini.Save();
}

std::vector<std::string> TRegistry::ValueNames(const std::string& key) {
    std::lock_guard guard(StoreLock());
    return OpenStore().ReadSection(key);
}

std::vector<std::string> TRegistry::SubKeys(const std::string& key) {
    std::lock_guard guard(StoreLock());
    std::vector<std::string> names;
    for (const auto& section : OpenStore().ReadSections()) {
        if (!StartsWithText(section, key + "\\")) continue;
        // For key "S" and section "S\A\B", rest becomes "A\B", then "A".
        std::string rest = section.substr(key.size() + 1);
        rest = rest.substr(0, rest.find('\\'));
        bool seen = false;
        // Duplicates are removed without regard to case, keeping the first spelling seen.
        for (const auto& n : names) seen = seen || SameText(n, rest);
        // A section named exactly "S\" leaves rest empty and is skipped.
        if (!seen && !rest.empty()) names.push_back(rest);
    }
    return names;
}

}  // namespace kalverin
