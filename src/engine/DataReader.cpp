/*
 * Gives the reader base text-returning forms of its out-text virtuals, so each call goes through
 * whatever override the subclass has. It also implements the filter readers' positions and
 * descriptions, the row window's end test and total, and the column subset's index mapping with
 * its range check.
 */
#include "engine/DataReader.h"

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

void TDataReader::GetPosition(std::string& out) const { out = " Row " + std::to_string(RecNo()); }

void TDataReader::GetDescription(std::string& out) const {
    out = "DataReader class " + ClassName() + CRLF + " Desc: " + SourceDesc();
}

std::string TDataReader::Position() const {
    std::string out;
    GetPosition(out);
    return out;
}

std::string TDataReader::Description() const {
    std::string out;
    GetDescription(out);
    return out;
}

std::string TDataReader::SourceDesc() const {
    std::string out;
    GetSourceDesc(out);
    return out;
}

std::string TDataReader::ColumnName(int index) const {
    std::string out;
    GetColumnName(index, out);
    return out;
}

std::string TDataReader::Value(int index) const {
    std::string out;
    GetValue(index, out);
    return out;
}

// Asks GetColumnCount once, then calls ColumnName for indexes 0 to count - 1; a count of 0 or less
// gives an empty list.
std::vector<std::string> TDataReader::ColumnNames() const {
    std::vector<std::string> names;
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i) names.push_back(ColumnName(i));
    return names;
}

void TFilterDataReader::GetPosition(std::string& out) const { out = " Row " + std::to_string(RecNo()); }

void TFilterDataReader::GetDescription(std::string& out) const {
    out = "FilterDataReader class " + ClassName() + CRLF + " " + inner_->Description();
}

// RecNo here is the window's own row number: with FirstRow 3, inner row 4 reads as " Row 2".
void TPartRowDataReader::GetPosition(std::string& out) const { out = " Row " + std::to_string(RecNo()); }

bool TPartRowDataReader::HasNext() {
    // Until the window's first row is reached the inner reader is moved on by
    // GotoIndex; a used-up window ends here even when no total is known.
    if (RecNo() > rowCount_) return false;
    // Inside the window, the end is the inner reader's end.
    return inner_->HasNext();
}

long long TPartRowDataReader::GetTotalRows() const {
    // An unknown inner total stays unknown. Otherwise the total is the rows left after the skipped
    // ones, capped at RowCount and never below 0: inner 10, FirstRow 3, RowCount 5 gives 8, capped
    // to 5; inner 2, FirstRow 5 gives -2, reported as 0.
    const long long inner = inner_->GetTotalRows();
    if (inner < 0) return -1;
    long long total = inner - firstRow_ + 1;
    if (total > rowCount_) total = rowCount_;
    return total < 0 ? 0 : total;
}

int TPartColumnDataReader::InnerIndex(int index) const {
    // Only the index into the map is checked, not the inner index it holds. The size is cast to
    // long long before subtracting 1, so an empty map prints "(0..-1)" rather than a wrapped
    // unsigned value.
    if (index < 0 || index >= static_cast<int>(columnMap_.size()))
        throw EKalverinError("Column index " + std::to_string(index) + " out of range (0.." +
                             std::to_string(static_cast<long long>(columnMap_.size()) - 1) + ")");
    return columnMap_[index];
}

void TPartColumnDataReader::GetColumnName(int index, std::string& out) const {
    inner_->GetColumnName(InnerIndex(index), out);
}

void TPartColumnDataReader::GetValue(int index, std::string& out) const { inner_->GetValue(InnerIndex(index), out); }

void TPartColumnDataReader::FilteredValue(int index, std::string& out) const {
    inner_->FilteredValue(InnerIndex(index), out);
}

bool TPartColumnDataReader::IsNull(int index) const { return inner_->IsNull(InnerIndex(index)); }

const TCell* TPartColumnDataReader::GetCell(int index) const { return inner_->GetCell(InnerIndex(index)); }

}  // namespace kalverin
