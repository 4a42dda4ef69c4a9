#pragma once
// TDBFIndexTableHooks: the production index file of one table, as the table
// file sees it through TDBFIndexHooks. It opens or creates the .MDX/.CDX file
// and turns the table's field values into keys of the indexes on each field.

#include <memory>

#include "dbf/DBFIndexHooks.h"
#include "dbf/index/DBFIndexFile.h"

namespace kalverin {

class TDBFIndexTableHooks : public TDBFIndexHooks {
public:
    explicit TDBFIndexTableHooks(const TDBFIndexRequest& request);
    ~TDBFIndexTableHooks() override;

    std::vector<std::string> IndexedFieldNames() const override;
    void KeyAdded(int fieldNo, int recNo, const TVirtualValue& value) override;
    void KeyChanged(int fieldNo, int recNo, const TVirtualValue& oldValue, const TVirtualValue& newValue) override;
    void Zap() override;
    void Flush() override;

    // CREATE INDEX / DROP INDEX of the table statements.
    void AddIndex(int fieldNo, const std::string& name);
    void DeleteIndex(const std::string& name);

    TDBFIndexFile& File() { return *FFile; }

    // Distinct tag names for the key columns of one constraint: the first keeps
    // the constraint's name, the others get "_2", "_3", ... within `width`.
    static std::vector<TDBFIndexField> DistinctTagNames(const std::vector<TDBFIndexField>& fields, size_t width);

private:
    std::unique_ptr<TDBFIndexFile> FFile;
    TIndexTableInfo FTable;
};

// Installs the index-file factory for every table of the store.
void RegisterDBFIndexFiles();

}  // namespace kalverin
