#pragma once
// Helpers of the index-file tests: small tables, integer and text keys, and
// little-endian field reading of the files written.

#include <cstdint>
#include <string>

#include "../DBFTestUtil.h"  // Hex and the table helpers
#include "dbf/index/CDXFile.h"
#include "dbf/index/MDXFile.h"

namespace kalverin::test {

inline TIndexTableInfo OneFieldTable(const std::string& name, char type, int length, int decimals = 0,
                                     bool nullable = false) {
    TIndexTableInfo t;
    t.TableName = "orders";
    t.Fields.push_back(TIndexFieldInfo{name, type, length, decimals, nullable});
    return t;
}

inline uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}
inline uint32_t Le16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b.at(at)) | (static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8);
}
inline uint32_t Be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

}  // namespace kalverin::test
