/*
 * Builds and runs the CREATE TABLE and CREATE INDEX statements for a table description, taking the
 * kind-specific parts from virtual methods that subclasses override. BuildSQL makes the table
 * statement and calls BuildIndexSQL. CreateTable runs that statement, lets AfterCreateTable read
 * the result back, and rebuilds the index statements, which CreateIndexes then runs. Warnings
 * before tableWarningCount_ belong to the table statement; later ones belong to the indexes.
 */
#include "db/creators/TableCreator.h"

#include <algorithm>

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/Settings.h"
#include "base/TextUtil.h"
#include "db/SqlExecutor.h"
#include "log/Log.h"

namespace kalverin {

namespace {

// Name cleaning: removed, then removed, then replaced by "_" (in this order), then the full-width
// parentheses replaced by "_".
const std::vector<std::string> kRemovedQuotes = {"\"", "[", "]"};
const std::vector<std::string> kRemovedMarks = {"(", ")", "'", "#", "$"};
const std::vector<std::string> kReplacedSeparators = {" ", "\t", "/", ".", ",", ";", ":", "-", "+", "<br/>", "<br>"};
const std::vector<std::string> kReplacedFullWidth = {"\xEF\xBC\x88", "\xEF\xBC\x89"};

// Example: "[Unit Price] ($)" loses the brackets, then "(", ")" and "$", leaving "Unit Price ",
// whose spaces become "_" to give "Unit_Price_". The result is then cut to maxLength UTF-8
// characters.
std::string CleanName(const std::string& name, size_t maxLength) {
    std::string result = Trim(name);
    for (const auto& s : kRemovedQuotes) result = ReplaceAll(result, s, "");
    for (const auto& s : kRemovedMarks) result = ReplaceAll(result, s, "");
    for (const auto& s : kReplacedSeparators) result = ReplaceAll(result, s, "_");
    for (const auto& s : kReplacedFullWidth) result = ReplaceAll(result, s, "_");
    if (Utf8Length(result) > maxLength) result = Utf8Left(result, maxLength);
    return result;
}

// Returns an empty string when the name is acceptable. A name that is too long is reported alone;
// otherwise every mark and separator the name holds is listed, each followed by a space. Quotes
// are not checked.
std::string CheckName(const std::string& what, const std::string& name, size_t maxLength) {
    if (Utf8Length(name) > maxLength) return what + " length can not > " + std::to_string(maxLength) + ".";
    std::string found;
    for (const auto* set : {&kRemovedMarks, &kReplacedSeparators})
        for (const auto& s : *set)
            if (name.find(s) != std::string::npos) found += s + " ";
    if (found.empty()) return {};
    return what + " can not contain char \" " + found + " \".";
}

}  // namespace

// The configured default type is read once, here, and trimmed. When it is left empty, the kind's
// own default applies.
TTableCreator::TTableCreator()
    : helper_(std::make_unique<TDBHelper>()),
      configuredDefaultType_(Trim(ReadConfigSettings(ConfigFileName()).DefaultFieldType)) {}
TTableCreator::~TTableCreator() = default;

std::string TTableCreator::DefaultType() const {
    return configuredDefaultType_.empty() ? KindDefaultType() : configuredDefaultType_;
}

std::string TTableCreator::CleanTableName(const std::string& name) const {
    return AdjustName(CleanName(name, MaxTableNameLength()));
}

std::string TTableCreator::CleanFieldName(const std::string& name) const {
    return AdjustName(CleanName(name, MaxFieldNameLength()));
}

std::string TTableCreator::CheckTableName(const std::string& name) const {
    return CheckName("Table Name", name, MaxTableNameLength());
}

std::string TTableCreator::CheckFieldName(const std::string& name) const {
    return CheckName("Field Name", name, MaxFieldNameLength());
}

std::string TTableCreator::CheckIndexName(const std::string& name) const {
    return CheckName("Index Name", name, MaxFieldNameLength());
}

void TTableCreator::Warn(const std::string& text) { warnings_.push_back(text); }

void TTableCreator::LogWarnings(size_t from) const {
    for (size_t i = from; i < warnings_.size(); ++i) TLog::GetLogger()->Log(TLogLevel::Warn, warnings_[i]);
}

// A type that is missing or blank in the description falls back to DefaultType.
std::string TTableCreator::ColumnType(const std::string& field) const {
    const std::string type = Trim(tableInfo_->FieldTypes.Value(field));
    return type.empty() ? DefaultType() : type;
}

std::vector<std::string> TTableCreator::IndexColumns(const std::string& list) {
    std::vector<std::string> columns;
    for (const std::string& part : Split(list, ',')) {
        const std::string column = Trim(part);
        if (!column.empty()) columns.push_back(column);
    }
    return columns;
}

bool TTableCreator::IsPrimaryKeyColumn(const std::string& field) const { return tableInfo_->IsPrimaryKey(field); }

std::string TTableCreator::PrimaryKeyName() const {
    const std::string name = "pk_" + ReplaceAll(ReplaceAll(tableInfo_->TableName, " ", ""), "-", "_");
    return Utf8Length(name) > MaxFieldNameLength() ? Utf8Left(name, MaxFieldNameLength()) : name;
}

// Cuts `name` to `width` UTF-8 characters. While that matches a used name (also cut, compared in
// any case), it tries a shorter cut plus "_1", "_2", ... that stays within width, and then records
// the result. Example: with "idx_name" used and width 10, "idx_name" gives "idx_name_1".
std::string TTableCreator::FreeIndexName(const std::string& name, size_t width) {
    auto cut = [](const std::string& text, size_t w) { return Utf8Length(text) > w ? Utf8Left(text, w) : text; };
    auto taken = [&](const std::string& candidate) {
        return std::any_of(usedIndexNames_.begin(), usedIndexNames_.end(),
                           [&](const std::string& used) { return SameText(cut(used, width), candidate); });
    };
    std::string candidate = cut(name, width);
    for (int n = 1; taken(candidate); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        candidate = cut(name, width > suffix.size() ? width - suffix.size() : 0) + suffix;
    }
    usedIndexNames_.push_back(candidate);
    return candidate;
}

std::string TTableCreator::CreatedFieldName(size_t i) const {
    if (i < createdFieldNames_.size()) return createdFieldNames_[i];
    return tableInfo_ ? tableInfo_->Fields.at(i) : std::string();
}

void TTableCreator::BuildSQL() {
    if (!tableInfo_) throw EKalverinError("TTableCreator: no table description is set");
    TTableInfo& info = *tableInfo_;
    warnings_.clear();
    createdFieldNames_ = info.Fields;

    // Where the kind keeps the source's nullability, each field takes NULL
    // exactly when its source column does, and key columns never do.
    const bool sourceNullability = KeepsSourceNullability();
    if (!sourceNullability) {
        // Key columns and the columns of a one-column unique index are NOT NULL; no other flag is kept.
        info.NotNulls.Clear();
        for (const std::string& field : info.Fields)
            if (info.IsPrimaryKey(field)) info.NotNulls.SetValue(field, "-1");
        for (const auto& [index, columns] : info.Indexes.Entries())
            if (columns.find(',') == std::string::npos && SameText(info.IndexTypes.Value(index), "UNIQUE"))
                info.NotNulls.SetValue(Trim(columns), "-1");
    }

    const std::string qualified = helper_->GetQualifiedName(info.Schema, info.TableName);
    std::string text = "create table " + qualified + " (" + CRLF;
    std::string keys;
    primaryKeys_.clear();
    TFieldInfo column;
    for (const std::string& field : info.Fields) {
        column.Assign(info, field);
        text += helper_->QuoteName(column.Name) + " " + MapFieldType(ColumnType(field));
        if (!column.DefaultValue.empty()) text += GetDefaultClause(column.DefaultValue);
        if (info.IsNotNull(field) || (sourceNullability && column.PrimaryKey)) text += " not null ";
        if (column.Identity) text += GetIdentityClause();
        text += std::string(",") + CRLF;
        // A key column joins the PRIMARY KEY constraint only if KeepPrimaryKeyColumn accepts it
        // (for DBF, only when the field can be indexed). It is declared as a column either way.
        if (column.PrimaryKey && KeepPrimaryKeyColumn(field)) {
            keys += helper_->QuoteName(column.Name) + ",";
            primaryKeys_.push_back(field);
        }
    }
    // The constraint is added only if no "PRIMARY KEY" text appears yet (in any case), and the
    // last column's trailing comma separates it; otherwise that comma is trimmed off. Example: key
    // id and field name end in "CONSTRAINT <pk_table> PRIMARY KEY(<id>)".
    if (!keys.empty() && UpperAscii(text).find("PRIMARY KEY") == std::string::npos) {
        keys.pop_back();
        text += "CONSTRAINT " + helper_->QuoteName(PrimaryKeyName()) + " PRIMARY KEY(" + keys + ")";
    } else {
        text = Trim(text);
        if (!text.empty() && text.back() == ',') text.pop_back();
    }
    createTableSQL_ = text + CRLF + ")" + GetTableSuffix();
    // The warnings so far belong to the table statement; BuildIndexSQL trims the list back to this
    // count.
    tableWarningCount_ = warnings_.size();
    BuildIndexSQL();
}

// Skips indexes with no columns or with a primary key column. Each other index becomes one
// statement over all its columns, unique when its trimmed type is UNIQUE in any case.
void TTableCreator::BuildIndexSQL() {
    const TTableInfo& info = *tableInfo_;
    indexSQLs_.clear();
    usedIndexNames_.clear();
    warnings_.resize(tableWarningCount_);
    const std::string qualified = helper_->GetQualifiedName(info.Schema, info.TableName);
    for (const auto& [index, list] : info.Indexes.Entries()) {
        const std::vector<std::string> columns = IndexColumns(list);
        if (columns.empty() ||
            std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return IsPrimaryKeyColumn(c); }))
            continue;
        // Spaces are removed, the name is cut, "." becomes "_", and FreeIndexName keeps the name
        // distinct among this table's index names.
        std::string name = ReplaceAll(index, " ", "");
        if (Utf8Length(name) > MaxFieldNameLength()) name = Utf8Left(name, MaxFieldNameLength());
        name = FreeIndexName(ReplaceAll(name, ".", "_"), MaxFieldNameLength());
        const bool unique = SameText(Trim(info.IndexTypes.Value(index)), "UNIQUE");
        indexSQLs_.push_back(std::string("create ") + (unique ? "unique " : "") + "index " + helper_->QuoteName(name) +
                             " on " + qualified + " (" + helper_->JoinQuotedNames(columns) + ")");
    }
}

bool TTableCreator::CreateTableAndIndexes() {
    if (!CreateTable()) return false;
    CreateIndexes();
    return true;
}

bool TTableCreator::CreateTable() {
    if (!executor_) throw EKalverinError("TTableCreator: no SQL executor is set");
    BuildSQL();
    // Index warnings are dropped so that only the table's warnings are logged now.
    // CheckBeforeCreate may still refuse before anything runs.
    warnings_.resize(tableWarningCount_);
    CheckBeforeCreate();
    LogWarnings(0);
    if (!executor_->Execute(createTableSQL_)) return false;
    // If reading the result back fails, the new table is dropped and the original exception is
    // rethrown; a failing drop is only logged.
    try {
        AfterCreateTable();
    } catch (...) {
        // A table that is not what was asked for is taken back: a failed
        // creation leaves no files behind.
        const std::string drop = "drop table " + helper_->GetQualifiedName(tableInfo_->Schema, tableInfo_->TableName);
        try {
            executor_->Execute(drop);
        } catch (...) {
            LogCaughtException(TLogLevel::Warn, "TTableCreator: " + drop);
        }
        throw;
    }
    // Rebuilding here makes the index statements use the field names that AfterCreateTable stored,
    // for creators whose BuildIndexSQL asks CreatedFieldName.
    BuildIndexSQL();  // with the names the table was created with
    return true;
}

// Logs the index warnings first, then runs each statement. A std::exception from one statement is
// recorded and logged at once, and the loop goes on.
void TTableCreator::CreateIndexes() {
    if (!executor_) throw EKalverinError("TTableCreator: no SQL executor is set");
    LogWarnings(tableWarningCount_);
    for (const std::string& sql : indexSQLs_) {
        try {
            executor_->Execute(sql);
        } catch (const std::exception& e) {
            // The table exists: a missing index is a warning, not a failed creation.
            Warn("Index not created: " + sql + CRLF + e.what());
            LogWarnings(warnings_.size() - 1);
        }
    }
}

std::string TTableCreator::GetSQLText() const {
    std::string text = createTableSQL_ + CRLF;
    for (const std::string& sql : indexSQLs_) text += sql + CRLF;
    return text;
}

// The class name comes from MakeKindClassName with the suffix "TableCreator", and TRttiUtil
// creates the object by that name.
std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& kindOrProvider) {
    return TRttiUtil::CreateObjectAs<TTableCreator>(MakeKindClassName(kindOrProvider, "TableCreator"));
}

}  // namespace kalverin
