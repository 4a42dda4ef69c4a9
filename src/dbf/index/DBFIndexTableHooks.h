#pragma once
// TDBFIndexTableHooks: the production index file of one table, as the table
// file sees it through TDBFIndexHooks. It opens or creates the .MDX/.CDX file
// and turns the table's fields into keys of the indexes on each field: from
// the stored bytes where the key is a copy or a fixed transformation of them,
// else from the value the table decodes.

#include <memory>
#include <string>
#include <vector>

#include "dbf/index/DBFIndexHooks.h"
#include "dbf/index/DBFIndexFile.h"

namespace kalverin {

class TDBFIndexTableHooks : public TDBFIndexHooks {
public:
    explicit TDBFIndexTableHooks(const TDBFIndexRequest& request);
    ~TDBFIndexTableHooks() override;

    std::vector<std::string> IndexedFieldNames() const override;
    void RefuseDuplicateKey(int fieldNo, int recNo, const TDBFStoredField& field) override;
    void KeyAdded(int fieldNo, int recNo, const TDBFStoredField& field) override;
    void KeyChanging(int fieldNo, const TDBFStoredField& oldField) override;
    void KeyChanged(int fieldNo, int recNo, const TDBFStoredField& newField) override;
    void BeginRecord() override;
    void EndRecord() override;
    void UndoRecord() noexcept override;
    void Zap() override;
    std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() override { return FFile->StructureRanges(); }
    void Flush() override;
    void Settle() override;
    bool RebuildMarked() const override;
    void MarkForRebuild() override;
    void CheckSound() override { FFile->EnsureAllSound(); }
    void BeginCheck(std::vector<std::string>& problems) override;
    void CheckKey(int fieldNo, int recNo, const TDBFStoredField& field) override;
    void EndCheck(int32_t recordCount, std::vector<std::string>& problems) override;

    // CREATE [UNIQUE] INDEX / DROP INDEX of the table statements.
    // `expression` empty: the field's name; `unique`: a candidate tag, which
    // refuses a key another record holds.
    void AddIndex(int fieldNo, const std::string& name, const std::string& expression = {}, bool unique = false);
    void DeleteIndex(const std::string& name);

    TDBFIndexFile& File() { return *FFile; }
    // The key index `index` takes from the table's current record.
    std::string CurrentRecordKey(int index);

    // Distinct tag names for the key columns of one constraint: the first keeps
    // the constraint's name, the others get "_2", "_3", ... within `width`.
    static std::vector<TDBFIndexField> DistinctTagNames(const std::vector<TDBFIndexField>& fields, size_t width);

private:
    // How the keys of one index (tag) are made, and the key KeyChanging saw.
    struct TTagKeys {
        int FieldNo = -1;
        std::vector<int> Fields;  // every field the expression reads
        // The field whose hook call makes the keys: the lowest-numbered field
        // the expression reads. The table encodes every field before that call.
        int Trigger = -1;
        bool BuildsText = false;  // a character key built from several fields
        bool Candidate = false;
        TStoredKeyForm Form = TStoredKeyForm::None;
        int KeyLength = 0;
        bool Nullable = false;
        std::string OldKey;
    };
    // One key added to or removed from index `Index` for the record being
    // written, kept so that a record the table does not write takes it back.
    struct TKeyChange {
        int Index = 0;
        uint32_t RecNo = 0;
        std::string Key;
        bool Added = false;
    };
    void Remember(int index, uint32_t recNo, const std::string& key, bool added);
    // Adds (or removes) a key, naming the index and record when that fails.
    void ChangeKey(int index, uint32_t recNo, const std::string& key, bool add);
    // Makes the tags a new file starts with.
    void CreateTags(const TDBFIndexRequest& request);
    // Works out FTags again from the tags of the file.
    void PlanKeys();
    const std::vector<TTagKeys>& Tags();
    // The key of index `index` for `field` into `key`.
    void MakeKey(int index, const TDBFStoredField& field, std::string& key);
    // "ORDERID=1000, LINENO=2": the current record's fields of index `index`.
    std::string KeyFieldsText(int index);

    // What CHECK TABLE found of one index: its entries by record number
    // (those still to be matched with a live record) and its problems.
    struct TTagCheck {
        bool Usable = false;
        bool Unique = false;
        // The index's entries, (record, key), in record order: a record's
        // entries are found from where the last record's ended, by a binary
        // search past entries of records in between (or over all of them for
        // a record out of order), with no node per entry.
        std::vector<std::pair<uint32_t, std::string>> Entries;
        size_t Searched = 0;  // entries before this belong to records checked already
        // Unique indexes: every key held, in the index's order, made when a
        // record is first found missing (only a key another record holds
        // excuses it, equal as the index compares keys: character keys end
        // at their first zero byte).
        std::vector<std::string> Keys;
        bool KeysMade = false;
        std::vector<std::string> Problems;
        size_t Unreported = 0;
    };
    void CheckProblem(size_t index, std::string text);
    std::vector<TTagCheck> FCheck;

    TDBFDBase* FTableFile = nullptr;
    std::unique_ptr<TDBFIndexFile> FFile;
    TIndexTableInfo FTable;
    std::vector<TTagKeys> FTags;
    std::string FKey;  // reused for every new key: no allocation per row
    bool FRemembering = false;
    std::vector<TKeyChange> FChanges;  // the first FChangeCount: since BeginRecord
    size_t FChangeCount = 0;
};

// Installs the index-file factory for every table of the store.
void RegisterDBFIndexFiles();

}  // namespace kalverin
