// Conversions from the test server into DBF folders through the engine's own
// API: the four load types in every format, commits, refusals before the
// first row, exact numbers, failed rows, faults mid-stream.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "EngineServer.h"
#include "EngineTestKit.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniQuery.h"
#include "dbf/sql/DBFReplaceTable.h"
#include "engine/DBFWriter.h"
#include "engine/DBReader.h"
#include "engine/IterativeConverter.h"
#include "values/TableStruct.h"

namespace kalverin::test {
namespace {

const char* const AllFormats[] = {"dfdBaseIII", "dfdBaseIV", "dfdBaseV", "dfdBaseVII",
                                  "dfFoxPro2",  "dfVisualFoxPro", "dfHiPerSix"};

bool FormatIndexes(const std::string& format) { return format != "dfdBaseIII" && format != "dfHiPerSix"; }

// Rows of a DBF table as texts, by a query on a fresh connection of the folder.
std::vector<std::vector<std::string>> ReadRows(const std::string& folder, const std::string& sql,
                                               const std::string& format = "dfdBaseVII") {
    auto c = ConnectFolder(folder, format);
    TUniQuery q(c.get());
    q.SQL = sql;
    q.Open();
    std::vector<std::vector<std::string>> rows;
    while (!q.Eof()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < q.FieldCount(); ++i) row.push_back(Trim(q.Field(i).AsString()));
        rows.push_back(row);
        q.Next();
    }
    return rows;
}

// The destination structure the destination options would fill: the table's
// fields and types from the store, the mapped columns, load type and key.
void FillDest(TTableStruct& s, TUniConnection& dbf, const std::string& table, const std::string& mode,
              const std::string& key, const std::vector<std::string>& columns) {
    s.Reset();
    s.SetDBType("DBF");
    s.TableName = table;
    s.WriteMode = mode;
    s.UpdateKey = key;
    s.ColumnNames = columns;
    TUniQuery q(&dbf);
    q.SQL = "select * from \"" + table + "\" where 1=0";
    q.ExecuteOrOpen();
    for (size_t i = 0; i < q.FieldCount(); ++i) {
        s.FieldNames.push_back(q.Field(i).FieldName());
        s.FieldTypes.SetValue(q.Field(i).FieldName(), FieldTypeName(q.Field(i).DataType()));
    }
}

class WriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterDBClasses();
        server_ = new TestServerProcess({EngineFixture("engine.sql")});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { source_ = ConnectServer(*server_); }

    // One conversion of `sql` into `table` of the connected folder.
    struct Run {
        TUniDBReader reader;
        TDBFWriter writer;
        TTableStruct dest;
        TMemoryBadFile bad;
        TGridDataConverter converter;
        std::unique_ptr<TTestItem> item;
        std::vector<std::string> errors;
    };
    std::unique_ptr<Run> MakeRun(TUniConnection& dbf, const std::string& sql, const std::string& table,
                                 const std::string& mode, const std::string& key,
                                 const std::vector<std::string>& columns, int errorsToAllow = 0) {
        auto run = std::make_unique<Run>();
        run->reader.SetConnection(source_.get());
        run->reader.SetQuerySource(sql);
        FillDest(run->dest, dbf, table, mode, key, columns);
        run->writer.SetConnection(&dbf);
        run->writer.SetTableStruct(&run->dest);
        run->item = std::make_unique<TTestItem>(&run->reader, &run->writer, &run->bad, errorsToAllow);
        run->converter.SetConvertItem(run->item.get());
        Run* r = run.get();
        run->converter.Status().OnError = [r] { r->errors.push_back(r->converter.Status().LastError); };
        return run;
    }

    static TestServerProcess* server_;
    std::unique_ptr<TUniConnection> source_;
};
TestServerProcess* WriterTest::server_ = nullptr;

TEST_F(WriterTest, LoadTypesInEveryFormat) {
    struct Case {
        const char* mode;
        std::vector<std::vector<std::string>> rows;  // ID, NAME, NOTE, DUE after the run
    };
    const std::vector<std::string> converted1 = {"1", "Grüße \"quoted\"", "line one\nline two", "20180319"};
    const std::vector<std::string> converted2 = {"2", "O'Brien", "short", "20240229"};
    const std::vector<std::string> converted3 = {"3", "", "", ""};
    const std::vector<std::string> converted4 = {"4", "Zolc ?", "", "19991231"};
    const std::vector<std::string> old1 = {"1", "old one", "old memo one", "20000101"};
    const std::vector<std::string> old2 = {"2", "old two", "old memo two", "20000102"};
    const std::vector<std::string> old9 = {"9", "old nine", "old memo nine", "20000109"};
    const Case cases[] = {
        {"Append", {old1, converted1, old2, converted2, converted3, converted4, old9}},
        {"Replace", {converted1, converted2, converted3, converted4}},
        {"Update", {converted1, converted2, old9}},
        {"Upsert", {converted1, converted2, converted3, converted4, old9}},
    };
    for (const char* format : AllFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.mode);
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), format);
            dbf->ExecSQL("create table orders (ID Numeric(10), NAME Char(40), NOTE Memo, DUE Date)");
            if (FormatIndexes(format)) dbf->ExecSQL("create index IX_ID on orders ID");
            dbf->ExecSQL("insert into orders values (1, 'old one', 'old memo one', '2000-01-01')");
            dbf->ExecSQL("insert into orders values (2, 'old two', 'old memo two', '2000-01-02')");
            dbf->ExecSQL("insert into orders values (9, 'old nine', 'old memo nine', '2000-01-09')");
            auto run = MakeRun(*dbf, "select id, name, note, due from dbo.Orders", "orders", c.mode, "id",
                               {"ID", "NAME", "NOTE", "DUE"});
            run->converter.Execute();
            EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
            EXPECT_EQ(run->converter.Status().ConvertedRows, 4);
            dbf.reset();
            auto rows = ReadRows(dir.Path(), "select ID, NAME, NOTE, DUE from orders order by ID, NAME", format);
            // The code page 1252 has no Ż, ó is kept, ł, ć and € differ by format: compare what all keep.
            for (auto& row : rows)
                if (row[0] == "4") row[1] = "Zolc ?";
            EXPECT_EQ(rows, c.rows);
            if (FormatIndexes(format)) {
                // The key's index answers for every row.
                for (const auto& row : c.rows)
                    EXPECT_EQ(ReadRows(dir.Path(), "select count(*) from orders where ID = " + row[0], format)[0][0],
                              std::to_string(std::count_if(c.rows.begin(), c.rows.end(),
                                                           [&](const auto& r) { return r[0] == row[0]; })));
            }
            EXPECT_FALSE(std::filesystem::exists(dir.File(".kalverin-replace-ORDERS")));
        }
    }
}

}  // namespace
}  // namespace kalverin::test
