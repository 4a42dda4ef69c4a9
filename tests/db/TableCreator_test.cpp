// Table creators: statement texts, names, and tables made in real DBF folders
// of every format and on the test server, read back through their catalogues.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ServerFixture.h"
#include "TestSupport.h"
#include "base/Settings.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/creators/CreateDestTableCommand.h"
#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/creators/MsSqlTableCreator.h"
#include "db/creators/TableCreateHelper.h"
#include "db/SqlExecutor.h"
#include "db/UniQuery.h"

namespace kalverin {
namespace {

using test::TestServerProcess;

// Runs statements on nothing: for building texts only.
class TNoExecutor : public TSqlExecutor {
public:
    bool Execute(const std::string& sql) override { return true; }
};

// Two fields with empty types, so each takes the creator's default type, and id as the single
// primary-key column.
TTableInfo OrdersInfo(const std::string& table) {
    TTableInfo info;
    info.TableName = table;
    info.AddField("id", "");
    info.AddField("name", "");
    info.PrimaryKeys.SetValue("id", "-1");
    return info;
}

TEST(TableCreatorTest, CreateTableTextsPerKind) {
    RegisterDBClasses();
    TDBFTableCreator dbf;
    dbf.SetDBFFormat(TDBFFormat::dfVisualFoxPro);
    TTableInfo info = OrdersInfo("T");
    // The creator reads info through this pointer when BuildSQL runs, so each change below takes
    // effect only after BuildSQL is called again.
    dbf.SetTableInfo(&info);
    dbf.BuildSQL();
    // The key column gets "not null" and a constraint named pk_ plus the table name; the lines are
    // joined with CRLF.
    EXPECT_EQ(
        dbf.CreateTableSQL(),
        "create table T (\r\nid Varchar(254) not null ,\r\nname Varchar(254),\r\nCONSTRAINT pk_T PRIMARY KEY(id)\r\n)");
    info.PrimaryKeys.Clear();
    dbf.BuildSQL();
    // Without a key, id loses its "not null" and no constraint is written.
    EXPECT_EQ(dbf.CreateTableSQL(), "create table T (\r\nid Varchar(254),\r\nname Varchar(254)\r\n)");
    // A DBF field takes NULL as its source column does: a NOT NULL column stays so, a nullable
    // column with a one-column unique index stays nullable.
    info.NotNulls.SetValue("name", "-1");
    info.Indexes.SetValue("ux_id", "id");
    info.IndexTypes.SetValue("ux_id", "UNIQUE");
    dbf.BuildSQL();
    // name turns NOT NULL from NotNulls, while the unique index on id leaves id nullable.
    EXPECT_EQ(dbf.CreateTableSQL(), "create table T (\r\nid Varchar(254),\r\nname Varchar(254) not null \r\n)");

    TMsSqlTableCreator mssql;
    TTableInfo orders = OrdersInfo("my orders");
    orders.Schema = "dbo";
    orders.AddField("owner", "nvarchar(50)");
    orders.AddField("n]x", "int");
    orders.AddField("qty", "int");
    // A plain-value default is quoted with its inner quote doubled, while the parenthesized
    // default on qty is written as it stands.
    orders.DefaultValues.SetValue("owner", "O'Brien");
    // A default as the catalogue gives it: an expression in parentheses.
    orders.DefaultValues.SetValue("qty", "((1))");
    orders.Identities.SetValue("n]x", "-1");
    // NULL and NOT NULL as described; a one-column unique index makes no column NOT NULL.
    orders.NotNulls.SetValue("name", "-1");
    orders.Indexes.SetValue("ix owner", "owner");
    orders.IndexTypes.SetValue("ix owner", "UNIQUE");
    orders.Indexes.SetValue("ix.owner", "owner, n]x");
    orders.Indexes.SetValue("ixowner", "name");
    orders.Indexes.SetValue("ix_key", "name,id");  // holds a key column: left out
    mssql.SetTableInfo(&orders);
    mssql.BuildSQL();
    // Names are bracketed with "]" doubled, so n]x becomes [n]]x]. The constraint name drops the
    // space of "my orders", and the empty types of id and name take nvarchar(255).
    EXPECT_EQ(mssql.CreateTableSQL(),
              "create table [dbo].[my orders] (\r\n[id] nvarchar(255) not null ,\r\n[name] nvarchar(255) not null ,\r\n"
              "[owner] nvarchar(50) DEFAULT 'O''Brien' ,\r\n[n]]x] int IDENTITY,\r\n[qty] int DEFAULT ((1)) ,\r\n"
              "CONSTRAINT [pk_myorders] PRIMARY KEY([id])\r\n)");
    // Index names are cleaned and kept distinct. "ix owner" loses its space to become ixowner,
    // "ix.owner" turns its dot into ix_owner, and "ixowner", now taken, becomes ixowner_1. Only
    // the first is unique, and ix_key is absent.
    EXPECT_EQ(mssql.IndexSQLs(),
              (std::vector<std::string>{"create unique index [ixowner] on [dbo].[my orders] ([owner])",
                                        "create index [ix_owner] on [dbo].[my orders] ([owner],[n]]x])",
                                        "create index [ixowner_1] on [dbo].[my orders] ([name])"}));
    // The full text is the create statement followed by each index statement in order, each ending
    // with CRLF.
    EXPECT_EQ(mssql.GetSQLText(), mssql.CreateTableSQL() + "\r\n" + mssql.IndexSQLs()[0] + "\r\n" +
                                      mssql.IndexSQLs()[1] + "\r\n" + mssql.IndexSQLs()[2] + "\r\n");
}

TEST(TableCreatorTest, NamesAreCleanedAndChecked) {
    TDBFTableCreator dbf;
    TMsSqlTableCreator mssql;
    EXPECT_EQ(dbf.CleanFieldName("Unit Price ($)"), "Unit_Price_");
    EXPECT_EQ(dbf.CleanFieldName(" [a\"b].c-d+e<br>f\xEF\xBC\x88g "), "ab_c_d_e_f_g");
    // CheckFieldName returns a message naming the refused characters, and an empty text for an
    // acceptable name.
    EXPECT_EQ(dbf.CheckFieldName("Unit Price ($)"), "Field Name can not contain char \" ( ) $    \".");
    EXPECT_EQ(dbf.CheckFieldName("fine_name"), "");
    // DBF field names are cut to 64 characters counted in UTF-8. SQL Server table names are cut to
    // 255 characters and field names to 255 by size().
    EXPECT_EQ(Utf8Length(dbf.CleanFieldName(std::string(70, 'f'))), 64u);
    EXPECT_EQ(dbf.CheckIndexName(std::string(70, 'i')), "Index Name length can not > 64.");
    EXPECT_EQ(Utf8Length(mssql.CleanTableName(std::string(300, 't'))), 255u);
    EXPECT_EQ(mssql.CheckTableName("a#b-c"), "Table Name can not contain char \" # -  \".");
    EXPECT_EQ(mssql.CleanFieldName(std::string(300, 'f')).size(), 255u);
}

TEST(TableCreatorTest, DefaultTypePerFormatAndFromConfig) {
    const struct {
        TDBFFormat format;
        const char* type;
    } cases[] = {{TDBFFormat::dfdBaseIII, "Char(254)"},
                 {TDBFFormat::dfdBaseVII, "Char(254)"},
                 {TDBFFormat::dfFoxPro2, "Char(254)"},
                 {TDBFFormat::dfHiPerSix, "Char(254)"},
                 {TDBFFormat::dfVisualFoxPro, "Varchar(254)"}};
    for (const auto& c : cases) {
        TDBFTableCreator dbf;
        dbf.SetDBFFormat(c.format);
        EXPECT_EQ(dbf.DefaultType(), c.type) << DBFFormatName(c.format);
        const auto names = dbf.TypeNames();
        EXPECT_NE(std::find(names.begin(), names.end(), c.type), names.end()) << DBFFormatName(c.format);
        // Visual FoxPro lists 11 type names and each other format 12, with the default among them.
        EXPECT_EQ(names.size(), std::string(c.type) == "Varchar(254)" ? 11u : 12u);
        // The choices the format takes lead with its own text type.
        const auto accepted = dbf.AcceptedTypeNames();
        ASSERT_FALSE(accepted.empty());
        EXPECT_EQ(accepted.front(), c.type) << DBFFormatName(c.format);
        // Of the two formats checked here, only Visual FoxPro accepts Integer.
        const bool integer = std::find(accepted.begin(), accepted.end(), "Integer") != accepted.end();
        if (c.format == TDBFFormat::dfdBaseIII || c.format == TDBFFormat::dfVisualFoxPro) {
            EXPECT_EQ(integer, c.format == TDBFFormat::dfVisualFoxPro) << DBFFormatName(c.format);
        }
    }
    EXPECT_EQ(TMsSqlTableCreator().DefaultType(), "nvarchar(255)");

    const std::string config = ConfigFileName();
    // The creator is made between the two writes. It already holds the Memo setting when the file
    // is emptied, and emptying the file right away keeps the setting from reaching later creators.
    test::WriteFile(config, "[DBImport]\nDefaultFieldType=Memo\n");
    TDBFTableCreator memo;
    test::WriteFile(config, "");
    TTableInfo info = OrdersInfo("T");
    info.PrimaryKeys.Clear();
    memo.SetTableInfo(&info);
    memo.BuildSQL();
    EXPECT_EQ(memo.CreateTableSQL(), "create table T (\r\nid Memo,\r\nname Memo\r\n)");
}

TEST(TableCreatorTest, PrefillListOfANewTable) {
    TDBFTableCreator creator;
    creator.SetDBFFormat(TDBFFormat::dfdBaseIV);
    TTableCreateHelper helper;
    // With no source columns set, nothing is prefilled.
    EXPECT_TRUE(helper.PrefillList(creator).Empty());
    // Empty names take Field_ plus their position (1 and 5). Repeats, compared regardless of case,
    // take a running count: the second id becomes id_2 and the third, ID, becomes ID_3. The given
    // id_2 then repeats that made name and becomes id_2_2.
    helper.SetSourceColumns({"id", "", "id", "ID", "id_2", ""});
    EXPECT_EQ(helper.PrefillList(creator).Text(),
              "id=Char(254)\r\nField_1=Char(254)\r\nid_2=Char(254)\r\nID_3=Char(254)\r\nid_2_2=Char(254)\r\n"
              "Field_5=Char(254)\r\n");
    TNameValueList types;
    types.Add("qty", "ftInteger");
    types.Add("name", "ftWideString");
    // The query's field types replace the source columns: ftInteger maps to Numeric(11,0) and
    // ftWideString to Char(254), dBASE IV's text type.
    helper.SetQueryFieldTypesForDBF(types, TDBFFormat::dfdBaseIV);
    EXPECT_EQ(helper.PrefillList(creator).Text(), "qty=Numeric(11,0)\r\nname=Char(254)\r\n");
}

// Tables made in a DBF folder through the store, read back through its catalogue.
class DBFTableCreatorTest : public ::testing::TestWithParam<TDBFFormat> {
protected:
    void SetUp() override {
        RegisterDBClasses();
        connection_ = TDBObjectFactory::CreateConnection("Dbf");
        // Each test gets its own temporary folder as the database, opened directly in the format
        // under test.
        connection_->Database = dir_.Path();
        connection_->SpecificOptions().SetValue("DBFFormat", DBFFormatName(GetParam()));
        connection_->SpecificOptions().SetValue("Direct", "True");
        connection_->Connect();
        executor_.SetConnection(connection_.get());
    }

    test::TempDir dir_;
    std::unique_ptr<TUniConnection> connection_;
    TUniSqlExecutor executor_;
};

TEST_P(DBFTableCreatorTest, KeysAndIndexesBecomeTagsInEveryFormat) {
    const TDBFFormat format = GetParam();
    TTableInfo info;
    info.TableName = "2019-sales";
    info.AddField("order", "Numeric(10,0)");
    info.AddField("customer_number_long", "Char(20)");
    info.AddField("customer_number_other", "Char(20)");
    info.AddField("my field", "Char(5)");
    info.AddField("note", "Memo");
    info.AddField("city", "Char(10)");
    info.PrimaryKeys.SetValue("order", "-1");
    info.Indexes.SetValue("ix_customer", "customer_number_other");
    info.Indexes.SetValue("ix customer", "my field, city");  // same cleaned name: the next free number
    info.Indexes.SetValue("ix_note", "note");                // a memo: left out
    info.Indexes.SetValue("ix_order", "order");              // the key: already a tag

    TDBFTableCreator creator;
    creator.SetDBFFormat(format);
    creator.SetConnection(connection_.get());
    creator.SetTableInfo(&info);
    creator.SetSqlExecutor(&executor_);
    // The table is made through the connection, and each statement goes through the executor,
    // which runs on the same connection.
    ASSERT_TRUE(creator.CreateTableAndIndexes());

    // The store cut the long names to 10 characters and made the second one unique.
    const std::vector<std::string> created = {"order", "customer_n", "customer_1", "my field", "note", "city"};
    for (size_t i = 0; i < created.size(); ++i) {
        // dBASE VII keeps the full names; every other format uses the cut ones.
        const std::string expected = format == TDBFFormat::dfdBaseVII ? info.Fields[i] : created[i];
        EXPECT_EQ(creator.CreatedFieldName(i), expected) << i;
    }

    // One tag per indexed column under distinct names (cut to the format's tag width), on the
    // created field names; the memo index is left out with a warning.
    const bool vii = format == TDBFFormat::dfdBaseVII;
    // dBASE VII keeps tag names whole, while other formats cut them to ten characters: ix_customer
    // becomes ix_custome and ixcustomer_1 becomes ixcustom_1. Each column of the two-column index
    // gets its own tag, and the key's index adds no statement.
    const std::vector<std::string> statements =
        vii ? std::vector<std::string>{"create index ix_customer on \"2019-sales\" customer_number_other",
                                       "create index ixcustomer on \"2019-sales\" \"my field\"",
                                       "create index ixcustomer_1 on \"2019-sales\" city"}
            : std::vector<std::string>{"create index ix_custome on \"2019-sales\" customer_1",
                                       "create index ixcustomer on \"2019-sales\" \"my field\"",
                                       "create index ixcustom_1 on \"2019-sales\" city"};
    EXPECT_EQ(creator.IndexSQLs(), statements);
    // The single warning is for the memo index.
    EXPECT_EQ(creator.Warnings().size(), 1u) << JoinCRLF(creator.Warnings());
    {
        // Exactly these tags and the key's exist: dropping them all removes the index file (in
        // dBASE III and HiPerSix the list of the single-key files).
        const bool singleKey = format == TDBFFormat::dfdBaseIII || format == TDBFFormat::dfHiPerSix;
        // dBASE III and HiPerSix keep a list file named INDEXES, Visual FoxPro and FoxPro 2 a CDX
        // file, and the dBASE formats IV, V and VII an MDX file.
        const std::string indexFile =
            dir_.File(std::string("2019-sales.") +
                      (singleKey                                                                 ? "INDEXES"
                       : format == TDBFFormat::dfVisualFoxPro || format == TDBFFormat::dfFoxPro2 ? "CDX"
                                                                                                 : "MDX"));
        EXPECT_TRUE(test::FileExists(indexFile));
        // Single-key files keep the key's name whole.
        std::vector<std::string> tags = {vii || singleKey ? "\"pk_2019-sales\"" : "\"pk_2019-sa\""};
        // The third word of each statement is its tag name.
        for (const std::string& sql : statements) tags.push_back(Split(sql, ' ')[2]);
        for (const std::string& tag : tags) connection_->ExecSQL("drop index " + tag + " on \"2019-sales\"");
        EXPECT_FALSE(test::FileExists(indexFile));
    }

    // Rows go in; an independent reader sees the fields under the created names.
    TUniQuery insert(connection_.get());
    insert.SQL = "insert into \"2019-sales\" values (1, 'a', 'b', 'c', 'note', 'x')";
    insert.Execute();
    // An outside reader, Python's dbfread, prints the field names joined by commas, leaving out
    // _NullFlags.
    const auto read = test::RunCommand(
        "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], "
        "encoding='cp1252', ignore_missing_memofile=True); print(','.join(f for f in t.field_names if f != "
        "'_NullFlags'))\" " +
        test::ShellQuote(dir_.File("2019-sales.DBF")));
    // The test returns before the run's status is checked, so dBASE VII is checked only up to
    // here.
    if (vii) return;  // dbfread does not read dBASE VII field descriptors
    ASSERT_EQ(read.status, 0) << read.output;
    std::string names;
    for (size_t i = 0; i < created.size(); ++i) names += (i ? "," : "") + creator.CreatedFieldName(i);
    // The printed names, with dbfread's trailing newline, must equal the creator's names in field
    // order.
    EXPECT_EQ(read.output, names + "\n");
}

// Each instance is named after its format.
INSTANTIATE_TEST_SUITE_P(Formats, DBFTableCreatorTest,
                         ::testing::Values(TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV, TDBFFormat::dfdBaseV,
                                           TDBFFormat::dfdBaseVII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro,
                                           TDBFFormat::dfHiPerSix),
                         [](const auto& param) { return DBFFormatName(param.param); });

TEST(DBFTableNamesTest, TablesStayInsideTheFolder) {
    RegisterDBClasses();
    test::TempDir dir;
    // The database is the subfolder out, so a name that climbs with "../" would land in dir beside
    // it.
    std::filesystem::create_directory(dir.File("out"));
    TDBObjectFactory dest("Dbf");
    TUniConnection* c = dest.GetConnection();
    c->Database = dir.File("out");
    c->SpecificOptions().SetValue("Direct", "True");
    c->Connect();
    TCreateDestTableCommand command(dest);
    TNameValueList columns;
    columns.Add("a", "Char(5)");
    // The slash becomes an underscore. In "../evil", each of the two dots and the slash becomes
    // one, giving ___evil, and both files stay inside out.
    EXPECT_EQ(command.CreateFromColumns(columns, "", "sales/2019"), "sales_2019");
    EXPECT_EQ(command.CreateFromColumns(columns, "", "../evil"), "___evil");
    EXPECT_TRUE(test::FileExists(dir.File("out/sales_2019.DBF")));
    EXPECT_TRUE(test::FileExists(dir.File("out/___evil.DBF")));
    EXPECT_FALSE(test::FileExists(dir.File("evil.DBF")));

    TTableInfo info;
    info.TableName = "../evil";
    info.AddField("a", "Char(5)");
    TDBFTableCreator creator;
    creator.SetTableInfo(&info);
    creator.SetSqlExecutor(dest.GetSqlExecutor());
    // A creator given the raw name directly throws rather than cleaning it, and writes no file
    // outside the folder.
    EXPECT_THROW(creator.CreateTable(), EKalverinError);
    EXPECT_FALSE(test::FileExists(dir.File("evil.DBF")));
}

// The SQL Server creator, and the unattended creation of DBF tables from server tables.
class ServerTableCreatorTest : public test::TestServerSuite {
protected:
    static void SetUpTestSuite() { StartTestServer({"demo.sql"}); }
    void SetUp() override {
        // A full SQL Server object factory on the suite's server: the source of the DBF tables
        // below and the target of the creator test.
        source_ = std::make_unique<TDBObjectFactory>("MsSql");
        test::ConnectTestServer(*source_->GetConnection(), *server_);
    }

    std::unique_ptr<TDBObjectFactory> source_;
};

TEST_F(ServerTableCreatorTest, SqlServerTableWithKeyDefaultsAndIndexes) {
    TTableInfo info;
    info.Schema = "dbo";
    info.TableName = "my orders";
    info.AddField("id", "int");
    info.AddField("owner", "nvarchar(50)");
    // The empty type takes nvarchar(255), and the reserved word select works as a column name
    // because it is bracketed.
    info.AddField("select", "");
    info.PrimaryKeys.SetValue("id", "-1");
    info.Identities.SetValue("id", "-1");
    info.DefaultValues.SetValue("owner", "O'Brien");
    info.Indexes.SetValue("ix owner", "owner,select");
    info.IndexTypes.SetValue("ix owner", "NON_UNIQUE");
    TMsSqlTableCreator creator;
    creator.SetTableInfo(&info);
    creator.SetSqlExecutor(source_->GetSqlExecutor());
    ASSERT_TRUE(creator.CreateTableAndIndexes());
    EXPECT_TRUE(creator.Warnings().empty()) << JoinCRLF(creator.Warnings());

    // Only select is given: id comes from the identity, starting at 1, and owner from its default.
    source_->GetConnection()->ExecSQL("insert into [dbo].[my orders] ([select]) values ('x')");
    TUniQuery query(source_->GetConnection());
    query.SQL = "select id, owner, [select] from [dbo].[my orders]";
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.Field(0).AsString(), "1");
    EXPECT_EQ(query.Field(1).AsString(), "O'Brien");
    EXPECT_EQ(query.Field(2).AsString(), "x");

    auto back = source_->GetDBDictionary()->GetTableInfo("dbo", "my orders");
    EXPECT_EQ(back->PrimaryKeys.Value("id"), "-1");
    // Read back, the index is named ixowner, with its columns as comma text without spaces.
    EXPECT_EQ(back->Indexes.Value("ixowner"), "owner,select");
}

TEST_F(ServerTableCreatorTest, UnattendedCreationOfDBFTablesFromServerTables) {
    for (const TDBFFormat format : {TDBFFormat::dfVisualFoxPro, TDBFFormat::dfdBaseIV}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir dir;
        TDBObjectFactory dest("Dbf");
        TUniConnection* c = dest.GetConnection();
        c->Database = dir.Path();
        c->SpecificOptions().SetValue("DBFFormat", DBFFormatName(format));
        c->SpecificOptions().SetValue("Direct", "True");
        c->Connect();

        TCreateDestTableCommand command(dest);
        // CreateFromTable returns the name of the table it made. CreateIndexes then runs on the
        // same command, on that table.
        EXPECT_EQ(command.CreateFromTable(*source_, "dbo", "Customers", "", "customers"), "customers");
        command.CreateIndexes();
        const TNameValueList& map = command.FieldMap();
        // FieldMap pairs each source column name with its created DBF name, in source column
        // order.
        ASSERT_EQ(map.Count(), 8u);
        EXPECT_EQ(map.Name(0), "CustomerID");
        EXPECT_EQ(map.ValueAt(5), "CreditLimi");  // cut to the 10 characters a name holds
        auto back = dest.GetDBDictionary()->GetTableInfo("", "customers");
        ASSERT_TRUE(back);
        std::vector<std::string> fields;
        for (size_t i = 0; i < map.Count(); ++i) fields.push_back(map.ValueAt(i));
        // The destination's catalogue lists exactly the mapped names, in the same order.
        EXPECT_EQ(back->Fields, fields);
        EXPECT_EQ(back->FieldTypes.Value("Notes"), "Memo");  // a memo field, named as the dialog names it
        // The unique constraint and the two-column index became a tag per column, all made.
        EXPECT_EQ(command.Creator().IndexSQLs().size(), 3u) << command.Creator().GetSQLText();
        EXPECT_TRUE(command.Creator().Warnings().empty()) << JoinCRLF(command.Creator().Warnings());

        // A query's columns: names cleaned, default types.
        TNameValueList columns;
        columns.Add("Unit Price ($)", "");
        columns.Add("a very long column name", "Numeric(10,2)");
        // A table name with a space is kept as given.
        EXPECT_EQ(command.CreateFromColumns(columns, "", "from query"), "from query");
        // DBF cleaning gives Unit_Price_, as in the name test, and the ten-character cut makes it
        // Unit_Price.
        EXPECT_EQ(command.FieldMap().Value("Unit Price ($)"), "Unit_Price");
        EXPECT_EQ(command.FieldMap().Value("a very long column name"), "a_very_lon");

        // A unique index of a NOT NULL column becomes a unique tag, which refuses a repeated key.
        TCreateDestTableCommand products(dest);
        EXPECT_EQ(products.CreateFromTable(*source_, "dbo", "Products", "", "products"), "products");
        products.CreateIndexes();
        // Only Sku's unique index becomes a statement; the key gets its own tag, read back through
        // PrimaryKeys below.
        EXPECT_EQ(products.Creator().IndexSQLs(),
                  std::vector<std::string>{"create unique index UX_Product on products Sku"});
        auto productsBack = dest.GetDBDictionary()->GetTableInfo("", "products");
        EXPECT_EQ(productsBack->IndexTypes.Value("UX_Product"), "UNIQUE");
        EXPECT_EQ(productsBack->PrimaryKeys.Value("ProductID"), "-1");
        c->ExecSQL("insert into products (ProductID, Sku, Title) values (1, 'A-1', 'one')");
        // The unique tag refuses a second row with Sku A-1, which the connection reports as an
        // exception.
        EXPECT_THROW(c->ExecSQL("insert into products (ProductID, Sku, Title) values (2, 'A-1', 'two')"),
                     std::exception);
    }
}

}  // namespace
}  // namespace kalverin
