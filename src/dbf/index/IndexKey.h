#pragma once
// Index keys: which key type a field gets in each index-file flavour, how
// long its keys are, how a value becomes key bytes and how two keys compare.

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/codec/VirtualValue.h"

namespace kalverin {

class TDBFExpressionValue;
class TCodePage;

// The three on-disk index flavours: MDX version 2 (dBASE IV/V), MDX version 3
// (dBASE VII), the compound CDX file (FoxPro 2, Visual FoxPro), and the
// single-key files (.NTX, .NDX) as the store holds their keys while a table
// is open: text keys as they are, NDX numbers and dates as sortable doubles
// (the 8-byte form of CDX keys).
enum class TIndexFlavor { MdxV2, MdxV3, Cdx, Single };

// What the index code needs to know about one table field.
struct TIndexFieldInfo {
    std::string Name;  // field name as the table reports it
    char Type = 'C';   // type letter of the descriptor
    int Length = 0;    // field length in bytes
    int Decimals = 0;
    bool Nullable = false;  // Visual FoxPro nullable field (flag 0x02)
};

// Key-type letter of a field in the given flavour; fails with
// "Unknown index type for field type %s" for a field that cannot be indexed.
char IndexKeyTypeFor(TIndexFlavor flavor, char fieldType);
// Key length of a key type for a field (without the null prefix byte).
int IndexKeyLengthFor(TIndexFlavor flavor, char keyType, int fieldLength);

// The key bytes of `value` for an index of `keyType` and `keyLength` (the
// full key length, including the null prefix byte when `nullablePrefix`).
// `expression` (optional) applies the index function first; `codePage` is
// the table's code page for text keys (none: 1252).
std::string GetIndexKeyData(TIndexFlavor flavor, char keyType, int keyLength, bool nullablePrefix,
                            const TVirtualValue& value, const TDBFExpressionValue* expression = nullptr,
                            const TCodePage* codePage = nullptr);

// How the key of a plain field index (no function) follows from the field's
// bytes as the record stores them, with no decoding of the value. Keys made
// this way equal those of GetIndexKeyData for the decoded value, except where
// decoding loses bytes (a character field's trailing zero bytes, control
// characters of a blank field, bytes the code page cannot round-trip): there
// the stored bytes are kept, as dBASE and FoxPro programs key them.
enum class TStoredKeyForm : uint8_t {
    None,        // only through the decoded value
    Text,        // 'C': the bytes, cut or padded with blanks
    MdxInteger,  // dBASE VII 'I': the bytes, but zero (four zero bytes) is 80 00 00 00
    MdxAutoInc,  // dBASE VII '+': the bytes with the top bit set
    CdxInteger,  // Visual FoxPro 'I': the little-endian bytes big-endian, top bit flipped
};

// The stored-key form of an index on `field` with `keyType` and `keyLength`
// (including the null prefix byte when `nullablePrefix`).
TStoredKeyForm StoredKeyFormFor(TIndexFlavor flavor, const TIndexFieldInfo& field, char keyType, int keyLength,
                                bool nullablePrefix);
// Makes the key of a field whose record bytes are `stored` in `key` (resized
// to `keyLength`; a reused string allocates nothing). `isNull` is the table's
// null flag of the field; `form` is what StoredKeyFormFor gave. False (and
// `key` unspecified) when the bytes do not fit the form: use the value then.
bool MakeStoredKey(TStoredKeyForm form, int keyLength, bool nullablePrefix, std::string_view stored, bool isNull,
                   std::string& key);

// The 12-byte MDX numeric key of a decimal text such as "-12.50"; an empty
// text gives the key of a number without digits. Fails for text that is not
// a number.
std::string MakeMdxNumericKey(std::string_view text);
// Decodes an MDX numeric key into its decimal text (canonical form).
std::string MdxNumericKeyText(std::string_view key);
// Compares two MDX numeric keys as the numbers they hold (-1, 0 or 1).
int CompareMdxNumericKeys(std::string_view a, std::string_view b);
// The 8-byte sortable form of a double used by CDX keys and dBASE VII 'O'.
std::string MakeSortableDouble(double value);
double DecodeSortableDouble(std::string_view key);

// Compares two keys of `keyType` the way the flavour orders them:
// negative, zero or positive.
int CompareIndexKeys(TIndexFlavor flavor, char keyType, std::string_view a, std::string_view b);

}  // namespace kalverin
