// The index help of TDBFData: conditions on indexed fields become lists of
// record numbers read from the table's index file, so a scan reads only the
// records an index lists.

#include <algorithm>
#include <cmath>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/ExpressionKey.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFValueText.h"

namespace kalverin {

namespace {

// "yyyy-mm-dd" (`length` 10) or "yyyy-mm-dd hh:nn:ss" (19), the latter
// also with milliseconds ("yyyy-mm-dd hh:nn:ss.zzz"): the texts the table
// gives for its dates and date-times.
bool IsCanonicalDate(const std::string& text, size_t length) {
    if (text.size() != length && !(length == 19 && text.size() == 23)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool sep = i == 4 || i == 7 || i == 10 || i == 13 || i == 16 || i == 19;
        if (sep) {
            const char want = i == 10 ? ' ' : i == 19 ? '.' : (i < 10 ? '-' : ':');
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
            // A decimal text keeps its digits: decimal keys hold more than a double.
            TDecimalDigits digits;
            if (value.Kind == vkText && keyType != 'I' && keyType != '+' &&
                ParseDecimalDigits(value.AsText(), digits)) {
                keyValue = TVirtualValue::Text(DecimalText(digits));
                return true;
            }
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
        case '@':
        case 'T':
            // A typed key is already the day or millisecond the field holds.
            if (op == voEqual && std::holds_alternative<TDateTimeValue>(value.Value)) {
                keyValue = value;
                return true;
            }
            if (value.Kind != vkText || !IsCanonicalDate(value.AsText(), keyType == 'D' ? 10 : 19)) return false;
            keyValue = value;
            return true;
    }
    return false;
}

// The field of a character key expression as a condition's value gives it,
// or false when the value cannot stand for the stored field.
bool TermInputFor(const TIndexFieldInfo& field, const TVirtualValue& value, const TCodePage& codePage,
                  std::string& stored, TVirtualValue& number) {
    if (!value.ContainsValue()) return false;
    switch (field.Type) {
        case 'C':
            if (value.Kind != vkText) return false;
            stored = codePage.FromUtf8(value.AsText());
            return true;
        case 'D': {
            if (value.Kind != vkText || !IsCanonicalDate(value.AsText(), 10)) return false;
            const std::string text = value.AsText();
            stored = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
            return true;
        }
        default:
            number = value;
            if (value.Kind == vkText && !ParseStrictNumber(value.AsText(), number)) return false;
            return number.Kind == vkInteger || number.Kind == vkFloat;
    }
}

// A sound index lists each record once: a record listed twice stands where
// the entry of another record (then missed) should be.
void RefuseRepeatedRecords(TDBFIndexFile& index, const TSearchRecList& list) {
    std::vector<uint32_t> sorted = list.List;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end()) index.EntryDamaged(list.Tag, "it lists record " + std::to_string(*twice) + " twice");
}

}  // namespace

bool TDBFData::BuildJoinedKeyList(const std::vector<TVirtualConstraint>& conditions, TSearchRecList& list) {
    list = {};
    TDBFIndexFile* index = IndexFile();
    if (!index) return false;
    // Most indexes key one field as it is: their lookups need none of what
    // follows, which a statement would otherwise build for every row.
    bool anyText = false;
    for (int tag = 0; tag < index->GetIndexCount() && !anyText; ++tag)
        anyText = index->GetIndexIsValid(tag) && index->GetIndexExpression(tag).BuildsText();
    if (!anyText) return false;
    std::vector<TIndexFieldInfo> fields;
    for (int i = 0; i < FFile->GetFieldCount(); ++i)
        fields.push_back({FFile->GetFieldName(i), FFile->GetFieldDbfType(i), FFile->GetFieldLength(i),
                          FFile->GetFieldNumDecimal(i), false});
    const auto codePage = TCodePage::Get(FFile->CodePage());
    for (int tag = 0; tag < index->GetIndexCount(); ++tag) {
        const TDBFExpressionValue& expression = index->GetIndexExpression(tag);
        // Keys the expression builds as text: several fields joined, or one
        // number or date through STR() or DTOS() (single-key files).
        if (!index->GetIndexIsValid(tag) || !expression.BuildsText()) continue;
        // Every field of the key needs an equality condition.
        std::vector<std::string> stored(fields.size());
        std::vector<TVirtualValue> numbers(fields.size());
        bool covered = true;
        for (int field : expression.Fields()) {
            bool found = false;
            for (const auto& condition : conditions) {
                if (condition.FieldNo != field || condition.Operator != voEqual) continue;
                found = TermInputFor(fields.at(static_cast<size_t>(field)), condition.Value, *codePage,
                                     stored[static_cast<size_t>(field)], numbers[static_cast<size_t>(field)]);
                if (found) break;
            }
            covered = covered && found;
        }
        if (!covered) continue;
        TExpressionInput input;
        input.Stored = [&](int n) { return stored.at(static_cast<size_t>(n)); };
        input.Value = [&](int n) { return numbers.at(static_cast<size_t>(n)); };
        const std::string key = ExpressionKeyText(expression, fields, input);
        TDBFIndexPath path;
        index->FindFirstEntry(tag, key, path);
        if (!index->CheckPathByEntries(tag, path)) index->IncEntryNo(tag, path);
        while (index->CheckPathByEntries(tag, path) &&
               index->CompareKeys(tag, index->GetEntryKey(tag, path), key) == 0) {
            list.List.push_back(index->GetEntryRecNo(tag, path));
            list.Keys.push_back(index->GetEntryKey(tag, path));
            if (!index->IncEntryNo(tag, path)) break;
        }
        list.Tag = tag;
        RefuseRepeatedRecords(*index, list);
        list.Valid = true;
        return true;
    }
    return false;
}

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
    const char keyType = index->GetIndexKeyType(tag);
    TVirtualValue keyValue;
    if (!KeyValueFor(keyType, condition.Operator, condition.Value, keyValue)) return false;
    const std::string key = index->GetIndexKeyData(tag, keyValue);

    // The keys a listed record may have: from `low` to `high`, either side open.
    std::string low, high;
    bool hasLow = false, hasHigh = false, lowStrict = false, highStrict = false;
    switch (condition.Operator) {
        case voEqual: low = high = key, hasLow = hasHigh = true; break;
        case voGreater: low = key, hasLow = lowStrict = true; break;
        case voGreaterEqual: low = key, hasLow = true; break;
        case voLess: high = key, hasHigh = highStrict = true; break;
        case voLessEqual: high = key, hasHigh = true; break;
    }
    if (std::string_view("NFBO").find(keyType) != std::string_view::npos) {
        // Number keys and the engine's comparison need not agree on the last
        // digits: double keys hold fewer digits than a 64-bit integer or a
        // long decimal, and the engine compares long decimals as doubles
        // where decimal keys hold up to 20 digits. The engine checks every
        // listed record again, so the list takes in the keys around the value:
        // equal keys for double keys, the value's neighbouring doubles for
        // decimal keys.
        lowStrict = highStrict = false;
        if (keyType == 'N' && index->Flavor() != TIndexFlavor::Cdx) {
            double d = 0;
            if (!keyValue.TryAsDouble(d) || !std::isfinite(d)) return false;
            if (hasLow) low = index->GetIndexKeyData(tag, TVirtualValue::Float(std::nextafter(d, -HUGE_VAL)));
            if (hasHigh) high = index->GetIndexKeyData(tag, TVirtualValue::Float(std::nextafter(d, HUGE_VAL)));
        }
    }
    // Keys compare in index order; on a descending index "greater" comes first.
    if (index->GetIndexIsDescending(tag)) {
        std::swap(low, high);
        std::swap(hasLow, hasHigh);
        std::swap(lowStrict, highStrict);
    }
    auto qualifies = [&](const std::string& entryKey) {
        if (hasLow) {
            const int c = index->CompareKeys(tag, entryKey, low);
            if (c < 0 || (c == 0 && lowStrict)) return false;
        }
        if (hasHigh) {
            const int c = index->CompareKeys(tag, entryKey, high);
            if (c > 0 || (c == 0 && highStrict)) return false;
        }
        return true;
    };

    list.Tag = tag;
    TDBFIndexPath path;
    if (hasLow) {
        index->FindFirstEntry(tag, low, path);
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
            if (hasHigh && index->CompareKeys(tag, index->GetEntryKey(tag, path), high) > 0) break;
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
        list.Keys.push_back(entryKey);
        if (!index->IncEntryNo(tag, path)) break;
    }
    RefuseRepeatedRecords(*index, list);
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
    // A tag over several fields answers equality conditions on all of them
    // at once; its list holds the records of that key alone.
    TSearchRecList joined;
    if (BuildJoinedKeyList(scan.Conditions, joined)) {
        scan.IndexedSearchRecNoLists.push_back(std::move(joined));
        const int i = static_cast<int>(scan.IndexedSearchRecNoLists.size()) - 1;
        if (scan.IndexedSearchIndex < 0 || scan.IndexedSearchRecNoLists[i].List.size() <
                                               scan.IndexedSearchRecNoLists[scan.IndexedSearchIndex].List.size())
            scan.IndexedSearchIndex = i;
    }
    // The other lists do not filter the records of the driving one: an entry
    // they miss would drop a record unseen, where the engine's own check of
    // every condition cannot go wrong.
}

void TDBFData::CheckListedRecord(const TSearchRecList& list, size_t position, bool loaded) {
    TDBFIndexFile* index = IndexFile();
    if (!index || list.Tag < 0 || position >= list.Keys.size()) return;
    const uint32_t recNo = list.List[position];
    const int32_t count = GetRecordCount();
    if (!loaded) {
        if (recNo < 1 || recNo > static_cast<uint32_t>(count))
            index->EntryDamaged(list.Tag, "it lists record " + std::to_string(recNo) + ", but table " + FName +
                                              " holds " + std::to_string(count) + " records");
        return;
    }
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(FFile->IndexHooks());
    if (hooks && hooks->CurrentRecordKey(list.Tag) != list.Keys[position])
        index->EntryDamaged(list.Tag,
                            "it lists record " + std::to_string(recNo) + " under a key that the record does not hold");
}

}  // namespace kalverin
