// Text files a conversion writes: the bad file, the separated-values writer,
// the SQL file and their encodings.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "EngineTestKit.h"
#include "TestSupport.h"
#include "base/UserFolders.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "db/SqlText.h"
#include "db/UniQuery.h"
#include "engine/BadFileCreator.h"
#include "engine/IterativeConverter.h"
#include "engine/SqlWriter.h"
#include "engine/TxtWriter.h"

namespace kalverin {
namespace {

// The UTF-8 byte order mark, expected at the start of every bad file and of "UTF-8 + BOM" output.
const std::string kBom = "\xEF\xBB\xBF";

// A reader in memory whose bad file name is given.
class TNamedReader : public test::TVectorReader {
public:
    TNamedReader(std::string badFile, std::vector<std::string> columns, std::vector<std::vector<std::string>> rows)
        : TVectorReader(std::move(columns), std::move(rows)), BadFile(std::move(badFile)) {}
    void GetBadFileName(std::string& out) const override { out = BadFile; }
    std::string BadFile;
};

// Hands every row of `reader` to the bad file, as the row loop does for failed rows.
void WriteAllRows(TBadFileCreator& bad, TNamedReader& reader) {
    // The reader is opened before Bind and StartCreate; a reader without rows makes no
    // WriteCurrentRow call, which is the clean-item case below.
    reader.Open();
    bad.Bind(&reader);
    bad.StartCreate();
    for (; reader.HasNext(); reader.Next()) bad.WriteCurrentRow();
    bad.Close();
}

TEST(BadFileTest, RowsAreQuotedFlattenedAndKeptAcrossItems) {
    const std::string path = UserDocumentsFolder() + "orders_bad.csv";
    // Leftovers from earlier runs are removed so the content and .bak checks see only this run.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    // A single creator serves all three readers, as it would serve the items of one run.
    TBadFileCreator bad;
    TNamedReader first(path, {"ID", "NOTE", "AMOUNT"}, {{"1", "say \"hi\"\r\nthere", "12.5"}, {"2", "", "-3"}});
    WriteAllRows(bad, first);
    EXPECT_TRUE(bad.HasBadRows());
    EXPECT_EQ(bad.BadFilePath(), path);
    EXPECT_EQ(bad.TakeError(), "");
    // Expected: BOM, every field quoted, inner quotes doubled, the CR LF inside a field flattened
    // to one space, an empty field kept as "", each row ending in CR LF.
    const std::string firstFile = kBom + "\"1\",\"say \"\"hi\"\" there\",\"12.5\"\r\n\"2\",\"\",\"-3\"\r\n";
    EXPECT_EQ(test::ReadFile(path), firstFile);

    // A second item with failed rows starts the file anew; the first one's rows stay in the .bak.
    TNamedReader second(path, {"ID", "NOTE", "AMOUNT"}, {{"3", "x,y", "0"}});
    WriteAllRows(bad, second);
    EXPECT_EQ(test::ReadFile(path), kBom + "\"3\",\"x,y\",\"0\"\r\n");
    EXPECT_EQ(test::ReadFile(path + ".bak"), firstFile);

    // An item without failed rows leaves no bad file behind.
    TNamedReader clean(path, {"ID"}, {});
    WriteAllRows(bad, clean);
    EXPECT_FALSE(bad.HasBadRows());
    // The clean item removes the file but leaves the .bak made by the second item.
    EXPECT_FALSE(test::FileExists(path));
    EXPECT_TRUE(test::FileExists(path + ".bak"));
}

TEST(BadFileTest, NamesFromTheSourceCannotLeaveTheFolder) {
    const std::string docs = UserDocumentsFolder();
    // Under the documents folder, everything after the folder becomes one file name with '/'
    // turned into '_'; backslash, tab and DEL also become '_'; a leading dot gets a '_' before it;
    // a path elsewhere keeps its folder and only its name changes; a bare name passes unchanged.
    const struct {
        std::string given, expected;
    } cases[] = {
        {docs + "orders_bad.csv", docs + "orders_bad.csv"},
        {docs + "../../etc/x_bad.csv", docs + "_.._.._etc_x_bad.csv"},
        {docs + ".hidden_bad.csv", docs + "_.hidden_bad.csv"},
        {docs + "a\\b\tc\x7f_bad.csv", docs + "a_b_c__bad.csv"},
        {"/some/folder/.x_bad.csv", "/some/folder/_.x_bad.csv"},
        {"plain_bad.csv", "plain_bad.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeBadFilePath(c.given), c.expected) << c.given;

    TBadFileCreator bad;
    TNamedReader reader(docs + "../x/../evil_bad.csv", {"A"}, {{"1"}});
    WriteAllRows(bad, reader);
    // Despite "../x/../" the file lands directly in the documents folder, compared through the
    // parent paths.
    EXPECT_EQ(std::filesystem::path(bad.BadFilePath()).parent_path(), std::filesystem::path(docs).parent_path());
    EXPECT_EQ(test::ReadFile(bad.BadFilePath()), kBom + "\"1\"\r\n");
    std::filesystem::remove(bad.BadFilePath());
}

TEST(BadFileTest, UnwritableFolderFallsBackAndFailureIsReported) {
    test::TempDir dir;
    // A plain file stands where the bad file's folder should be, so the folder cannot be made.
    test::WriteFile(dir.File("not-a-folder"), "x");
    TBadFileCreator bad;
    TNamedReader moved(dir.File("not-a-folder/items_bad.csv"), {"A"}, {{"1"}});
    WriteAllRows(bad, moved);
    // Falls back to the documents folder under the same file name, and the fallback is not
    // reported as an error.
    EXPECT_EQ(bad.BadFilePath(), UserDocumentsFolder() + "items_bad.csv");
    EXPECT_EQ(bad.TakeError(), "");
    EXPECT_EQ(test::ReadFile(bad.BadFilePath()), kBom + "\"1\"\r\n");
    std::filesystem::remove(bad.BadFilePath());

    // No folder can hold a file of this name: the failure is kept for the log, rows go on.
    const std::string tooLong = std::string(300, 'n') + "_bad.csv";
    TNamedReader failing(UserDocumentsFolder() + tooLong, {"A"}, {{"1"}, {"2"}});
    WriteAllRows(bad, failing);
    // Nothing was written, so no bad rows; the error names the file, and TakeError returns it only
    // once.
    EXPECT_FALSE(bad.HasBadRows());
    const std::string error = bad.TakeError();
    EXPECT_EQ(error.rfind("Create bad file error: ", 0), 0u) << error;
    EXPECT_NE(error.find(tooLong), std::string::npos) << error;
    EXPECT_EQ(bad.TakeError(), "");
}

TEST(BadFileTest, RowsFailingInSetValueOrWriteLandThereThroughTheRowLoop) {
    const std::string path = UserDocumentsFolder() + "loop_bad.csv";
    std::filesystem::remove(path);
    TNamedReader reader(
        path, {"ID", "NAME", "NOTE"},
        {{"1", "ok", "x"}, {"2", "!set", "a \"q\""}, {"3", "!write", "line\r\nbreak"}, {"4", "ok", "y"}});
    test::TRecordingWriter writer(3);
    TBadFileCreator bad;
    test::TTestItem item(&reader, &writer, &bad, 0);
    TGridDataConverter converter;
    converter.SetConvertItem(&item);
    converter.Execute();
    EXPECT_EQ(converter.Status().ConvertedRows, 2);
    EXPECT_EQ(converter.Status().ErrorRows, 2);
    // The bad file holds the reader's values, not the writer's, so the sentinel texts appear as
    // given, with the quote doubled and the line break flattened.
    EXPECT_EQ(test::ReadFile(path), kBom + "\"2\",\"!set\",\"a \"\"q\"\"\"\r\n\"3\",\"!write\",\"line break\"\r\n");
    std::filesystem::remove(path);

    // A bad file that cannot be made is an error of the item, and the loop goes on.
    test::TLogCapture log;
    TNamedReader failing(UserDocumentsFolder() + std::string(300, 'n') + "_bad.csv", {"ID", "NAME", "NOTE"},
                         {{"1", "!set", ""}, {"2", "ok", ""}});
    // Reuses the writer and the bad-file creator from the first run; the single failed row stays
    // under the 5 allowed errors.
    test::TTestItem failingItem(&failing, &writer, &bad, 5);
    TGridDataConverter second;
    second.SetConvertItem(&failingItem);
    std::vector<std::string> errors;
    // Collects LastError at each error, so the bad-file failure can be checked as an error of the
    // item.
    second.Status().OnError = [&] { errors.push_back(second.Status().LastError); };
    second.Execute();
    EXPECT_EQ(second.Status().ConvertedRows, 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Create bad file error: ", 0), 0u) << errors[0];
    // The log line carries the "[error]" tag and a tab, and appears once for the one failed row.
    EXPECT_EQ(log.Count("[error]\tCreate bad file error: "), 1);
}

TEST(TxtWriterTest, HeaderSeparatorsAndUnquotedNumbers) {
    test::TempDir dir;
    TTxtWriter writer;
    writer.SetFileName(dir.File("out.txt"));
    writer.SetEncoding("UTF-8");
    writer.SetFieldNames({"ID", "NAME"});
    TNameValueList types;
    types.Add("ID", "ftInteger");
    writer.SetFieldTypes(types);
    // Semicolon separator, single-quote quoting, a header, a separator after the last field, only
    // non-numeric fields quoted, line breaks kept.
    writer.SetSeparator(";");
    writer.SetQuote('\'');
    writer.SetWriteHeader(true);
    writer.SetTrailingSeparator(true);
    writer.SetQuoteAll(false);
    writer.SetFlattenLineBreaks(false);
    writer.BeforeWork();
    writer.BeginRow();
    writer.SetValue(0, "7");
    writer.SetValue(1, "a \"b\"\r\nc");
    writer.Write();
    writer.AfterWork();
    // ID is an ftInteger and stays unquoted; NAME is quoted with single quotes, so its double
    // quotes and CR LF pass unchanged; every line ends with the separator, then CR LF.
    EXPECT_EQ(test::ReadFile(dir.File("out.txt")), "'ID';'NAME';\r\n7;'a \"b\"\r\nc';\r\n");
    EXPECT_EQ(writer.Description(), "To File: " + dir.File("out.txt"));
}

TEST(FileEncodingTest, BytesOfEachEncodingName) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
    // UTF-16 little-endian of the same text, the last character as a surrogate pair; the length is
    // given because of the embedded zero bytes.
    const std::string le = std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);
    std::string be;
    // Swaps each byte pair to make the big-endian form.
    for (size_t i = 0; i < le.size(); i += 2) be += std::string{le[i + 1], le[i]};
    const struct {
        std::string name, bom, body;
    } cases[] = {
        {"UTF-8 + BOM", kBom, text}, {"Unicode", "\xFF\xFE", le}, {"Unicode Big Endian", "\xFE\xFF", be},
        {"ANSI", "", text},          {"UTF-8", "", text},         {"", "", text},
        {"UTF-16", "", le},
    };
    for (const auto& c : cases) {
        const TFileEncoding encoding = TFileEncoding::ByName(c.name);
        EXPECT_EQ(encoding.ByteOrderMark, c.bom) << c.name;
        EXPECT_EQ(encoding.Encode(text), c.body) << c.name;
    }
}

// SQL files written for a DBF destination and run against it.
class SqlWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDBClasses();
        s_.SetDBType("Dbf");
        // The table name holds a space, so the scripts quote it.
        s_.TableName = "my orders";
        s_.SetColumnNames({"ID", "NOTE", "AMOUNT"});
        s_.FieldTypes.Add("ID", "ftInteger");
        s_.FieldTypes.Add("NOTE", "ftMemo");
        s_.FieldTypes.Add("AMOUNT", "ftBCD");
    }

    // Writes `rows` with load type `mode` into `file`.
    void WriteRows(TSqlWriter& writer, const std::string& mode, const std::vector<std::vector<std::string>>& rows) {
        // Each call overrides the mode on the shared struct before the struct is handed to the
        // writer.
        s_.WriteMode = mode;
        writer.SetTableStruct(&s_);
        writer.StartWork();
        for (const auto& row : rows) {
            // As the row loop does: a row whose value fails is not written.
            writer.BeginRow();
            // A value that fails skips Write, so that row is left out of the script; the next row
            // starts with BeginRow.
            try {
                for (size_t i = 0; i < row.size(); ++i) writer.SetValue(static_cast<int>(i), row[i]);
            } catch (const EKalverinError&) {
                continue;
            }
            writer.Write();
        }
        writer.FinishWork(true);
    }

    TTableStruct s_;
    test::TempDir dir_;
};

TEST_F(SqlWriterTest, ReplaceFileRunsAgainstTheStore) {
    TSqlWriter writer;
    writer.SetFileName(dir_.File("orders.sql"));
    WriteRows(writer, "Replace",
              {{"1", "it's; here\r\nnext line", "9007199254740993.25"},
               {"4", "failed row", "not a number"},
               {"2", "NULL", "(1,234.50)"},
               {"3", "", ""}});
    const std::string sql = test::ReadFile(dir_.File("orders.sql"));
    EXPECT_EQ(
        sql,
        "delete from \"my orders\";\r\n"
        "insert into \"my orders\" (ID,NOTE,AMOUNT) \r\n  values (1,'it''s; here\r\nnext line','9007199254740993.25') ;\r\n"
        "insert into \"my orders\" (ID,NOTE,AMOUNT) \r\n  values (2,null,1234.50) ;\r\n"
        "insert into \"my orders\" (ID,NOTE,AMOUNT) \r\n  values (3,'',null) ;\r\n");

    auto connection = TDBObjectFactory::CreateConnection("Dbf");
    connection->Database = dir_.Path();
    connection->SpecificOptions().SetValue("DBFFormat", "dfVisualFoxPro");
    connection->SpecificOptions().SetValue("Direct", "True");
    connection->Connect();
    connection->ExecSQL("create table \"my orders\" (ID Integer, NOTE Memo, AMOUNT Numeric(20, 2))");
    // A row already in the table, removed by the script's delete, so it is missing from the
    // result.
    connection->ExecSQL("insert into \"my orders\" (ID) values (99)");
    // The statements split here must not break at the ';' inside the quoted note.
    for (const std::string& statement : SplitSqlStatements(sql)) connection->ExecSQL(statement);
    TUniQuery query(connection.get());
    query.SQL = "select ID, NOTE, AMOUNT from \"my orders\" order by ID";
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next())
        rows.push_back(query.Field(0).AsString() + "|" + query.Field(1).AsString() + "|" + query.Field(2).AsString());
    EXPECT_EQ(rows,
              (std::vector<std::string>{"1|it's; here\r\nnext line|" + rows.at(0).substr(rows.at(0).rfind('|') + 1),
                                        "2||1234.5", "3||"}));
}

TEST_F(SqlWriterTest, FileNameDatesEncodingAndBackup) {
    TSqlWriter writer;
    // The #yyyy#, #mm# and #dd# parts expand to today's date; the template stays available
    // unexpanded.
    writer.SetFileName(dir_.File("#yyyy##mm##dd#.sql"));
    writer.SetEncoding("Unicode");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    EXPECT_EQ(writer.FileName(), dir_.File(std::string(day) + ".sql"));
    EXPECT_EQ(writer.FileNameTemplate(), dir_.File("#yyyy##mm##dd#.sql"));

    // An existing file is kept as .bak even in Append mode; the new one starts with the UTF-16LE
    // mark, then "i" of "insert", so Append writes no delete.
    test::WriteFile(writer.FileName(), "older");
    WriteRows(writer, "Append", {{"1", "x", "2"}});
    const std::string bytes = test::ReadFile(writer.FileName());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEi\0", 4));
    EXPECT_EQ(test::ReadFile(writer.FileName() + ".bak"), "older");
}

TEST_F(SqlWriterTest, UpsertAndKeylessUpdateAreRefusedBeforeTheFileIsTouched) {
    // Upsert, Update without a key and Update with a key that is not a column all raise in
    // StartWork, before the old file is changed or backed up.
    for (const auto& [mode, key] : {std::pair{"Upsert", "ID"}, std::pair{"Update", ""}, std::pair{"Update", "CODE"}}) {
        SCOPED_TRACE(std::string(mode) + " key " + key);
        test::WriteFile(dir_.File("keep.sql"), "earlier script");
        TSqlWriter writer;
        writer.SetFileName(dir_.File("keep.sql"));
        s_.WriteMode = mode;
        s_.UpdateKey = key;
        writer.SetTableStruct(&s_);
        EXPECT_THROW(writer.StartWork(), EKalverinError);
        EXPECT_EQ(test::ReadFile(dir_.File("keep.sql")), "earlier script");
        EXPECT_FALSE(test::FileExists(dir_.File("keep.sql.bak")));
    }
    // Lowercase "id" still matches column ID, and the statement uses the column's own spelling.
    s_.UpdateKey = "id";
    TSqlWriter writer;
    writer.SetFileName(dir_.File("update.sql"));
    WriteRows(writer, "Update", {{"5", "NULL", "1,5"}});
    // Update sets the non-key columns and uses the key in the where clause; "1,5" is written as
    // 1.5.
    EXPECT_EQ(test::ReadFile(dir_.File("update.sql")),
              "update \"my orders\" set NOTE=null,AMOUNT=1.5\r\nwhere ID=5 ;\r\n");
}

}  // namespace
}  // namespace kalverin
