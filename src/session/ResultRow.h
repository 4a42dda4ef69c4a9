#pragma once
// One row of a result set as the SQL window keeps it: one string holding
// its cells one after another, with the end offset of every cell (the top
// bit of an offset marks a NULL). Far smaller than one object per cell,
// which matters for the hundreds of thousands of rows a grid may hold.
// Plain data: no window needed; CurrentRowOf reads one from an open query.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldType.h"

namespace kalverin {

class TResultRow {
public:
    static constexpr uint32_t NullBit = 0x80000000u;

    void Append(std::string_view text, bool isNull) {
        data_.append(text);
        ends_.push_back(static_cast<uint32_t>(data_.size()) | (isNull ? NullBit : 0));
    }
    size_t Count() const { return ends_.size(); }
    bool IsNull(size_t column) const { return (ends_[column] & NullBit) != 0; }
    std::string_view Text(size_t column) const {
        const uint32_t begin = column == 0 ? 0 : (ends_[column - 1] & ~NullBit);
        return std::string_view(data_).substr(begin, (ends_[column] & ~NullBit) - begin);
    }
    // Replaces one cell (an edit in the grid).
    void Set(size_t column, std::string_view text, bool isNull);
    size_t MemoryUse() const { return sizeof(*this) + data_.capacity() + ends_.capacity() * sizeof(uint32_t); }

private:
    std::string data_;
    std::vector<uint32_t> ends_;
};

struct TResultColumn {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
};

class TUniQuery;

// The current row of an open query as text cells; `scratch` is reused
// between calls to save allocations.
TResultRow CurrentRowOf(TUniQuery& query, std::string& scratch);

}  // namespace kalverin
