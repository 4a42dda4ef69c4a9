#pragma once
// TDBFRecordCodec: the current record of a table in memory and the encoders
// and decoders of the field types every format shares (C, N, F, D, L and the
// sortable double O). It knows where each field lies in the record, converts
// text to and from the table's code page, and counts (or, when asked,
// refuses) a value that would be stored changed. The table classes derive
// from it: each format's value dispatch and its own types build on these
// encoders and reach the record bytes directly, with no call in between.
// Not for use from several threads; a value that cannot be stored, or stored
// bytes that are no value, raise EKalverinError naming table, record and field.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/codec/Cell.h"
#include "dbf/codec/DBFValueChanges.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

class TCodePage;

class TDBFRecordCodec {
public:
    virtual ~TDBFRecordCodec() = default;
    TDBFRecordCodec(const TDBFRecordCodec&) = delete;
    TDBFRecordCodec& operator=(const TDBFRecordCodec&) = delete;

    // The code page of the table's text.
    int CodePage() const;
    // The field's name as its descriptor gives it, and its decimals.
    virtual std::string GetFieldName(int field) const = 0;
    virtual int GetFieldNumDecimal(int field) const = 0;

    // ---- the record layout ----
    int GetFieldCount() const { return FFieldCount; }
    char GetFieldDbfType(int field) const { return FTypes.at(field); }
    int GetFieldLength(int field) const { return FLengths.at(field); }
    int GetFieldOffset(int field) const { return FOffsets.at(field); }

    // ---- the current record ----
    void SetRecno(int32_t recNo) { FCurrentRecNo = recNo; }
    int32_t GetRecno() const { return FCurrentRecNo; }
    bool GetRecordDeleted() const { return !FCurrentRecordBuffer.empty() && FCurrentRecordBuffer[0] == '*'; }
    const std::string& RecordBuffer() const { return FCurrentRecordBuffer; }

    // ---- values stored changed ----
    // What the last InsertRecord or EditRecord changed in the values it
    // stored ("?" replacements, cut character values).
    const TDBFValueChanges& LastRecordChanges() const { return FRecordChanges; }
    // While set, a value that would be stored changed (a character outside
    // the code page, a text cut to its field) fails its record instead, with
    // EDBFValueChange; nothing of the record is stored.
    void SetRefuseValueChanges(bool refuse) { FRefuseValueChanges = refuse; }
    // The change refused by the last InsertRecord or EditRecord (Field empty when none).
    const TDBFValueChange& LastRefusal() const { return FLastRefusal; }
    // While cleared, changed values are only counted, not kept with their
    // values (LastRecordChanges has no samples): a caller that names only its
    // first changes spares the texts of the others. A refused change is
    // still named.
    void SetNameValueChanges(bool name) { FNameValueChanges = name; }

protected:
    // Records of the table file `fileName` (named in messages), text in `codePage`.
    TDBFRecordCodec(std::string fileName, std::shared_ptr<const TCodePage> codePage);

    uint8_t* FieldBytes(int field) { return reinterpret_cast<uint8_t*>(FCurrentRecordBuffer.data()) + FOffsets[field]; }
    const uint8_t* FieldBytes(int field) const {
        return reinterpret_cast<const uint8_t*>(FCurrentRecordBuffer.data()) + FOffsets[field];
    }
    std::string FieldText(int field) const;  // raw bytes of the field
    void SetCharField(int field, const TVirtualValue& value);
    void SetNumericField(int field, const TVirtualValue& value);
    void SetDateField(int field, const TVirtualValue& value);
    void SetLogicalField(int field, const TVirtualValue& value);
    void SetDoubleField(int field, const TVirtualValue& value);  // dBASE VII 'O'
    TVirtualValue GetCharValue(int field) const;
    TVirtualValue GetNumericValue(int field) const;
    // The texts of those two values, written into `out` (which keeps its room).
    void GetCharText(int field, std::string& out) const;
    void GetNumericText(int field, std::string& out) const;
    TVirtualValue GetDateValue(int field) const;
    TVirtualValue GetLogicalValue(int field) const;
    // Those two values as cells, for the field that holds eight digits of a
    // valid date or a set logical letter; false for any other (a blank or
    // unreadable field), whose value then tells what it holds.
    bool GetDateCell(int field, TCell& out) const;
    bool GetLogicalCell(int field, TCell& out) const;
    TVirtualValue GetDoubleValue(int field) const;
    bool IsBlank(int field) const;
    bool IsBlankDate(int field) const;
    bool IsUnsetLogical(int field) const;
    // Fails naming table, record and field: the field's bytes are not `what`.
    [[noreturn]] void UnreadableValue(int field, const std::string& what) const;
    [[noreturn]] void UnknownType(char letter) const;
    // A value's bytes as stored: text in the code page, bytes as they are.
    std::string ValueBytes(int field, const TVirtualValue& value);
    // UTF-8 text of a value for `field` in the table's code page: invalid
    // UTF-8 fails naming the field; "?" replacements are counted.
    std::string TextToAnsi(int field, const std::string& utf8);
    // Plain ASCII, the same in every supported code page: such a text is
    // stored as it is.
    static bool IsPlainAscii(const std::string& text) {
        unsigned char high = 0;
        for (unsigned char c : text) high |= c;
        return high < 0x80;
    }
    // Copies `bytes` into a field of `width` bytes; counts a cut that loses
    // more than trailing blanks. Returns the bytes copied.
    size_t CopyCounted(int field, uint8_t* p, size_t width, const std::string& bytes);
    // Counts a value of `field` stored changed, or refuses it (EDBFValueChange)
    // when the table refuses changes; `why`, `whyNumber` and `whyEnd` say
    // what happened, for the message (only built for a refusal).
    void NoteValueChange(int field, TDBFChangeKind kind, std::string before, std::string after, std::string_view why,
                         int64_t whyNumber, std::string_view whyEnd);
    // Counts a change of a value when its texts are not wanted (changes are
    // neither named nor refused) and returns true; false leaves the change
    // to NoteValueChange.
    bool OnlyCounted(TDBFChangeKind kind) {
        if (FNameValueChanges || FRefuseValueChanges) return false;
        FRecordChanges.Count(kind);
        return true;
    }
    std::string ToAnsi(const std::string& utf8) const;
    std::string FromAnsi(std::string_view ansi) const;
    // "NAME of table "FILE"", for messages.
    std::string FieldLabel(int field) const;
    // Days since 1899-12-30 of a date-time value or text for `field`; false
    // for an absent or blank value; an unreadable text fails naming the field.
    bool DateTimeDays(int field, const TVirtualValue& value, double& days) const;
    // A date-time read from `field` of the current record; a value out of
    // range (a damaged record) fails naming the field and the record.
    TVirtualValue StoredDateTime(int field, double days) const;

    std::string FFileName;
    std::shared_ptr<const TCodePage> FCodePage;
    // Where the fields lie in a record; set by the table from its descriptors.
    int32_t FFieldCount = 0;
    std::vector<int32_t> FOffsets;
    std::vector<int32_t> FLengths;
    std::vector<char> FTypes;
    int32_t FCurrentRecNo = -1;
    std::string FCurrentRecordBuffer;
    TDBFValueChanges FRecordChanges;
    bool FRefuseValueChanges = false;
    bool FNameValueChanges = true;
    TDBFValueChange FLastRefusal;
};

}  // namespace kalverin
