// The SQL Server catalogue statements against the test server's demo
// database, through the dictionary and the metadata reader that use them.

#include <gtest/gtest.h>

#include <algorithm>

#include "ServerFixture.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/UniMetaData.h"
#include "values/TableInfo.h"

namespace kalverin {
namespace {

// Linear search with exact, case-sensitive string equality, so each check must use the catalogue's
// exact spelling.
bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class MsSqlCatalogTest : public test::TestServerSuite {
protected:
    // The server starts once for the whole suite with the demo script loaded. Each test then reads
    // the same schemas, tables and views, and since these tests only read, none of them disturbs
    // another.
    static void SetUpTestSuite() { StartTestServer({"demo.sql"}); }
    void SetUp() override {
        connection_ = test::ConnectTestServer(*server_);
        // The dictionary is built on the raw connection pointer. connection_ is declared before
        // dictionary_, and members are destroyed in reverse order, so the connection outlives the
        // dictionary.
        dictionary_ = TDBObjectFactory::CreateDBDictionary(connection_.get());
    }

    // Reads the "Tables" metadata through TUniMetaData rather than the dictionary, turning each
    // row into "schema.table". Restriction values are passed as given, empty ones included, and
    // names come in the order the reader yields them.
    std::vector<std::string> MetaTableNames(const std::string& schema, const std::string& table,
                                            const std::string& type) {
        std::vector<std::string> names;
        for (const auto& row : test::MetaDataRows(
                 *connection_, "Tables", {{"TABLE_SCHEMA", schema}, {"TABLE_NAME", table}, {"TABLE_TYPE", type}},
                 {"TABLE_SCHEMA", "TABLE_NAME"}))
            names.push_back(row[0] + "." + row[1]);
        return names;
    }

    std::unique_ptr<TUniConnection> connection_;
    std::unique_ptr<TDBDictionary> dictionary_;
};

TEST_F(MsSqlCatalogTest, SchemasDatabasesTablesAndViews) {
    // The schema list holds user schemas such as sales and dbo; the next checks confirm that
    // db_owner is not among them.
    const auto schemas = dictionary_->GetSchemaNames();
    EXPECT_TRUE(Has(schemas, "sales"));
    EXPECT_TRUE(Has(schemas, "dbo"));
    EXPECT_FALSE(Has(schemas, "db_owner"));
    EXPECT_TRUE(Has(dictionary_->GetDatabaseNames(), "KalverinDemo"));

    // Only base tables of the named schema: the sales view OrderSummary and dbo's Customers must
    // both be absent.
    const auto tables = dictionary_->GetTableNames("sales");
    EXPECT_TRUE(Has(tables, "Orders"));
    EXPECT_TRUE(Has(tables, "OrderLines"));
    EXPECT_FALSE(Has(tables, "OrderSummary"));
    EXPECT_FALSE(Has(tables, "Customers"));  // another schema
    // The whole vector is compared, so sales must hold exactly one view.
    EXPECT_EQ(dictionary_->GetViewNames("sales"), std::vector<std::string>{"OrderSummary"});

    // Without restrictions the metadata lists every schema's tables.
    const auto all = MetaTableNames("", "", "TABLE");
    EXPECT_TRUE(Has(all, "dbo.Customers"));
    EXPECT_TRUE(Has(all, "sales.Orders"));
    // Restricting only the name shows that Orders exists in sales alone, the same fact the last
    // check of the next test makes through the dictionary.
    EXPECT_EQ(MetaTableNames("", "Orders", ""), std::vector<std::string>{"sales.Orders"});
}

TEST_F(MsSqlCatalogTest, TableInfoOfTheDemoOrders) {
    // Fields come in column order. DefaultValues keep the catalogue's own text, parentheses
    // included, and the flag lists hold the texts "-1" and "0".
    auto orders = dictionary_->GetTableInfo("sales", "Orders");
    EXPECT_EQ(orders->Fields, (std::vector<std::string>{"OrderID", "CustomerID", "OrderedAt", "ShippedAt", "Total",
                                                        "Status", "Comment"}));
    EXPECT_EQ(orders->DefaultValues.Value("OrderedAt"), "(getdate())");
    EXPECT_EQ(orders->NotNulls.Value("OrderedAt"), "-1");
    EXPECT_EQ(orders->NotNulls.Value("ShippedAt"), "0");
    EXPECT_EQ(orders->FieldTypes.Value("OrderedAt"), "datetime");
    EXPECT_EQ(orders->FieldTypes.Value("Total"), "money");
    EXPECT_EQ(orders->NotNulls.Value("Total"), "-1");
    EXPECT_EQ(orders->FieldTypes.Value("Comment"), "nvarchar(400)");
    EXPECT_EQ(orders->PrimaryKeys.Value("OrderID"), "-1");
    EXPECT_EQ(orders->Identities.Value("OrderID"), "-1");
    // An included column is not part of the index key.
    EXPECT_EQ(orders->Indexes.Value("IX_Orders_Customer"), "CustomerID");
    // The index's columns come as text listing only key columns, and the type text for an ordinary
    // index is "NON_UNIQUE".
    EXPECT_EQ(orders->IndexTypes.Value("IX_Orders_Customer"), "NON_UNIQUE");

    auto lines = dictionary_->GetTableInfo("sales", "OrderLines");
    EXPECT_EQ(lines->PrimaryKeys.Value("OrderID"), "-1");
    // In a two-column key, each column is marked separately.
    EXPECT_EQ(lines->PrimaryKeys.Value("LineNo"), "-1");
    EXPECT_EQ(lines->FieldTypes.Value("UnitPrice"), "decimal(10,2)");
    EXPECT_EQ(lines->FieldTypes.Value("Discount"), "numeric(4,3)");
    EXPECT_TRUE(lines->Identities.Empty());

    // The same table name in another schema is not mixed in.
    EXPECT_TRUE(dictionary_->GetTableInfo("dbo", "Orders")->Fields.empty());
}

// Names travel as parameters: quotes and SQL fragments in them are only text.
TEST_F(MsSqlCatalogTest, NamesCannotChangeTheStatements) {
    // Each name mixes quotes, a comment marker or a closing bracket with SQL. Every lookup must
    // come back empty instead of failing or matching.
    for (const std::string name : {"x' or '1'='1", "Orders'--", "Orders]; drop table sales.Orders; --"}) {
        EXPECT_TRUE(dictionary_->GetTableNames(name).empty()) << name;
        EXPECT_TRUE(dictionary_->GetDBFieldTypes("sales", name).Empty()) << name;
        auto info = dictionary_->GetTableInfo(name, name);
        EXPECT_TRUE(info->Fields.empty()) << name;
        EXPECT_TRUE(info->PrimaryKeys.Empty()) << name;
        EXPECT_TRUE(info->Identities.Empty()) << name;
        EXPECT_TRUE(MetaTableNames("sales", name, "").empty()) << name;
    }
    // Orders still has its seven fields afterwards, so none of the texts above ran as a statement.
    EXPECT_EQ(dictionary_->GetFieldNames("sales", "Orders").size(), 7u);
}

}  // namespace
}  // namespace kalverin
