#pragma once
// The per-user key-value store that stands in for the current user's
// registry: the file "registry.ini" in the per-user folder, one INI section
// per key named by its full key path ("Software\Quillmere\Kalverin\TableSessions").
// Every call reads the file afresh and writes it back at once, under one
// process-wide lock; the file is written with mode 0600 since the logon
// history keeps enciphered passwords in it.

#include <string>
#include <vector>

namespace kalverin {

class TRegistry {
public:
    // Path of the store file (in UserAppFolder()).
    static std::string FileName();

    // The value's text. A value that does not exist is written as an empty
    // text and an empty text is returned, as the registry helpers do.
    static std::string ReadString(const std::string& key, const std::string& name);
    // The value's text, or `def` when it does not exist; writes nothing.
    static std::string GetString(const std::string& key, const std::string& name, const std::string& def = "");
    static void WriteString(const std::string& key, const std::string& name, const std::string& value);
    static bool ValueExists(const std::string& key, const std::string& name);
    static void DeleteValue(const std::string& key, const std::string& name);
    static bool KeyExists(const std::string& key);
    // Removes the key with all its values and subkeys.
    static void DeleteKey(const std::string& key);
    // Value names of a key, in stored order.
    static std::vector<std::string> ValueNames(const std::string& key);
    // Names of the direct subkeys of a key (the last path element).
    static std::vector<std::string> SubKeys(const std::string& key);
};

}  // namespace kalverin
