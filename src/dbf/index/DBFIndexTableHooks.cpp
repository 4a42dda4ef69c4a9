/*
 * Connects a table's writes to its index file. The constructor makes the index file object of the
 * requested kind, opens it or creates its first tags, and PlanKeys then works out in FTags how
 * each tag's keys are made. Between BeginRecord and EndRecord, the key hooks make keys with
 * MakeKey into the shared scratch FKey and add or remove them through ChangeKey. Each change that
 * takes effect is logged in FChanges so that UndoRecord can take it back. Tags() plans again
 * whenever the file's index count no longer matches FTags.
 */
#include "dbf/index/DBFIndexTableHooks.h"

#include <algorithm>
#include <filesystem>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/CDXFile.h"
#include "dbf/index/ExpressionKey.h"
#include "dbf/index/MDXFile.h"
#include "dbf/index/SingleKeyIndexFiles.h"

namespace kalverin {

namespace {

// Only the file name's stem becomes the table name, so "data/orders.dbf" gives "orders". A field
// counts as nullable only in a Visual FoxPro table, and then only when bit 0x02 of its flags is
// set.
TIndexTableInfo TableInfoOf(const TDBFDBase& table) {
    TIndexTableInfo info;
    info.TableName = std::filesystem::path(table.FileName()).stem().string();
    bool visualFoxPro = table.Format() == TDBFFormat::dfVisualFoxPro;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        TIndexFieldInfo f;
        f.Name = table.GetFieldName(i);
        f.Type = table.GetFieldDbfType(i);
        f.Length = table.GetFieldLength(i);
        f.Decimals = table.GetFieldNumDecimal(i);
        f.Nullable = visualFoxPro && (table.GetFieldFlags(i) & 0x02) != 0;
        info.Fields.push_back(f);
    }
    return info;
}

}  // namespace

// Names are compared with SameText, so they clash without regard to case. Example, width 10,
// fields CUSTOMERID and CUSTOMERIDX: the first keeps CUSTOMERID; the second is cut to CUSTOMERID,
// which is taken, so "_2" leaves 8 characters and gives CUSTOMER_2.
std::vector<TDBFIndexField> TDBFIndexTableHooks::DistinctTagNames(const std::vector<TDBFIndexField>& fields,
                                                                  size_t width) {
    std::vector<TDBFIndexField> out;
    auto taken = [&](const std::string& name) {
        for (const auto& f : out)
            if (SameText(f.Name, name)) return true;
        return false;
    };
    for (const TDBFIndexField& field : fields) {
        std::string base = field.Name.substr(0, std::min(field.Name.size(), width));
        std::string name = base;
        for (int n = 2; taken(name); ++n) {
            std::string suffix = "_" + std::to_string(n);
            name = field.Name.substr(0, std::min(field.Name.size(), width - suffix.size())) + suffix;
        }
        out.push_back({field.FieldNo, name});
    }
    return out;
}

TDBFIndexTableHooks::TDBFIndexTableHooks(const TDBFIndexRequest& request) : FTableFile(request.Table) {
    FTable = TableInfoOf(*request.Table);
    FTable.CodePage = request.CodePage;
    // Any type other than CDX, NTX and NDX gets an MDX file, in its dBase VII form when the table
    // is one.
    if (request.Type == TIndexFileType::itCDX) FFile = std::make_unique<TCDXFile>();
    else if (request.Type == TIndexFileType::itNTX)
        FFile = std::make_unique<TSingleKeyIndexFiles>(TSingleKeyFormat::Ntx);
    else if (request.Type == TIndexFileType::itNDX)
        FFile = std::make_unique<TSingleKeyIndexFiles>(TSingleKeyFormat::Ndx);
    else FFile = std::make_unique<TMDXFile>(request.Table->Format() == TDBFFormat::dfdBaseVII);
    // Keys made from values must use the table's code page, like the stored
    // text the other keys are copied from.
    FFile->SetCodePage(request.CodePage);
    // FFile was made as a TCDXFile in this case, which makes the cast valid; only Visual FoxPro
    // tables get the candidate bit written.
    if (request.Type == TIndexFileType::itCDX)
        static_cast<TCDXFile&>(*FFile).SetWritesCandidateBit(request.Table->Format() == TDBFFormat::dfVisualFoxPro);
    // Open and Create both come after SetCodePage, and PlanKeys comes last so that FTags describes
    // the tags the file actually holds.
    if (!request.Create) {
        FFile->Open(request.FileName, FTable);
    } else {
        CreateTags(request);
    }
    PlanKeys();
}

// Each requested field becomes a tag in one of three ways. An explicit expression is kept as
// given. A key of one field indexes that field by its name. A key of several fields joins them
// into one expression when that fits in maxKey bytes.
void TDBFIndexTableHooks::CreateTags(const TDBFIndexRequest& request) {
    // (field, name, expression, candidate) of every tag, in order.
    struct TTag {
        int FieldNo;
        std::string Name, Expression;
        bool Candidate;
    };
    std::vector<TTag> tags;
    std::vector<TDBFIndexField> plain;  // one-field tags: their names are made distinct together
    // Any type other than CDX, NTX and NDX is an MDX file, whose text-key limit applies.
    const int maxKey = request.Type == TIndexFileType::itCDX   ? TCDXFile::kMaxKeyLength
                       : request.Type == TIndexFileType::itNTX ? MaxSingleKeyLength(TSingleKeyFormat::Ntx)
                       : request.Type == TIndexFileType::itNDX ? MaxSingleKeyLength(TSingleKeyFormat::Ndx)
                                                               : TMDXFile::kMaxTextKeyLength;
    for (const TDBFIndexField& field : request.Fields) {
        if (!field.Expression.empty()) {
            tags.push_back({field.FieldNo, field.Name, field.Expression, field.PrimaryKey});
            continue;
        }
        if (field.KeyFields.size() <= 1) {
            // An empty name is filled in below from DistinctTagNames; the expression is just the
            // field's name.
            tags.push_back({field.FieldNo, {}, FTable.Fields.at(field.FieldNo).Name, field.PrimaryKey});
            plain.push_back(field);
            continue;
        }
        std::string why;
        const std::string expression = CompositeKeyExpression(FTable.Fields, field.KeyFields, maxKey, why);
        if (!expression.empty()) {
            tags.push_back({field.FieldNo, field.Name, expression, field.PrimaryKey});
            continue;
        }
        // No tag can hold the joined key: each field gets a tag of its own,
        // named after the field, that says nothing about the pair and so
        // refuses no key.
        std::string names;
        for (int n : field.KeyFields) {
            names += (names.empty() ? "" : ", ") + FTable.Fields.at(n).Name;
            tags.push_back({n, {}, FTable.Fields.at(n).Name, false});
            plain.push_back({n, FTable.Fields.at(n).Name});
        }
        DBFWarning("Table \"" + FTable.TableName + "\": the key (" + names + ") of " + field.Name +
                   " gets one index per field, which does not keep the key unique: " + why);
    }
    // `named` comes back in the same order as `plain`, and each unnamed tag was pushed together
    // with exactly one entry of `plain`. Walking the unnamed tags in order therefore consumes
    // `named` in step.
    const std::vector<TDBFIndexField> named = DistinctTagNames(plain, FFile->TagNameWidth());
    size_t next = 0;
    for (TTag& tag : tags)
        if (tag.Name.empty()) tag.Name = named.at(next++).Name;
    // The file is created with no tags; the tags are then added one by one and flushed to disk
    // before Settle.
    FFile->Create(request.FileName, FTable, {});
    for (const TTag& tag : tags) FFile->AddIndex(tag.FieldNo, tag.Name, tag.Expression, tag.Candidate);
    FFile->Flush();
    // An empty index agrees with any new table: the file is left unmarked.
    FFile->Settle();
}

TDBFIndexTableHooks::~TDBFIndexTableHooks() = default;

// A field read by several indexes appears once for each of them.
std::vector<std::string> TDBFIndexTableHooks::IndexedFieldNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < FFile->GetIndexCount(); ++i)
        for (int field : FFile->GetIndexFields(i)) names.push_back(FTable.Fields.at(field).Name);
    return names;
}

// FTags is rebuilt from scratch, so any OldKey that KeyChanging stored is dropped.
void TDBFIndexTableHooks::PlanKeys() {
    FTags.assign(static_cast<size_t>(FFile->GetIndexCount()), {});
    for (int i = 0; i < FFile->GetIndexCount(); ++i) {
        const TDBFExpressionValue& expression = FFile->GetIndexExpression(i);
        TTagKeys& tag = FTags[static_cast<size_t>(i)];
        tag.FieldNo = expression.FieldNo;
        tag.Fields = expression.Fields();
        // The trigger is the lowest field number the expression reads, so a multi-field key is
        // made once, at its first field.
        tag.Trigger = *std::min_element(tag.Fields.begin(), tag.Fields.end());
        tag.BuildsText = expression.BuildsText();
        tag.Candidate = FFile->GetIndexIsCandidate(i);
        tag.KeyLength = FFile->GetIndexKeyLength(i);
        tag.Nullable = FFile->GetIndexNullable(i);
        // A stored-key form is planned only for a plain field reference with a valid field number.
        // Any other tag keeps Form None, and MakeKey then falls back to the decoded value.
        if (tag.BuildsText) continue;
        // An index function (UPPER(...) and the like) works on the value.
        if (expression.DbfExpression != TDBFExpression::deNONE || tag.FieldNo < 0 ||
            tag.FieldNo >= static_cast<int>(FTable.Fields.size()))
            continue;
        tag.Form = StoredKeyFormFor(FFile->Flavor(), FTable.Fields[static_cast<size_t>(tag.FieldNo)],
                                    FFile->GetIndexKeyType(i), tag.KeyLength, tag.Nullable);
    }
}

// Only the count is compared, so a change that keeps the number of indexes the same does not cause
// a replan here.
const std::vector<TDBFIndexTableHooks::TTagKeys>& TDBFIndexTableHooks::Tags() {
    // Indexes added or dropped on the file directly are picked up here.
    if (FTags.size() != static_cast<size_t>(FFile->GetIndexCount())) PlanKeys();
    return FTags;
}

// Keys are made along one of three paths. An expression built from several fields reads the
// current record through ExpressionKeyText. Otherwise MakeStoredKey transforms the stored bytes
// according to Form. When that makes no key, the index file encodes the decoded value, with a null
// field passed as an empty TVirtualValue.
void TDBFIndexTableHooks::MakeKey(int index, const TDBFStoredField& field, std::string& key) {
    const TTagKeys& tag = FTags[static_cast<size_t>(index)];
    if (tag.BuildsText) {
        // Every field the expression reads is in the record buffer already.
        TExpressionInput input;
        input.Stored = [this](int n) { return std::string(FTableFile->StoredKeyField(n).Bytes); };
        input.Value = [this](int n) {
            return FTableFile->GetFieldNull(n) ? TVirtualValue() : FTableFile->GetFieldValue(n);
        };
        key = ExpressionKeyText(FFile->GetIndexExpression(index), FTable.Fields, input);
        return;
    }
    if (MakeStoredKey(tag.Form, tag.KeyLength, tag.Nullable, field.Bytes, field.Null, key)) return;
    key = FFile->GetIndexKeyData(index, field.Null ? TVirtualValue() : FTableFile->GetFieldValue(tag.FieldNo));
}

std::string TDBFIndexTableHooks::CurrentRecordKey(int index) {
    const TTagKeys& tag = Tags().at(static_cast<size_t>(index));
    std::string key;
    // The trigger field's stored bytes serve as the starting field; expression keys read any other
    // fields themselves.
    MakeKey(index, FTableFile->StoredKeyField(tag.Trigger), key);
    return key;
}

// FChanges only ever grows; its first FChangeCount entries make up the current record's log.
// Assigning into a reused Key keeps that string's capacity.
void TDBFIndexTableHooks::Remember(int index, uint32_t recNo, const std::string& key, bool added) {
    if (!FRemembering) return;
    // Entries are reused from record to record: their keys keep their memory.
    if (FChangeCount == FChanges.size()) FChanges.emplace_back();
    TKeyChange& change = FChanges[FChangeCount++];
    change.Index = index;
    change.RecNo = recNo;
    change.Key.assign(key);
    change.Added = added;
}

void TDBFIndexTableHooks::ChangeKey(int index, uint32_t recNo, const std::string& key, bool add) {
    bool changed = false;
    try {
        changed = add ? FFile->Add(index, recNo, key) : FFile->Delete(index, recNo, key);
    } catch (const std::exception& e) {
        // The original exception is wrapped with the index and the record number, and nothing is
        // remembered for the failed change.
        RaiseWithContext(std::string(add ? "Cannot add the key of record " : "Cannot remove the key of record ") +
                             std::to_string(recNo) + (add ? " to index " : " from index ") +
                             FFile->GetIndexName(index) + ": ",
                         e);
    }
    // A unique index that already holds the key adds nothing to take back.
    if (changed) Remember(index, recNo, key, add);
}

void TDBFIndexTableHooks::BeginRecord() {
    // Resetting the count discards the previous record's log without freeing its entries.
    FChangeCount = 0;
    FRemembering = true;
}

void TDBFIndexTableHooks::EndRecord() {
    FChangeCount = 0;
    FRemembering = false;
}

// Changes are reversed in the opposite order to how they were made. For a changed key, which
// removes the old key and then adds the new one, the undo removes the new key before putting the
// old one back, so a unique index never holds both at once. The reversing calls go to FFile
// directly and are not logged.
void TDBFIndexTableHooks::UndoRecord() noexcept {
    FRemembering = false;
    try {
        for (size_t i = FChangeCount; i-- > 0;) {
            const TKeyChange& change = FChanges[i];
            if (change.Added) FFile->Delete(change.Index, change.RecNo, change.Key);
            else FFile->Add(change.Index, change.RecNo, change.Key);
        }
    } catch (...) {
        // The index now disagrees with its table in a way that cannot be
        // mended here: the next open rebuilds it from the table.
        FFile->HoldRebuildMark();
    }
    // The log is emptied even after a failure, so a second UndoRecord does nothing.
    FChangeCount = 0;
}

// Only candidate tags whose trigger is this field are checked, and this happens before any key is
// written. A duplicate throws, and the record is not written.
void TDBFIndexTableHooks::RefuseDuplicateKey(int fieldNo, int recNo, const TDBFStoredField& field) {
    const auto& tags = Tags();
    for (size_t i = 0; i < tags.size(); ++i) {
        if (!tags[i].Candidate || tags[i].Trigger != fieldNo) continue;
        const int index = static_cast<int>(i);
        // A key with a null part equals no other key (as in SQL).
        const std::vector<int>& fields = tags[i].Fields;
        if (std::any_of(fields.begin(), fields.end(), [&](int n) { return FTableFile->GetFieldNull(n); })) continue;
        MakeKey(index, field, FKey);
        // Keys that come in order (a new table filled by its key) are greater
        // than every key held: no record can hold them.
        if (FFile->SortsAfterEveryKey(index, FKey)) continue;
        TDBFIndexPath path;
        FFile->FindFirstEntry(index, FKey, path);
        // When the search lands past the last entry of a node, one step forward finds the first
        // entry that could equal the key; if there is no such entry, no record holds the key.
        if (!FFile->CheckPathByEntries(index, path) && !FFile->IncEntryNo(index, path)) continue;
        while (FFile->CheckPathByEntries(index, path) &&
               FFile->CompareKeys(index, FFile->GetEntryKey(index, path), FKey) == 0) {
            // Deleted records keep their keys in the tag, but they are no
            // longer rows: only a live record's key is refused.
            const uint32_t holder = FFile->GetEntryRecNo(index, path);
            // The index counts records from 1, which is why holder - 1 goes to
            // RecordDeletedOnFile. The record's own entry, met when it is rewritten, is not a
            // duplicate.
            if (holder != static_cast<uint32_t>(recNo) &&
                !FTableFile->RecordDeletedOnFile(static_cast<int32_t>(holder) - 1))
                throw EKalverinError("Index " + FFile->GetIndexName(index) + KeyAlreadyHeldText + KeyFieldsText(index) +
                                     " (record " + std::to_string(holder) +
                                     "); its keys are unique, so the record is not written");
            if (!FFile->IncEntryNo(index, path)) break;
        }
    }
}

std::string TDBFIndexTableHooks::KeyFieldsText(int index) {
    std::string text;
    for (int n : FFile->GetIndexFields(index)) {
        std::string value = "NULL";
        // Values are trimmed, so a C(10) holding "AB" shows as AB; a null field shows as NULL.
        if (!FTableFile->GetFieldNull(n)) value = Trim(FTableFile->GetFieldValue(n).AsText());
        text += (text.empty() ? "" : ", ") + FTable.Fields.at(n).Name + "=" + value;
    }
    return text;
}

void TDBFIndexTableHooks::KeyAdded(int fieldNo, int recNo, const TDBFStoredField& field) {
    const auto& tags = Tags();
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].Trigger != fieldNo) continue;
        MakeKey(static_cast<int>(i), field, FKey);
        ChangeKey(static_cast<int>(i), static_cast<uint32_t>(recNo), FKey, true);
    }
}

// Each old key must be stored here, before the field changes, for KeyChanged on the same field to
// remove it. Tags() is called first so that any replan happens now and not between the two calls,
// which would drop OldKey.
void TDBFIndexTableHooks::KeyChanging(int fieldNo, const TDBFStoredField& oldField) {
    Tags();
    for (size_t i = 0; i < FTags.size(); ++i)
        if (FTags[i].Trigger == fieldNo) MakeKey(static_cast<int>(i), oldField, FTags[i].OldKey);
}

void TDBFIndexTableHooks::KeyChanged(int fieldNo, int recNo, const TDBFStoredField& newField) {
    Tags();
    for (size_t i = 0; i < FTags.size(); ++i) {
        if (FTags[i].Trigger != fieldNo) continue;
        const int index = static_cast<int>(i);
        MakeKey(index, newField, FKey);
        // An unchanged key touches no index: the index is neither written nor logged.
        if (FKey == FTags[i].OldKey) continue;
        ChangeKey(index, static_cast<uint32_t>(recNo), FTags[i].OldKey, false);
        ChangeKey(index, static_cast<uint32_t>(recNo), FKey, true);
    }
}

void TDBFIndexTableHooks::Zap() {
    FFile->ZapIndex();
    // The rebuild mark is released along with the entries, since the index it applied to is now
    // empty.
    FFile->ReleaseRebuildMark();
}

void TDBFIndexTableHooks::Flush() { FFile->Flush(); }

void TDBFIndexTableHooks::Settle() { FFile->Settle(); }

bool TDBFIndexTableHooks::RebuildMarked() const { return FFile->RebuildMarked(); }

void TDBFIndexTableHooks::MarkForRebuild() { FFile->SetRebuildMark(); }

void TDBFIndexTableHooks::AddIndex(int fieldNo, const std::string& name, const std::string& expression, bool unique) {
    // PlanKeys gives the new tag its entry in FTags before any key of it is made.
    FFile->AddIndex(fieldNo, name, expression.empty() ? FTable.Fields.at(fieldNo).Name : expression, unique);
    PlanKeys();
}

void TDBFIndexTableHooks::DeleteIndex(const std::string& name) {
    FFile->DeleteIndex(name);
    PlanKeys();
}

void RegisterDBFIndexFiles() {
    SetDBFIndexFactory([](const TDBFIndexRequest& request) -> std::unique_ptr<TDBFIndexHooks> {
        // itNone yields no hooks at all, so the table has no index file.
        if (request.Type == TIndexFileType::itNone) return nullptr;
        return std::make_unique<TDBFIndexTableHooks>(request);
    });
}

}  // namespace kalverin
