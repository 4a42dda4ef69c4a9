// The INI reader: any file loads, its sections and keys read back, and a
// value written and saved is read back by a fresh reader.
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "base/Error.h"
#include "base/IniFile.h"

using namespace kalverin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchFolder() + "/f.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        TIniFile ini(path, false);
        for (const std::string& section : ini.ReadSections()) {
            for (const std::string& key : ini.ReadSection(section)) {
                ini.ReadString(section, key);
                ini.ReadInteger(section, key);
                ini.ReadBool(section, key);
            }
            ini.ReadSectionValues(section);
        }
        ini.WriteString("Load", "Key", "value");
        ini.Save();
        TIniFile again(path, false);
        if (again.ReadString("Load", "Key") != "value") __builtin_trap();
    } catch (const EKalverinError&) {}
    return 0;
}
