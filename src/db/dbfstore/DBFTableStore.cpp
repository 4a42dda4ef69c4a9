/*
 * Wraps the DBF store's classes behind the table-store interfaces. TDBFTableStore hands out a new
 * wrapper for each request, built over the connection's database or over a statement it prepares.
 * Every wrapper method forwards to the wrapped object. The exception is the statement's Execute,
 * which moves the caller's values into its named parameters for the duration of the call.
 * OpenKeyedRows turns the store's refusal into a null result.
 */
#include "db/dbfstore/DBFTableStore.h"

#include <algorithm>
#include <utility>

#include "base/Error.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFKeyedRows.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFReplaceTable.h"
#include "dbf/sql/DBFTableAppender.h"

namespace kalverin {

namespace {

class TDBFStoreStatement : public TStoreStatement {
public:
    // Parameters are named once here and start as null. Each Execute fills their values by
    // position.
    TDBFStoreStatement(std::unique_ptr<TDBFPreparedStatement> statement, const std::vector<std::string>& paramNames)
        : statement_(std::move(statement)) {
        for (const std::string& name : paramNames) params_.push_back({name, TVirtualValue::Null()});
    }

    long long Execute(std::vector<TVirtualValue>& values) override {
        // The values are swapped in and out rather than copied: a row's
        // texts are not copied once more on their way to the table.
        const size_t count = std::min(values.size(), params_.size());
        SwapValues(values, count);
        // The guard swaps the values back on return or on an exception. After the call the
        // caller's vector holds its own values again and params_ holds its nulls.
        struct TSwapBack {
            TDBFStoreStatement& self;
            std::vector<TVirtualValue>& values;
            size_t count;
            ~TSwapBack() { self.SwapValues(values, count); }
        } swapBack{*this, values, count};
        return statement_->Execute(params_);
    }
    const TDBFValueChanges& ValueChanges() const override { return statement_->ValueChanges(); }
    long long UnchangedRows() const override { return statement_->UnchangedRows(); }

private:
    // This is noexcept because it runs from the guard's destructor. Swapping the same range twice
    // restores both sides.
    void SwapValues(std::vector<TVirtualValue>& values, size_t count) noexcept {
        for (size_t i = 0; i < count; ++i) std::swap(params_[i].Value, values[i]);
    }

    std::unique_ptr<TDBFPreparedStatement> statement_;
    TDBFParams params_;
};

class TDBFStoreAppender : public TStoreAppender {
public:
    TDBFStoreAppender(TDBFDatabase& database, const std::string& table, const std::vector<std::string>& columns)
        : appender_(database, table, columns) {}
    void Append(std::vector<TVirtualValue>& values) override { appender_.Append(values); }
    const TDBFValueChanges& ValueChanges() const override { return appender_.ValueChanges(); }

private:
    TDBFTableAppender appender_;
};

class TDBFStoreKeyedRows : public TStoreKeyedRows {
public:
    TDBFStoreKeyedRows(TDBFDatabase& database, const std::string& table, const std::vector<std::string>& columns,
                       const std::vector<size_t>& keyColumns)
        : rows_(database, table, columns, keyColumns) {}
    bool Find(const std::vector<TVirtualValue>& values) override { return rows_.Find(values); }
    long long Found() const override { return rows_.Found(); }
    long long Update(const std::vector<TVirtualValue>& values) override { return rows_.Update(values); }
    const TDBFValueChanges& ValueChanges() const override { return rows_.ValueChanges(); }
    long long UnchangedRows() const override { return rows_.UnchangedRows(); }

private:
    TDBFKeyedRows rows_;
};

class TDBFStoreTable : public TStoreTable {
public:
    // Keeps a reference to the database's table object, not a copy. The setters act on that
    // table's file.
    explicit TDBFStoreTable(TDBFData& table) : table_(table) {}
    const std::string& FileName() const override { return table_.FileName(); }
    void SetRefuseValueChanges(bool refuse) override { table_.File().SetRefuseValueChanges(refuse); }
    void SetNameValueChanges(bool name) override { table_.File().SetNameValueChanges(name); }
    const TDBFValueChange& LastRefusal() const override { return table_.File().LastRefusal(); }

private:
    TDBFData& table_;
};

class TDBFStoreReplacement : public TStoreReplacement {
public:
    // The replacement begins as soon as the wrapper is made, and the other methods act on that one
    // replacement.
    TDBFStoreReplacement(TDBFDatabase& database, const std::string& table) { replace_.Begin(database, table); }
    bool Active() const override { return replace_.Active(); }
    const std::string& WorkName() const override { return replace_.WorkName(); }
    void Commit() override { replace_.Commit(); }
    void Discard() noexcept override { replace_.Discard(); }

private:
    TDBFReplaceTable replace_;
};

}  // namespace

std::string TDBFTableStore::Folder() const { return store_.Database().Path(); }

std::unique_ptr<TStoreTable> TDBFTableStore::FindTable(const std::string& name) {
    TDBFData* table = store_.Database().FindTable(name);
    // A table the database does not find gives null rather than an error.
    if (!table) return nullptr;
    return std::make_unique<TDBFStoreTable>(*table);
}

std::unique_ptr<TStoreStatement> TDBFTableStore::Prepare(const std::string& sql,
                                                         const std::vector<std::string>& paramNames) {
    return std::make_unique<TDBFStoreStatement>(store_.Prepare(sql), paramNames);
}

std::unique_ptr<TStoreAppender> TDBFTableStore::OpenAppender(const std::string& table,
                                                             const std::vector<std::string>& columns) {
    return std::make_unique<TDBFStoreAppender>(store_.Database(), table, columns);
}

std::unique_ptr<TStoreKeyedRows> TDBFTableStore::OpenKeyedRows(const std::string& table,
                                                               const std::vector<std::string>& columns,
                                                               const std::vector<size_t>& keyColumns) {
    try {
        // An EKalverinError from building the keyed rows gives null instead of reaching the
        // caller. Exceptions of other types still pass through.
        return std::make_unique<TDBFStoreKeyedRows>(store_.Database(), table, columns, keyColumns);
    } catch (const EKalverinError&) {
        return nullptr;  // no tag narrows the key, or a key the store does not look up itself
    }
}

std::unique_ptr<TStoreReplacement> TDBFTableStore::BeginReplace(const std::string& table) {
    return std::make_unique<TDBFStoreReplacement>(store_.Database(), table);
}

}  // namespace kalverin
