// The dictionary on tables whose SELECT * is not their column list: hidden
// period columns are named explicitly so that a conversion can map them, and
// a column set stands for the sparse columns it holds.

#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/DBTableStruct.h"
#include "values/TableInfo.h"

namespace kalverin {
namespace {

using Names = std::vector<std::string>;

class MsSqlSystemColumnsTest : public test::TestServerSuite {
protected:
    static void SetUpTestSuite() { StartTestServer({test::DBFixture("system_columns.sql")}); }
    void SetUp() override {
        connection_ = test::ConnectTestServer(*server_);
        dictionary_ = TDBObjectFactory::CreateDBDictionary(connection_.get());
    }

    std::unique_ptr<TUniConnection> connection_;
    std::unique_ptr<TDBDictionary> dictionary_;
};

TEST_F(MsSqlSystemColumnsTest, HiddenPeriodColumnsAreReadByName) {
    EXPECT_EQ(dictionary_->GetSelectAllSQL("dbo", "Contracts"),
              "select [id],[holder],[valid_from],[valid_to],[fee] from [dbo].[Contracts]");
    EXPECT_EQ(dictionary_->GetFieldNames("dbo", "Contracts"), (Names{"id", "holder", "valid_from", "valid_to", "fee"}));
    // Tables that hide nothing keep the plain statement.
    EXPECT_EQ(dictionary_->GetSelectAllSQL("dbo", "Notes"), "select * from [dbo].[Notes]");
    EXPECT_EQ(dictionary_->GetFieldNames("dbo", "ContractsHistory"),
              (Names{"id", "holder", "valid_from", "valid_to", "fee"}));

    const auto info = dictionary_->GetTableInfo("dbo", "Contracts");
    EXPECT_EQ(info->Fields, (Names{"id", "holder", "valid_from", "valid_to", "fee"}));
    EXPECT_EQ(info->FieldTypes.Value("valid_from"), "datetime2");
    EXPECT_EQ(info->NotNulls.Value("valid_to"), "-1");
    EXPECT_EQ(info->Identities.Value("id"), "-1");
}

TEST_F(MsSqlSystemColumnsTest, AColumnSetStandsForItsSparseColumns) {
    EXPECT_EQ(dictionary_->GetFieldNames("dbo", "Parts"), (Names{"id", "code", "props"}));
    const auto parts = dictionary_->GetTableInfo("dbo", "Parts");
    EXPECT_EQ(parts->Fields, (Names{"id", "code", "props"}));
    EXPECT_EQ(parts->FieldTypes.Value("props"), "xml");
    // Without a column set, sparse columns are columns like any other.
    EXPECT_EQ(dictionary_->GetTableInfo("dbo", "Notes")->Fields, (Names{"id", "note"}));
    EXPECT_EQ(dictionary_->GetFieldNames("dbo", "Notes"), (Names{"id", "note"}));
}

}  // namespace
}  // namespace kalverin
