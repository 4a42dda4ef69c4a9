#include "db/creators/DBFTableCreator.h"

#include <algorithm>
#include <cctype>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/DBObjectFactory.h"
#include "dbf/formats/DBFDBase.h"
#include "log/Log.h"
#include "values/DBFDestTypeMap.h"
#include "values/TableInfoMapper.h"

namespace kalverin {

namespace {

// A tag name of letters, digits and "_" only, as every reader of index files expects.
std::string PlainTagName(const std::string& name) {
    std::string tag;
    for (unsigned char c : name) tag += std::isalnum(c) || c == '_' ? static_cast<char>(c) : '_';
    if (tag.empty() || std::isdigit(static_cast<unsigned char>(tag[0]))) tag.insert(0, "i");
    return tag;
}

}  // namespace

std::string SafeDBFTableName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return safe;
}

TDBFTableCreator::TDBFTableCreator() { helper_ = std::make_unique<TDBFDBHelper>(); }

std::vector<std::string> TDBFTableCreator::TypeNames() const {
    std::vector<std::string> names = {"Varchar(254)", "Memo", "Numeric",  "Integer", "Double", "Float",
                                      "DateTime",     "Date", "Currency", "Logical", "General"};
    // The type columns start with is always among the choices.
    const std::string defaultType = DefaultType();
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, defaultType); }))
        names.insert(names.begin(), defaultType);
    return names;
}

std::vector<std::string> TDBFTableCreator::AcceptedTypeNames() const {
    std::vector<std::string> accepted;
    for (const auto& type : TypeNames())
        if (DBFFormatAcceptsType(format_, MapFieldType(type))) accepted.push_back(type);
    // The format's own text type is always offered (the common list's
    // Varchar exists only in Visual FoxPro tables).
    const std::string text = DefaultType();
    if (!text.empty() && std::find(accepted.begin(), accepted.end(), text) == accepted.end())
        accepted.insert(accepted.begin(), text);
    return accepted;
}

std::string TDBFTableCreator::KindDefaultType() const { return DBFDefaultFieldType(format_); }

size_t TDBFTableCreator::TagNameWidth() const { return format_ == TDBFFormat::dfdBaseVII ? 32 : 10; }

bool TDBFTableCreator::CanIndex(const std::string& field, const std::string& what) {
    const std::string table = tableInfo_->TableName;
    const std::string type = ColumnType(field);
    if (!IsIndexableDBFType(type, format_)) {
        Warn(what + " on " + table + "." + field + " left out: a " + type + " field cannot be indexed in " +
             DBFFormatName(format_) + " tables");
        return false;
    }
    return true;
}

bool TDBFTableCreator::KeepPrimaryKeyColumn(const std::string& field) { return CanIndex(field, "Primary key"); }

void TDBFTableCreator::BuildIndexSQL() {
    const TTableInfo& info = *tableInfo_;
    indexSQLs_.clear();
    usedIndexNames_.clear();
    warnings_.resize(tableWarningCount_);
    const size_t width = TagNameWidth();
    // The store names the key's tags "pk_" + table, then "_2", "_3", ... for further key columns.
    std::vector<std::string> tagged;
    for (const std::string& key : primaryKeys_) {
        FreeIndexName(LowerAscii("pk_" + info.TableName), width);
        tagged.push_back(key);
    }
    const std::string qualified = helper_->GetQualifiedName(info.Schema, info.TableName);
    for (const auto& [index, list] : info.Indexes.Entries()) {
        const std::vector<std::string> columns = IndexColumns(list);
        if (std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return IsPrimaryKeyColumn(c); }))
            continue;
        // One tag per column: the store's index statement takes one field.
        // A unique index of one NOT NULL column becomes a unique (candidate)
        // tag, as the primary key does. The columns of a unique index of
        // several get plain tags, since no one of them is unique alone; so
        // does a column that takes NULL, which a format without NULL would
        // store as blanks that then repeat.
        const bool unique = columns.size() == 1 && SameText(Trim(info.IndexTypes.Value(index)), "UNIQUE") &&
                            info.IsNotNull(columns.front());
        for (const std::string& column : columns) {
            const auto at = std::find_if(info.Fields.begin(), info.Fields.end(),
                                         [&](const std::string& f) { return SameText(f, column); });
            if (at == info.Fields.end()) {
                Warn("Index " + index + " on " + info.TableName + "." + column + " left out: no such field");
                continue;
            }
            if (std::any_of(tagged.begin(), tagged.end(), [&](const std::string& t) { return SameText(t, column); }))
                continue;
            if (!CanIndex(*at, "Index " + index)) continue;
            tagged.push_back(*at);
            const std::string tag = FreeIndexName(PlainTagName(ReplaceAll(index, " ", "")), width);
            const std::string field = CreatedFieldName(static_cast<size_t>(at - info.Fields.begin()));
            indexSQLs_.push_back(std::string(unique ? "create unique index " : "create index ") +
                                 helper_->QuoteName(tag) + " on " + qualified + " " + helper_->QuoteName(field));
        }
    }
}

void TDBFTableCreator::CheckBeforeCreate() const {
    const std::string& name = tableInfo_->TableName;
    if (Trim(name).empty() || SafeDBFTableName(name) != name)
        throw EKalverinError("Table name \"" + name +
                             "\" cannot be a DBF file name: it must not be empty or "
                             "hold \".\", \"/\", \"\\\" or control characters");
}

void TDBFTableCreator::AfterCreateTable() {
    if (!connection_) return;
    const TTableInfo& info = *tableInfo_;
    auto dictionary = TDBObjectFactory::CreateDBDictionary(connection_);
    std::vector<std::string> names = dictionary->GetFieldNames(info.Schema, info.TableName);
    std::erase_if(names, [](const std::string& n) { return SameText(n, "_NullFlags"); });
    if (names.size() != info.Fields.size())
        throw EKalverinError("Table " + info.TableName + " was created with " + std::to_string(names.size()) +
                             " fields instead of " + std::to_string(info.Fields.size()));
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != info.Fields[i])
            TLog::GetLogger()->Info("Field " + info.Fields[i] + " of " + info.TableName + " was created as " +
                                    names[i]);
    createdFieldNames_ = names;
}

}  // namespace kalverin
