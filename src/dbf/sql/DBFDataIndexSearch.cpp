// The index help of TDBFData: conditions on indexed fields become lists of
// record numbers read from the table's index file, so a scan reads only the
// records an index lists.

#include <algorithm>
#include <cmath>

#include "base/Error.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFValueText.h"

namespace kalverin {

namespace {

bool IsCanonicalDate(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool sep = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (sep) {
            const char want = i == 10 ? ' ' : (i < 10 ? '-' : ':');
            if (c != want) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The condition's value in a form whose key orders exactly as the engine
// compares it, or false when the index cannot be trusted for it.
bool KeyValueFor(char keyType, int op, const TVirtualValue& value, TVirtualValue& keyValue) {
    if (!value.ContainsValue()) return false;
    switch (keyType) {
        case 'C':
        case 'V':
            // Text keys are padded and compared in the table's code page:
            // trusted for equality only.
            if (op != voEqual || value.Kind != vkText) return false;
            keyValue = value;
            return true;
        case 'N':
        case 'F':
        case 'O':
        case 'B':
        case 'I':
        case '+': {
            TVirtualValue number = value;
            if (value.Kind == vkText && !ParseStrictNumber(value.AsText(), number)) return false;
            if (number.Kind != vkInteger && number.Kind != vkFloat) return false;
            if (std::holds_alternative<bool>(number.Value) || std::holds_alternative<TCurrencyValue>(number.Value) ||
                std::holds_alternative<TDateTimeValue>(number.Value))
                return false;
            if (keyType == 'I' || keyType == '+') {
                double d = 0;
                number.TryAsDouble(d);
                if (d != std::floor(d) || std::fabs(d) > 2147483647.0) return false;
                keyValue = TVirtualValue::Integer(static_cast<int64_t>(d));
                return true;
            }
            keyValue = number;
            return true;
        }
        case 'D':
            if (value.Kind != vkText || !IsCanonicalDate(value.AsText(), 10)) return false;
            keyValue = value;
            return true;
        case '@':
        case 'T':
            if (value.Kind != vkText || !IsCanonicalDate(value.AsText(), 19)) return false;
            keyValue = value;
            return true;
    }
    return false;
}

}  // namespace

TDBFIndexFile* TDBFData::IndexFile() {
    if (!IsOpen()) return nullptr;
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(FFile->IndexHooks());
    return hooks ? &hooks->File() : nullptr;
}

bool TDBFData::BuildIndexList(const TVirtualConstraint& condition, TSearchRecList& list) {
    list = {};
    if (condition.FieldNo < 0 || condition.Operator == voNotEqual) return false;
    TDBFIndexFile* index = IndexFile();
    if (!index) return false;
    int tag = -1;
    for (int i = 0; i < index->GetIndexCount(); ++i) {
        const TDBFExpressionValue& expression = index->GetIndexExpression(i);
        if (index->GetIndexIsValid(i) && expression.FieldNo == condition.FieldNo &&
            expression.DbfExpression == TDBFExpression::deNONE) {
            tag = i;
            break;
        }
    }
    if (tag < 0) return false;
    TVirtualValue keyValue;
    if (!KeyValueFor(index->GetIndexKeyType(tag), condition.Operator, condition.Value, keyValue)) return false;
    const std::string key = index->GetIndexKeyData(tag, keyValue);

    // Keys compare in index order; on a descending index "greater" comes first.
    int op = condition.Operator;
    if (index->GetIndexIsDescending(tag)) {
        if (op == voGreater) op = voLess;
        else if (op == voLess) op = voGreater;
        else if (op == voGreaterEqual) op = voLessEqual;
        else if (op == voLessEqual) op = voGreaterEqual;
    }
    auto qualifies = [&](const std::string& entryKey) {
        const int c = index->CompareKeys(tag, entryKey, key);
        switch (op) {
            case voEqual: return c == 0;
            case voGreater: return c > 0;
            case voLess: return c < 0;
            case voGreaterEqual: return c >= 0;
            case voLessEqual: return c <= 0;
        }
        return false;
    };

    TDBFIndexPath path;
    if (op == voEqual || op == voGreater || op == voGreaterEqual) {
        index->FindFirstEntry(tag, key, path);
        // Step back over entries that still qualify, then forward to the first one.
        while (index->CheckPathByEntries(tag, path) && qualifies(index->GetEntryKey(tag, path))) {
            TDBFIndexPath previous = path;
            if (!index->DecEntryNo(tag, previous) || !index->CheckPathByEntries(tag, previous) ||
                !qualifies(index->GetEntryKey(tag, previous)))
                break;
            path = previous;
        }
        if (!index->CheckPathByEntries(tag, path) && !index->IncEntryNo(tag, path)) {
            list.Valid = true;
            return true;
        }
        while (index->CheckPathByEntries(tag, path) && !qualifies(index->GetEntryKey(tag, path))) {
            if (op == voEqual && index->CompareKeys(tag, index->GetEntryKey(tag, path), key) > 0) break;
            if (!index->IncEntryNo(tag, path)) break;
        }
    } else if (!index->GetLeftmostEntry(tag, path)) {
        list.Valid = true;
        return true;
    }
    while (index->CheckPathByEntries(tag, path)) {
        const std::string entryKey = index->GetEntryKey(tag, path);
        if (!qualifies(entryKey)) break;
        list.List.push_back(index->GetEntryRecNo(tag, path));
        if (!index->IncEntryNo(tag, path)) break;
    }
    list.Valid = true;
    return true;
}

void TDBFData::InitIndexedSearch(TDBFScan& scan) {
    scan.IndexedSearchInitialized = true;
    scan.IndexedSearchIndex = -1;
    scan.ListPosition = 0;
    scan.RecNo = -1;
    if (!FUseIndexedSearch || !IndexFile()) return;
    scan.IndexedSearchRecNoLists.resize(scan.Conditions.size());
    for (size_t i = 0; i < scan.Conditions.size(); ++i) {
        TSearchRecList& list = scan.IndexedSearchRecNoLists[i];
        BuildIndexList(scan.Conditions[i], list);
        if (!list.Valid) continue;
        // The shortest list drives the scan; the others only filter.
        if (scan.IndexedSearchIndex < 0 ||
            list.List.size() < scan.IndexedSearchRecNoLists[scan.IndexedSearchIndex].List.size())
            scan.IndexedSearchIndex = static_cast<int>(i);
    }
    for (size_t i = 0; i < scan.IndexedSearchRecNoLists.size(); ++i) {
        const TSearchRecList& list = scan.IndexedSearchRecNoLists[i];
        if (!list.Valid || static_cast<int>(i) == scan.IndexedSearchIndex) continue;
        std::vector<uint32_t> sorted = list.List;
        std::sort(sorted.begin(), sorted.end());
        scan.SortedOtherLists.push_back(std::move(sorted));
    }
}

}  // namespace kalverin
