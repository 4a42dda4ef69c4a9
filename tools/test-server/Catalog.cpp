/*
 * Implements the catalogue: the schema list, object definitions keyed by lower-cased store name,
 * and alias types, all behind one shared mutex. Readers take the mutex shared and return copies or
 * shared pointers; writers take it exclusively. Objects are held as shared pointers to const
 * definitions, so a caller that holds one keeps a consistent snapshot even after the object is
 * replaced or removed. Schema, object and user type ids come from counters that are advanced under
 * the lock.
 */
#include "Catalog.h"

#include "base/TextUtil.h"

#include <mutex>

namespace kalverin::tds {

// dbo objects keep the bare name. Schema "sales" with name "Orders" gives "sales.Orders", which is
// stored under the key "sales.orders".
std::string TObjectDef::StoreName() const { return SameText(schema, "dbo") ? name : schema + "." + name; }

const TColumnDef* TObjectDef::FindColumn(const std::string& column) const {
    for (const TColumnDef& c : columns)
        if (SameText(c.name, column)) return &c;
    return nullptr;
}

bool TObjectDef::HasColumnSet() const {
    for (const TColumnDef& c : columns)
        if (c.columnSet) return true;
    return false;
}

bool TObjectDef::LeftOutOfStar(const TColumnDef& column) const {
    return column.hidden || (column.sparse && HasColumnSet());
}

TCatalog::TCatalog() {
    // The schemas every SQL Server database has.
    schemas_ = {{"dbo", 1},
                {"guest", 2},
                {"INFORMATION_SCHEMA", 3},
                {"sys", 4},
                {"db_owner", 16384},
                {"db_accessadmin", 16385},
                {"db_securityadmin", 16386},
                {"db_ddladmin", 16387},
                {"db_backupoperator", 16389},
                {"db_datareader", 16390},
                {"db_datawriter", 16391},
                {"db_denydatareader", 16392},
                {"db_denydatawriter", 16393}};
    // sysname gets user type id 256 directly; AddAliasType numbers the others from 257.
    TAliasTypeDef sysname{"sys", "sysname", {}, false, 256};
    TSqlType::Parse("nvarchar(128)", sysname.base);
    aliasTypes_.push_back(sysname);
}

void TCatalog::AddAliasType(TAliasTypeDef type) {
    std::unique_lock lock(mutex_);
    type.userTypeId = nextUserTypeId_++;
    // A CLR type's base refers back to its own alias entry through the same id.
    if (type.base.IsUdt()) type.base.udtUserTypeId = type.userTypeId;
    aliasTypes_.push_back(std::move(type));
}

std::optional<TAliasTypeDef> TCatalog::FindAliasType(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const TAliasTypeDef& t : aliasTypes_)
        if (SameText(t.name, name)) return t;
    return std::nullopt;
}

std::vector<TAliasTypeDef> TCatalog::AliasTypes() const {
    std::shared_lock lock(mutex_);
    return aliasTypes_;
}

bool TCatalog::IsSchema(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& s : schemas_)
        if (SameText(s.first, name)) return true;
    return false;
}

// Besides the fixture's own database name, the four system database names are accepted.
bool TCatalog::IsDatabase(const std::string& name) const {
    return SameText(name, database_) || SameText(name, "master") || SameText(name, "tempdb") ||
           SameText(name, "model") || SameText(name, "msdb");
}

// Returns the name in its declared letter case, or the argument unchanged when no schema matches.
std::string TCatalog::SchemaName(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& s : schemas_)
        if (SameText(s.first, name)) return s.first;
    return name;
}

void TCatalog::AddSchema(const std::string& name) {
    // A name already present keeps its id; new schemas get ids from 5 upward.
    if (IsSchema(name)) return;
    std::unique_lock lock(mutex_);
    schemas_.push_back({name, nextSchemaId_++});
}

std::vector<std::pair<std::string, int>> TCatalog::Schemas() const {
    std::shared_lock lock(mutex_);
    return schemas_;
}

void TCatalog::AddObject(TObjectDef object) {
    std::unique_lock lock(mutex_);
    const std::string key = LowerAscii(object.StoreName());
    // Adding under an existing key replaces that object.
    objects_[key] = std::make_shared<const TObjectDef>(std::move(object));
}

void TCatalog::RemoveObject(const std::string& schema, const std::string& name) {
    // A probe object reuses StoreName, so removal and lookup build the key the same way AddObject
    // does.
    TObjectDef probe;
    probe.schema = schema;
    probe.name = name;
    std::unique_lock lock(mutex_);
    objects_.erase(LowerAscii(probe.StoreName()));
}

std::shared_ptr<const TObjectDef> TCatalog::Find(const std::string& schema, const std::string& name) const {
    TObjectDef probe;
    probe.schema = schema;
    probe.name = name;
    return FindByStoreName(probe.StoreName());
}

std::shared_ptr<const TObjectDef> TCatalog::FindByStoreName(const std::string& storeName) const {
    std::shared_lock lock(mutex_);
    const auto it = objects_.find(LowerAscii(storeName));
    return it == objects_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const TObjectDef>> TCatalog::Objects() const {
    std::shared_lock lock(mutex_);
    std::vector<std::shared_ptr<const TObjectDef>> out;
    for (const auto& [key, o] : objects_) out.push_back(o);
    return out;
}

int TCatalog::NextObjectId() {
    std::unique_lock lock(mutex_);
    const int id = nextObjectId_;
    // Each call advances the id by 16000057. From the start value 245575913, the 110th advance
    // reaches 2005582183, which is past the bound, so it wraps to 1000003 + 183 = 1000186.
    nextObjectId_ += 16000057;  // spread like real object ids
    if (nextObjectId_ > 2000000000) nextObjectId_ = 1000003 + (nextObjectId_ % 1000);
    return id;
}

}  // namespace kalverin::tds
