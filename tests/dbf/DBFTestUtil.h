/*
 * Gives the DBF tests short ways to build column lists, create or reopen a table, and inspect raw
 * bytes. CreateTable and OpenTable both go through MakeDBFTable and return the table still open,
 * so tests must Close it before reading its files. The byte helpers read little-endian header
 * fields and print bytes as hex, so mismatches show every byte.
 */
#pragma once
// Small helpers for the DBF store tests: column lists, table creation and
// byte inspection.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dbf/formats/DBFDBase.h"
#include "dbf/sql/TableMembers.h"

namespace kalverin::test {

inline TColumnInfo Col(const std::string& name, const std::string& type, int length = -1, int scale = -1,
                       bool notNull = false) {
    TColumnInfo c;
    c.Name = name;
    c.DataType = type;
    c.Length = length;
    c.Scale = scale;
    c.NotNull = notNull;
    return c;
}

inline TTableMembers Members(std::vector<TColumnInfo> columns) {
    TTableMembers m;
    m.Columns = std::move(columns);
    return m;
}

// Creates the table and leaves it open.
inline std::unique_ptr<TDBFDBase> CreateTable(const std::string& folder, const std::string& name, TDBFFormat format,
                                              const TTableMembers& members) {
    auto table = MakeDBFTable(folder, name, format);
    table->CreateTable(members);
    return table;
}

inline std::unique_ptr<TDBFDBase> OpenTable(const std::string& folder, const std::string& name) {
    // The dBASE VII format passed here is only a starting value. The tests expect the reopened
    // table to report the format found in the file, for example FoxPro 2.
    auto table = MakeDBFTable(folder, name, TDBFFormat::dfdBaseVII);
    table->Open();
    return table;
}

inline void Insert(TDBFDBase& table, std::vector<TVirtualValue> values) { table.InsertRecord(values); }

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline uint32_t LE32At(const std::string& s, size_t at) {
    // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into an int's sign bit.
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
inline uint16_t LE16At(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

inline std::tm Today() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

// The bytes of field `field` in the current record of `table`.
inline std::string FieldBytesOf(const TDBFDBase& table, int field) {
    return table.RecordBuffer().substr(table.GetFieldOffset(field), table.GetFieldLength(field));
}

}  // namespace kalverin::test
