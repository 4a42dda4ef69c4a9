#pragma once
// TDBFTableCreator: the table creator of a DBF folder. Names are quoted the
// store's way; columns without a type get the format's default text field;
// defaults, NOT NULL outside the key and identities are not the store's
// business. The primary key becomes the production index of the table and
// every other indexed column gets a tag of its own (CREATE INDEX name ON
// table field), each under a distinct tag name. What the format cannot index
// (dBASE III and HiPerSix have no index file; memo, logical and general
// fields no keys) is left out with a warning. After CREATE TABLE the field
// names are read back, since the store cuts long names and makes repeated
// ones unique ("_1"). Contract otherwise as TTableCreator.

#include "db/creators/TableCreator.h"
#include "dbf/formats/DBFFormat.h"

namespace kalverin {

class TUniConnection;

class TDBFTableCreator : public TTableCreator {
    KALVERIN_CLASS(TDBFTableCreator)
public:
    TDBFTableCreator();

    // The format of the tables to create (dBASE VII unless set).
    void SetDBFFormat(TDBFFormat format) { format_ = format; }
    TDBFFormat DBFFormat() const { return format_; }
    // The folder's connection (not owned), to read the created field names back.
    void SetConnection(TUniConnection* connection) { connection_ = connection; }

    size_t MaxFieldNameLength() const override { return 64; }
    // The store's type names, led by the default type when it is not one of them (Char(254)).
    std::vector<std::string> TypeNames() const override;
    std::vector<std::string> LobTypeNames() const override { return {"General", "Memo"}; }
    // Those of TypeNames the format takes, led by the format's own text type.
    std::vector<std::string> AcceptedTypeNames() const override;
    bool SupportsDefaultValue() const override { return false; }
    bool SupportsNotNull() const override { return false; }
    bool SupportsIndexes() const override { return false; }

protected:
    std::string KindDefaultType() const override;
    // A field of a format with NULL (Visual FoxPro) takes it exactly when its
    // source column does: NULL arrives as NULL, and a NOT NULL column stays so.
    bool KeepsSourceNullability() const override { return true; }
    void BuildIndexSQL() override;
    void AfterCreateTable() override;
    bool KeepPrimaryKeyColumn(const std::string& field) override;
    // A table is a file of the folder: a name that would place it elsewhere is refused.
    void CheckBeforeCreate() const override;

private:
    // True when the format keeps an index on `field`; otherwise warns (`what` names the index).
    bool CanIndex(const std::string& field, const std::string& what);
    // The longest tag name of the format's index file.
    size_t TagNameWidth() const;

    TDBFFormat format_ = TDBFFormat::dfdBaseVII;
    TUniConnection* connection_ = nullptr;
};

// `name` usable as a DBF table name, which is its file name without ".DBF":
// ".", "/", "\" and control characters become "_".
std::string SafeDBFTableName(const std::string& name);

}  // namespace kalverin
