// Session files: what a save writes, what a load reads back (also of files
// written by hand or by older versions), and what a save must refuse.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionManager.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

using namespace kalverin;
using kalverin::test::ReadFile;
using kalverin::test::TempDir;
using kalverin::test::WriteFile;

namespace {

// Each test publishes the fixture's factory in SetUp and publishes nullptr in TearDown, so the
// published pointer never outlives the factory member it names.
class SessionFileTest : public ::testing::Test {
protected:
    void SetUp() override { PublishSessionObjectFactory(&factory); }
    void TearDown() override { PublishSessionObjectFactory(nullptr); }

    std::unique_ptr<TConvertSession> New(const std::string& convertType) {
        return factory.NewSession(TConvertTypeOptions(convertType));
    }
    // dynamic_cast on a reference throws std::bad_cast when the current source is not table
    // options.
    static TTableSourceOptions& TableSource(TConvertSession& s) {
        return dynamic_cast<TTableSourceOptions&>(s.SourceSet().Current());
    }
    // Returns the section's key names; the test below compares them as an ordered list.
    static std::vector<std::string> KeysOf(const std::string& file, const std::string& section) {
        return TIniFile(file, false).ReadSection(section);
    }
    // Returns only the permission bits. The stat result is not checked, so a missing file gives 0
    // from the zeroed struct.
    static mode_t ModeOf(const std::string& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_mode & 0777;
    }
    // A one-table session like the one a user saves from the wizard.
    std::unique_ptr<TConvertSession> CustomersSession() {
        auto s = New("TableToTable");
        auto& src = TableSource(*s);
        src.SetSchema("dbo");
        src.SetTableName("Customers");
        src.OriginColumns = {"CustomerID", "CompanyName", "Phone", "CreatedAt"};
        src.SelectAllColumns();
        auto& dest = s->DestSet().Current();
        dest.SetTableName("CUSTOMERS");
        dest.TableOptions.LoadType = "Replace";
        // Each destination entry has the column's name, a format ("auto detect" only for
        // CreatedAt) and "NULL" as its NULLIF text, as the DestFields value checked below spells
        // out.
        for (const auto& f : src.OriginColumns)
            dest.AddEntry({f, f == "CreatedAt" ? "auto detect" : "", "NULL", false});
        s->RowsSelect().LoadRowsType = "All";
        s->Misc().LogFile = "/var/log/customers.log";
        return s;
    }

    TMeridolSessionObjectFactory factory;
    TempDir dir;
};

}  // namespace

// The [Load] keys appear in this fixed order. Columns holds the selected columns counted from 1,
// SelectedFields holds their names, and the Replace load type is stored as 1. Each DestFields
// entry is the name, an empty element, the format and the NULLIF text. After the save and the
// load, the file heads the table sessions' recent list.
TEST_F(SessionFileTest, TableSessionWritesTheLoadSectionInModelOrderAndLoadsBackEqual) {
    auto session = CustomersSession();
    const std::string file = dir.File("customers.uld");
    session->SaveToFile(file);

    EXPECT_EQ(KeysOf(file, "Load"),
              (std::vector<std::string>{"ConvertType",  "SourceType", "DestType",      "SourceStoreType",  "Columns",
                                        "SourceSchema", "ShowViews",  "SourceTable",   "SelectedFields",   "DestSchema",
                                        "DestTable",    "LoadType",   "SaveToSqlFile", "SqlToSqlEncoding", "DestFields",
                                        "LoadRowsType", "LoadRows",   "SkipRows",      "ErrorsToAllow",    "LogFile"}));
    const TIniFile ini(file, false);
    EXPECT_EQ(ini.ReadString("Load", "Columns"), "1|2|3|4");
    EXPECT_EQ(ini.ReadString("Load", "SelectedFields"), "CustomerID,CompanyName,Phone,CreatedAt");
    EXPECT_EQ(ini.ReadString("Load", "LoadType"), "1");
    EXPECT_EQ(ini.ReadString("Load", "DestFields"),
              "CustomerID;;;NULL|CompanyName;;;NULL|Phone;;;NULL|CreatedAt;;auto detect;NULL");

    // The loaded session equals the saved one, and its field entries are also compared on their
    // own.
    auto loaded = factory.CreateSession(file);
    EXPECT_TRUE(loaded->Equals(*session));
    EXPECT_EQ(loaded->DestSet().Current().Fields, session->DestSet().Current().Fields);
    EXPECT_EQ(TMRUList("TableSessions").Items().front(), file);
}

// One case for each query or many-item kind, with values chosen to stress the file. They include
// SQL with CRLF, LF and CR breaks, a comment and braces; item names holding a space, a comma and
// double quotes; and an item map whose field map mixes checked and unchecked entries.
TEST_F(SessionFileTest, EveryKindLoadsBackEqualFromItsOwnFile) {
    struct Case {
        const char* convertType;
        const char* file;
        std::function<void(TConvertSession&)> fill;
    };
    const Case cases[] = {
        {"QueryToTable", "q.ulq",
         [](TConvertSession& s) {
             dynamic_cast<TQuerySourceOptions&>(s.SourceSet().Current()).Sql =
                 "select a,\r\n  b -- note\nfrom t\rwhere c = '{x}'";
             s.DestSet().Current().SetTableName("OUT");
             s.DestSet().Current().TableOptions.LoadType = "Upsert";
             s.DestSet().Current().TableOptions.UpdateKey = "ID";
             s.DestSet().Current().TableOptions.CreateTable = true;
             s.Misc().Verify = "Count";
         }},
        {"TableSetToTable", "s.uls",
         [](TConvertSession& s) {
             auto& set = dynamic_cast<TNItemSourceSetOptions&>(s.SourceSet());
             set.Choice().SchemaOptions.Schema = "sales";
             set.Choice().ItemsOptions.Items = {"Orders2019", "Orders 2020", "Orders,\"old\""};
             set.Template().SetSchema("sales");
             set.Template().SetTableName("Orders2019");
             set.Template().SelectedColumns = {0, 2};
             s.DestSet().Current().SetTableName("ORDERS");
             s.RowsSelect().LoadRowsType = "Part";
             s.RowsSelect().LoadRows = 5;
             s.RowsSelect().SkipRows = 10;
         }},
        {"TableSetToTableSet", "a.ula",
         [](TConvertSession& s) {
             auto& set = dynamic_cast<TNItemSourceSetOptions&>(s.SourceSet());
             set.Choice().ItemsOptions.Items = {"Customers", "Orders"};
             auto& dests = dynamic_cast<TNItemDestSetOptions&>(s.DestSet());
             dests.Contain().BatchOptions.LoadType = "Replace";
             auto& map = dynamic_cast<TNToNItemMapOptions&>(s.ItemMap());
             map.Items() = {{true, "Customers", "To Be Created", false, ""}, {true, "Orders", "ORDERS", false, ""}};
             map.DestColumns().SetFieldMap("Orders", "-1;OrderID;ORDERID;;0|0;Note;;;0|-1;Placed;PLACED;auto detect;0");
             s.Misc().ErrorsToAllow = 0;
             s.Misc().Verify = "Full";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.convertType);
        auto session = New(c.convertType);
        c.fill(*session);
        const std::string file = dir.File(c.file);
        session->SaveToFile(file);
        auto loaded = factory.CreateSession(file);
        EXPECT_EQ(loaded->ConvertType().ConvertType, c.convertType);
        EXPECT_TRUE(loaded->Equals(*session));
        // Saving what was loaded changes nothing in the file.
        const std::string before = ReadFile(file);
        // Re-saving must give the same bytes, so whatever a load fills in is written back the way
        // it was read.
        loaded->SaveOptions(file);
        EXPECT_EQ(ReadFile(file), before);
    }
}

// Verify keeps only its two known words, matched in any case and stored in their own spelling. An
// empty value or any other word reads as empty.
TEST_F(SessionFileTest, VerifyKeyReadsItsTwoWordsInAnyCase) {
    for (const auto& [stored, mode] : std::vector<std::pair<std::string, std::string>>{
             {"full", "Full"}, {"COUNT", "Count"}, {"", ""}, {"always", ""}}) {
        SCOPED_TRACE(stored);
        const std::string file = dir.File("v.uld");
        WriteFile(file, "[Load]\nConvertType=TableToTable\nSourceTable=T\nDestTable=T\nVerify=" + stored + "\n");
        EXPECT_EQ(factory.CreateSession(file)->Misc().Verify, mode);
    }
}

// Every kind of line break in the SQL is stored as {<br>} within the one value and comes back as
// CRLF. The loaded session still equals the original with its mixed breaks, so Equals does not
// tell these break forms apart.
TEST_F(SessionFileTest, SqlTextKeepsItsLinesInOneFileLine) {
    auto session = New("QueryToTable");
    auto& query = dynamic_cast<TQuerySourceOptions&>(session->SourceSet().Current());
    query.Sql = "\"quoted\"\r\nselect 1\nunion select 2\rorder by 1";
    const std::string file = dir.File("lines.ulq");
    session->SaveToFile(file);
    EXPECT_EQ(TIniFile(file, false).ReadRawString("Load", "Sql"),
              "\"quoted\"{<br>}select 1{<br>}union select 2{<br>}order by 1");
    auto loaded = factory.CreateSession(file);
    EXPECT_EQ(dynamic_cast<TQuerySourceOptions&>(loaded->SourceSet().Current()).Sql,
              "\"quoted\"\r\nselect 1\r\nunion select 2\r\norder by 1");
    EXPECT_TRUE(loaded->Equals(*session));
}

// A save over an existing file changes only the keys the session writes. The old bytes go to .bak.
// A key the session leaves unwritten (UpdateKey under Replace), an unknown key and the other
// sections all stay. The file goes from 0644 to 0600, and no .tmp copy is left behind.
TEST_F(SessionFileTest, SavingKeepsOtherSectionsUnknownKeysAndTheOldFile) {
    const std::string file = dir.File("keep.uld");
    const std::string old =
        "[Load]\nConvertType=TableToTable\nUpdateKey=OLDKEY\nOtherProgram=42\n"
        "[SourceDB]\nServer=db1\nPassword=0011aabb\n[TargetDB]\nDatabase=/data\n";
    WriteFile(file, old);
    ::chmod(file.c_str(), 0644);
    CustomersSession()->SaveToFile(file);

    EXPECT_EQ(ReadFile(file + ".bak"), old);
    const TIniFile ini(file, false);
    EXPECT_EQ(ini.ReadString("Load", "UpdateKey"), "OLDKEY");  // not written for Replace, kept
    EXPECT_EQ(ini.ReadString("Load", "OtherProgram"), "42");
    EXPECT_EQ(ini.ReadString("SourceDB", "Server"), "db1");
    EXPECT_EQ(ini.ReadString("TargetDB", "Database"), "/data");
    // Both copies keep a password: only their owner may read them.
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file + ".bak"), 0600u);
    EXPECT_FALSE(kalverin::test::FileExists(file + ".tmp"));
}

// Each spoiled value is one the file format cannot hold: a bar, which separates DestFields
// entries; a semicolon, which separates an entry's elements; a value longer than the INI limit;
// and a line break outside SQL. The save must throw an error naming the problem and leave the file
// as the first save wrote it.
TEST_F(SessionFileTest, ValuesTheFileCannotCarryAreRefusedAndTheFileStaysAsItWas) {
    const std::string file = dir.File("refuse.uld");
    CustomersSession()->SaveToFile(file);
    const std::string before = ReadFile(file);

    struct Case {
        const char* what;
        std::function<void(TConvertSession&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"list separator in a NULLIF text",
         [](TConvertSession& s) { s.DestSet().Current().Fields[1].NullIf = "N/A|-"; },
         "NULLIF text of field CompanyName"},
        {"element separator in a format", [](TConvertSession& s) { s.DestSet().Current().Fields[3].Format = "dd;mm"; },
         "format of field CreatedAt"},
        {"value over the INI limit",
         [](TConvertSession& s) { s.Misc().LogFile = std::string(TIniFile::MaxValueLength + 1, 'x'); },
         "is longer than 307200 characters"},
        {"line break outside SQL text", [](TConvertSession& s) { s.Misc().LogFile = "a\nb"; }, "line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = CustomersSession();
        c.spoil(*session);
        try {
            session->SaveOptions(file);
            // Reaching this line means the save went through, which fails the case.
            ADD_FAILURE() << "saved";
        } catch (const EKalverinError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(file), before);
    }
}

// One character over the limit makes the load throw with the key's quoted name in the message,
// rather than loading a cut value.
TEST_F(SessionFileTest, ValueOverTheIniLimitFailsTheLoadInsteadOfBeingCut) {
    const std::string file = dir.File("long.ulq");
    WriteFile(file, "[Load]\nConvertType=QueryToTable\nSql=" + std::string(TIniFile::MaxValueLength + 1, 's') + "\n");
    try {
        factory.CreateSession(file);
        ADD_FAILURE() << "loaded";
    } catch (const EKalverinError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Sql\""), std::string::npos) << e.what();
    }
}

// Files that use older keys and forms load into the current options. In update.uld, # separates
// the elements, LoadType 2 is Update, and each entry's second element is dropped. In three.uld,
// three-element entries sit under Fields, a LoadType of 9 leaves the default, and Table and Schema
// name the destination, with Schema also the source's schema. A file's ConvertType wins over
// SourceType and DestType; with no ConvertType the session is TableToTable.
TEST_F(SessionFileTest, HandWrittenAndOlderFilesLoad) {
    struct Case {
        const char* name;
        const char* text;
        std::function<void(TConvertSession&)> check;
    };
    const Case cases[] = {
        {"update.uld", "[Load]\nConvertType=TableToTable\nLoadType=2\nUpdateKey=ID\nDestFields=A#t#fmt#N|B#t#fmt2#M\n",
         [](TConvertSession& s) {
             auto& d = s.DestSet().Current();
             EXPECT_EQ(d.TableOptions.LoadType, "Update");
             EXPECT_EQ(d.TableOptions.UpdateKey, "ID");
             ASSERT_EQ(d.Fields.size(), 2u);
             EXPECT_EQ(d.Fields[1], (TDestItemInfo{"B", "fmt2", "M", false}));
         }},
        {"three.uld", "[Load]\nConvertType=TableToTable\nFields=A;t;N\nLoadType=9\nTable=T1\nSchema=s1\n",
         [](TConvertSession& s) {
             auto& d = s.DestSet().Current();
             EXPECT_EQ(d.Fields, (std::vector<TDestItemInfo>{{"A", "", "N", false}}));
             EXPECT_EQ(d.TableOptions.LoadType, "");  // out of range: left as it was
             EXPECT_EQ(d.GetTableName(), "T1");
             EXPECT_EQ(d.GetSchema(), "s1");
             EXPECT_EQ(TableSource(s).GetSchema(), "s1");
         }},
        {"tables.ula", "[Load]\nConvertType=TableSetToTableSet\nTables=a,b\nLoadType=1\nTableMaps=-1#a#A|0#b#B\n",
         [](TConvertSession& s) {
             auto& set = dynamic_cast<TNItemSourceSetOptions&>(s.SourceSet());
             EXPECT_EQ(set.Choice().ItemsOptions.Items, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(dynamic_cast<TNItemDestSetOptions&>(s.DestSet()).Contain().BatchOptions.LoadType, "Append");
             const auto& items = dynamic_cast<TNToNItemMapOptions&>(s.ItemMap()).Items();
             ASSERT_EQ(items.size(), 2u);
             EXPECT_EQ(items[0].DestName, "A");
             // The first element 0 marks this pair unchecked, so the load gives it "To Be Created"
             // in place of B, yet the session still counts two items.
             EXPECT_EQ(items[1].DestName, "To Be Created");  // b's pair is unchecked
             EXPECT_EQ(s.GetItemCount(), 2u);
         }},
        {"replace.ula", "[Load]\nConvertType=TableSetToTableSet\nTableMaps=-1;x;To Be Created\nLoadType=0\n",
         [](TConvertSession& s) {
             EXPECT_EQ(dynamic_cast<TNItemSourceSetOptions&>(s.SourceSet()).Choice().ItemsOptions.Items,
                       (std::vector<std::string>{"x"}));
             EXPECT_EQ(dynamic_cast<TNItemDestSetOptions&>(s.DestSet()).Contain().BatchOptions.LoadType, "Replace");
         }},
        {"section-wins.uld", "[Load]\nConvertType=QueryToTable\nSourceType=Query\nDestType=Table\nSql=select 1\n",
         [](TConvertSession& s) { EXPECT_EQ(s.ConvertType().ConvertType, "QueryToTable"); }},
        {"upper.ULD", "[Load]\nDestTable=X\n",
         [](TConvertSession& s) {
             EXPECT_EQ(s.ConvertType().ConvertType, "TableToTable");
             EXPECT_EQ(s.DestSet().Current().GetTableName(), "X");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name);
        WriteFile(file, c.text);
        c.check(*factory.CreateSession(file));
    }
    // The upper-case extension is not taken as a session file name, even though that file loaded
    // above.
    EXPECT_FALSE(factory.IsSessionFile(dir.File("upper.ULD")));
    EXPECT_TRUE(factory.IsSessionFile(dir.File("a.ula")));
}

// An entry short of the three elements aborts the load. The message names the method, the key, the
// entry and its element count.
TEST_F(SessionFileTest, ShortFieldEntryStopsTheLoad) {
    const std::string file = dir.File("bad.uld");
    WriteFile(file, "[Load]\nConvertType=TableToTable\nDestFields=A;t;N|B;t\n");
    try {
        factory.CreateSession(file);
        ADD_FAILURE() << "loaded";
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(),
                     "TTableDestOptions.LoadFromFile, Parse Fields Error. The DestFields entry \"B;t\" has 2 of the 3 "
                     "elements an entry needs.");
    }
}

// Class names come from a type and a role. An unknown source type, an unknown role and a convert
// type with no item map each throw with their inputs in the message. Dialog classes depend on the
// item type and dialog kind, and the session file setting gives a convert type's file filter and
// recent list name.
TEST_F(SessionFileTest, FactoryNamesClassesAndRefusesKindsItDoesNotKnow) {
    EXPECT_EQ(factory.GetSourceTypeClass("Table", "SourceOptions"), "TableSourceOptions");
    EXPECT_EQ(factory.GetDestTypeClass("Table", "DestSetContainOptions"), "SchemaContainOptions");
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(
        message([&] { factory.GetSourceTypeClass("Csv", "SourceOptions"); }),
        "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType: Csv/SourceOptions");
    EXPECT_EQ(message([&] { factory.GetDestTypeClass("Table", "Nothing"); }),
              "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: Table/Nothing");
    EXPECT_EQ(message([&] { factory.NewItemMapOptions(TConvertTypeOptions("TableToTableSet")); }),
              "TConvertSessionObjectFactory.NewItemMapOptions Error ConvertTypeOptions: ConvertType: TableToTableSet, "
              "SourceType: Table, DestType: TableSet, SourceStoreType: ");
    EXPECT_EQ(factory.GetDialogClassName("TableSet", "Summary"), "TSimpleSummaryDlg");
    EXPECT_EQ(factory.GetDialogClassName("Table", "Summary"), "TPreviewSummaryDlg");
    EXPECT_EQ(factory.GetDialogClassName("TableSet", "SourceSet"), "TSelectSourceDBSchemaDlg");
    EXPECT_EQ(message([&] { factory.GetDialogClassName("Query", "Dest"); }), "Error ItemType/DlgType: Query/Dest");
    const auto setting = factory.GetSessionFileSetting("TableSetToTable");
    EXPECT_EQ(setting.Filter, "Similar Tables To 1 Table Import Session(*.uls)|*.uls");
    EXPECT_EQ(setting.RecentListName, "SimilarTablesSessions");
}

// A bare name goes into the user's documents folder with spaces turned into underscores and the
// given extension added. A path is trimmed and keeps its own extension, while one without an
// extension gets the given one. A blank name throws.
TEST_F(SessionFileTest, SaveNamesAndTheSaveQuestion) {
    EXPECT_EQ(TSessionManager::CompleteFileName("my session", "uld"), UserDocumentsFolder() + "my_session.uld");
    EXPECT_EQ(TSessionManager::CompleteFileName(" /data/a b.ula ", "uld"), "/data/a b.ula");
    EXPECT_EQ(TSessionManager::CompleteFileName("/data/plain", "ulq"), "/data/plain.ulq");
    try {
        TSessionManager::CompleteFileName("  ", "uld");
        ADD_FAILURE() << "accepted";
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "Please choose/enter Sessoin file.");
    }

    auto session = CustomersSession();
    // ShouldOfferSave is true for a filled session with no file, false once the session matches
    // its saved file, true again after a change, and false for an empty new session. SaveQuestion
    // says "From : " while there is no file and names the file after a save.
    TSessionManager manager(nullptr);
    EXPECT_TRUE(manager.ShouldOfferSave(*session));  // no file yet
    EXPECT_EQ(TSessionManager::SaveQuestion(*session).rfind("Save changed session now?\r\nFrom : ", 0), 0u);
    const std::string file = dir.File("offer.uld");
    session->SaveToFile(file);
    EXPECT_FALSE(manager.ShouldOfferSave(*session));  // same as its file
    session->Misc().ErrorsToAllow = 7;
    EXPECT_TRUE(manager.ShouldOfferSave(*session));
    EXPECT_EQ(TSessionManager::SaveQuestion(*session), "Save changed session now?\r\n" + file);
    EXPECT_FALSE(manager.ShouldOfferSave(*New("TableToTable")));  // nothing to save
}

// Query descriptions of up to 84 characters stay whole; at 85 they are cut to 80 plus " ...". A
// table description trims the schema and leaves out a blank one.
TEST_F(SessionFileTest, ItemDescriptionsAndColumnSelections) {
    EXPECT_EQ(QueryItemDescription(std::string(84, 'q')), std::string(84, 'q'));
    EXPECT_EQ(QueryItemDescription(std::string(85, 'q')), std::string(80, 'q') + " ...");
    EXPECT_EQ(TableItemDescription("sales", " dbo ", "Orders"), "DB: sales, Table: dbo.Orders");
    EXPECT_EQ(TableItemDescription("sales", "  ", "Orders"), "DB: sales, Table: Orders");

    TQuerySourceOptions query;
    // GetConvertSQL takes off the surrounding spaces and a trailing semicolon.
    query.Sql = "  select 1;  ";
    EXPECT_EQ(query.GetConvertSQL(), "select 1");
    query.Sql = "select 1";
    EXPECT_EQ(query.GetConvertSQL(), "select 1");

    struct Case {
        std::vector<int> saved;
        std::vector<int> kept;
    };
    // ValidateSelection keeps a saved selection, in its order, only if every index names one of
    // the three columns. An empty list, index 3 or -1 gives all columns.
    const Case cases[] = {
        {{2, 0}, {2, 0}},     // kept in its order
        {{}, {0, 1, 2}},      // empty: every column
        {{1, 3}, {0, 1, 2}},  // names a column the source lost: all columns
        {{-1}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        query.OriginColumns = {"a", "b", "c"};
        query.SelectedColumns = c.saved;
        query.ValidateSelection();
        EXPECT_EQ(query.SelectedColumns, c.kept);
    }
    // ColumnsText counts from 1 in the selection's order, so {2, 0} gives "3|1"; SetColumnsText
    // turns "2|3" back into {1, 2}.
    query.SelectedColumns = {2, 0};
    EXPECT_EQ(query.ColumnsText(), "3|1");
    query.SetColumnsText("2|3");
    EXPECT_EQ(query.SelectedColumns, (std::vector<int>{1, 2}));
}

// With no chosen schema, an item's name splits at its dot into schema and table, and a name
// without a dot has an empty schema.
TEST_F(SessionFileTest, ManyTablesOfSeveralSchemasNameTheirSchema) {
    auto session = New("TableSetToTableSet");
    auto& set = dynamic_cast<TNItemSourceSetOptions&>(session->SourceSet());
    set.Choice().SchemaOptions.Schema = "";
    set.Choice().ItemsOptions.Items = {"dbo.Customers", "sales.Orders", "Plain"};
    const std::pair<std::string, std::string> expected[] = {{"dbo", "Customers"}, {"sales", "Orders"}, {"", "Plain"}};
    for (size_t k = 0; k < 3; ++k) {
        set.Select(k);
        EXPECT_EQ(set.Template().GetSchema(), expected[k].first);
        EXPECT_EQ(set.Template().GetTableName(), expected[k].second);
    }
    // With a chosen schema an item name is the table's whole name.
    set.Choice().SchemaOptions.Schema = "dbo";
    set.Select(1);
    EXPECT_EQ(set.Template().GetSchema(), "dbo");
    EXPECT_EQ(set.Template().GetTableName(), "sales.Orders");
}

// The watermark of an incremental item: "Watermark" in [Load] for a one-table
// session, "Watermark=COLUMN" after an entry's names in "TableMaps" for many
// tables. Both survive a save and a load; a session without one writes no
// such key, and clearing it takes out the key an earlier save wrote.
TEST_F(SessionFileTest, WatermarksOfOneTableAndOfManyTablesRoundTrip) {
    auto session = CustomersSession();
    session->RowsSelect().Watermark = "RowVer";
    const std::string file = dir.File("incremental.uld");
    session->SaveToFile(file);
    EXPECT_EQ(TIniFile(file, false).ReadString("Load", "Watermark"), "RowVer");
    auto loaded = factory.CreateSession(file);
    EXPECT_EQ(loaded->RowsSelect().Watermark, "RowVer");
    EXPECT_TRUE(loaded->Equals(*session));
    // The watermark store for item 0 is the session file's path with .watermarks added.
    EXPECT_EQ(loaded->WatermarkOf(0).File, file + ".watermarks");
    loaded->RowsSelect().Watermark.clear();
    EXPECT_FALSE(loaded->Equals(*session));
    // The cleared watermark makes the session differ, and saving takes out the key the first save
    // wrote.
    loaded->SaveToFile(file);
    EXPECT_FALSE(TIniFile(file, false).ValueExists("Load", "Watermark"));

    const std::string many = dir.File("many.ula");
    // Many-table entries carry the watermark as a fourth element, Watermark=COLUMN; the entry
    // without one reads as empty.
    WriteFile(many,
              "[Load]\nConvertType=TableSetToTableSet\nSelectedItems=a,b\n"
              "TableMaps=-1;a;A;Watermark=Changed|-1;b;To Be Created\nLoadType=Replace\n");
    auto set = factory.CreateSession(many);
    auto& items = dynamic_cast<TNToNItemMapOptions&>(set->ItemMap()).Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Watermark, "Changed");
    EXPECT_EQ(items[1].Watermark, "");
    EXPECT_EQ(set->ItemMap().ItemWatermark(0), "Changed");
    items[1].Watermark = "Version";
    set->SaveToFile(many);
    // The new watermark is appended to the second entry after a semicolon, in the same form the
    // first entry was read.
    EXPECT_EQ(TIniFile(many, false).ReadString("Load", "TableMaps"),
              "-1;a;A;Watermark=Changed|-1;b;To Be Created;Watermark=Version");
    // A semicolon would split the entry's elements, so the save throws.
    items[1].Watermark = "a;b";
    EXPECT_THROW(set->SaveToFile(many), EKalverinError);
}
