// TDBFDBase field values: memo references and memo values, and the dBASE III
// dispatch of a field to its encoder or decoder.
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------- memo references

void TDBFDBase::SetMemoReference(int field, uint32_t block, uint32_t) {
    uint8_t* p = FieldBytes(field);
    int len = FLengths[field];
    // The field is first blanked with spaces, so block 0 leaves it blank, meaning no memo.
    std::memset(p, ' ', len);
    if (block == 0) return;
    std::string digits = std::to_string(block);
    if (static_cast<int>(digits.size()) > len)
        throw EKalverinError("Memo block " + digits + " does not fit field " + FieldLabel(field));
    // Digits are right-aligned. For example, block 42 in a 10-byte field becomes eight spaces
    // followed by "42".
    std::memcpy(p + len - digits.size(), digits.data(), digits.size());
}

std::string TDBFDBase::MemoReferenceDamage(int field) const {
    const std::string text = Trim(FieldText(field));
    long long v = 0;
    // Blank text and whole numbers from 0 to 4294967295 count as undamaged. Block 0 passes here,
    // but GetMemoReference treats it as no reference.
    if (text.empty() || (TryParseInt64(text, v) && v >= 0 && v <= 0xFFFFFFFFLL)) return {};
    return "\"" + text + "\" is not a block number (0 to 4294967295)";
}

bool TDBFDBase::CheckedMemoReference(int field, uint32_t& block, uint32_t& length) {
    auto damaged = [&](const std::string& why) {
        return EKalverinError("Damaged memo: table \"" + FFileName + "\", record " + Num(int64_t(FCurrentRecNo) + 1) +
                              ", field " + GetFieldName(field) + ": " + why);
    };
    const std::string damage = MemoReferenceDamage(field);
    if (!damage.empty()) throw damaged(damage);
    // Damaged text throws before parsing. A blank or zero reference returns false, meaning the
    // field has no memo.
    if (!GetMemoReference(field, block, length)) return false;
    if (!FMemo) throw damaged("block " + std::to_string(block) + " is referenced but the table has no memo file");
    // EmptyMemoReference(length) skips the block check, because there is nothing to read.
    if (EmptyMemoReference(length)) return true;  // nothing to read
    const std::string problem = FMemo->BlockProblem(block);
    if (!problem.empty()) throw damaged(problem);
    return true;
}

bool TDBFDBase::GetMemoReference(int field, uint32_t& block, uint32_t& length) const {
    std::string text = Trim(FieldText(field));
    // In this form the reference is the block number alone, so length stays 0.
    length = 0;
    block = 0;
    if (text.empty()) return false;
    long long v = 0;
    if (!TryParseInt64(text, v) || v < 1 || v > 0xFFFFFFFFLL) return false;
    block = static_cast<uint32_t>(v);
    return true;
}

void TDBFDBase::SetMemoField(int field, const TVirtualValue& value) {
    if (!value.ContainsValue()) {
        SetMemoReference(field, 0, 0);
        return;
    }
    if (!FMemo) throw EKalverinError("Table \"" + FFileName + "\" has no memo file for field " + GetFieldName(field));
    std::string bytes = ValueBytes(field, value);
    TMemoCache& cache = FMemoCache[field];
    uint32_t block = 0, length = 0;
    // The old block is read at most once per cached block. If the new bytes equal what that block
    // already holds, nothing is written and the reference is kept.
    if (GetMemoReference(field, block, length)) {
        if (cache.Block != block) {
            std::string stored;
            try {
                FMemo->Read(stored, block, length);
                cache = {block, std::move(stored)};
            } catch (const EKalverinError&) {
                cache = {};  // an unreadable old value is simply replaced
            }
        }
        if (cache.Block == block && cache.Bytes == bytes) return;
    }
    try {
        // The new memo is written before the reference changes, so a failed write leaves the
        // record pointing at its old block.
        block = FMemo->Write(bytes);
    } catch (const EKalverinError& e) {
        throw EKalverinError(std::string(e.what()) + "; table \"" + FFileName + "\", field " + GetFieldName(field));
    }
    SetMemoReference(field, block, static_cast<uint32_t>(bytes.size()));
    cache.Block = block;
    cache.Bytes = std::move(bytes);
}

TVirtualValue TDBFDBase::GetMemoValue(int field) {
    uint32_t block = 0, length = 0;
    if (!CheckedMemoReference(field, block, length)) return TVirtualValue();
    std::string bytes;
    try {
        FMemo->Read(bytes, block, length);
    } catch (const EKalverinError& e) {
        throw EKalverinError(std::string(e.what()) + "; table \"" + FFileName + "\", record " +
                             Num(int64_t(FCurrentRecNo) + 1) + ", field " + GetFieldName(field));
    }
    // 'M' memos are text decoded from the table's code page. Other memo types come back as raw
    // bytes.
    if (FTypes[field] == 'M') return TVirtualValue::Text(FromAnsi(bytes));
    return TVirtualValue::Binary(bytes);
}

// ---------------------------------------------------------------- dBASE III dispatch

bool TDBFDBase::GetFieldNull(int field) {
    switch (FTypes.at(field)) {
        case 'C': return IsBlank(field);
        case 'N':
        case 'F': return IsBlank(field);
        case 'D': return IsBlankDate(field);
        case 'L': return IsUnsetLogical(field);
        case 'M':
        case 'G':
        case 'B': {
            uint32_t block = 0, length = 0;
            // A memo field is null when it has no block reference. A damaged reference throws
            // instead of reading as null.
            return !CheckedMemoReference(field, block, length);
        }
    }
    UnknownType(FTypes[field]);
}

bool TDBFDBase::GetFieldCell(int field, TCell& out) {
    switch (FTypes.at(field)) {
        case 'C':
            out.Kind = TCellKind::Text;
            GetCharText(field, out.Text);
            return true;
        case 'N':
        case 'F':
            out.Kind = TCellKind::Decimal;
            out.Scale = -1;  // the digits alone
            GetNumericText(field, out.Text);
            return true;
        case 'D': return GetDateCell(field, out);
        case 'L': return GetLogicalCell(field, out);
    }
    // Letters without a cell form return false, so the caller must use another way to fetch the
    // value.
    return false;
}

TVirtualValue TDBFDBase::GetFieldValue(int field) {
    switch (FTypes.at(field)) {
        case 'C': return GetCharValue(field);
        case 'N':
        case 'F': return GetNumericValue(field);
        case 'D': return GetDateValue(field);
        case 'L': return GetLogicalValue(field);
        case 'M':
        case 'G': return GetMemoValue(field);
    }
    UnknownType(FTypes[field]);
}

void TDBFDBase::SetFieldValue(int field, TVirtualValue& value, bool) {
    switch (FTypes[field]) {
        case 'C': return SetCharField(field, value);
        case 'N':
        case 'F': return SetNumericField(field, value);
        case 'D': return SetDateField(field, value);
        case 'L': return SetLogicalField(field, value);
        case 'M':
        case 'G': return SetMemoField(field, value);
    }
    UnknownType(FTypes[field]);
}

}  // namespace kalverin
