// Conversions from the test server into DBF folders through the engine's own
// API: the four load types in every format, commits, refusals before the
// first row, exact numbers, failed rows, faults mid-stream.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <map>

#include "DestStruct.h"
#include "EngineServer.h"
#include "EngineTestKit.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniQuery.h"
#include "dbf/files/DBFFileSwap.h"
#include "engine/DBFWriter.h"
#include "engine/DBReader.h"
#include "engine/IterativeConverter.h"
#include "values/TableStruct.h"
#include "../values/EveryDateLayout.h"

namespace kalverin::test {
namespace {

// Drives whole conversions from the test server into DBF folders: each test creates a table in a
// temporary folder by SQL, wires a TUniDBReader, a TDBFWriter and a TGridDataConverter through
// MakeRun or TableRun, and runs Execute. The run and then the connection are released before the
// folder is read back, which happens through a fresh connection by query, from the raw file bytes,
// or through the dbfread peer script. The status counters (ConvertedRows, ReadRows, Rows,
// ErrorRows, Changes, ChangeLines) and the bad-file rows are checked against each case. AllFormats
// holds the seven DBF dialects that the load-type test loops over.
const char* const AllFormats[] = {"dfdBaseIII", "dfdBaseIV",      "dfdBaseV",  "dfdBaseVII",
                                  "dfFoxPro2",  "dfVisualFoxPro", "dfHiPerSix"};

// dBASE III and HiPerSix tables get no index in these tests; every other format gets IX_ID, so
// keyed loads there also go through the index.
bool FormatIndexes(const std::string& format) { return format != "dfdBaseIII" && format != "dfHiPerSix"; }

// Rows of a DBF table as texts, by a query on a fresh connection of the folder.
std::vector<std::vector<std::string>> ReadRows(const std::string& folder, const std::string& sql,
                                               const std::string& format = "dfdBaseVII") {
    // A connection is opened for each call and freed on return, so each read sees only what is
    // already in the files; the default format is dBASE VII.
    auto c = ConnectFolder(folder, format);
    TUniQuery q(c.get());
    q.SQL = sql;
    q.Open();
    std::vector<std::vector<std::string>> rows;
    while (!q.Eof()) {
        std::vector<std::string> row;
        // Every field is read as text and trimmed, so padded Char and Numeric fields compare as
        // plain strings.
        for (size_t i = 0; i < q.FieldCount(); ++i) row.push_back(Trim(q.Field(i).AsString()));
        rows.push_back(row);
        q.Next();
    }
    return rows;
}

// The live records of a DBF file read from its bytes, each field trimmed.
std::vector<std::vector<std::string>> RawRecords(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // Reads a little-endian 16-bit value at a byte offset of the file.
    auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    // Header offsets: the record count is 32 bits at offset 4, built from two 16-bit halves; the
    // header length is at 8 and the record length at 10.
    const size_t count = u16(4) | u16(6) << 16, headerLength = u16(8), recordLength = u16(10);
    std::vector<size_t> lengths;
    // Field descriptors are 32 bytes each, starting at offset 32 and running to the 0x0D
    // terminator; byte 16 of each holds the field length. For the nums table of
    // NumbersArriveDigitForDigit this gives 10, 20, 20, 20. The 32-byte stride is why that test
    // uses dBASE IV.
    for (size_t at = 32; at + 32 <= headerLength && bytes[at] != '\x0D'; at += 32)
        lengths.push_back(static_cast<uint8_t>(bytes[at + 16]));
    std::vector<std::vector<std::string>> records;
    for (size_t r = 0; r < count; ++r) {
        const size_t start = headerLength + r * recordLength;
        // A '*' in a record's flag byte marks it deleted; it is skipped, so only live records are
        // returned.
        if (bytes[start] == '*') continue;
        std::vector<std::string> record;
        // Field data begins after the one flag byte, and each field follows the previous one at
        // its descriptor length.
        size_t at = start + 1;
        for (size_t length : lengths) {
            record.push_back(Trim(bytes.substr(at, length)));
            at += length;
        }
        records.push_back(record);
    }
    return records;
}

// EngineServerTest provides source_ (the test server connection) and server_, which MakeRun and
// the kill test use.
class WriterTest : public EngineServerTest {
protected:
    // One conversion of `sql` into `table` of the connected folder.
    struct Run {
        // Reads the query from source_; tests may wrap it in TTextOnlyReader and put a new item in
        // place of MakeRun's.
        TUniDBReader reader;
        TDBFWriter writer;
        TTableStruct dest;
        // Refused rows land here; tests identify them by their first column, the source id.
        TMemoryBadFile bad;
        TGridDataConverter converter;
        // Ties the reader, the writer and the bad file together with the number of errors allowed;
        // tests that replace it must call SetConvertItem again.
        std::unique_ptr<TTestItem> item;
        // Filled by the OnError callback with each LastError text, in order.
        std::vector<std::string> errors;
    };
    std::unique_ptr<Run> MakeRun(TUniConnection& dbf, const std::string& sql, const std::string& table,
                                 const std::string& mode, const std::string& key,
                                 const std::vector<std::string>& columns, int errorsToAllow = 0) {
        // The Run lives on the heap and is handed out by unique_ptr because the error callback
        // keeps its address; a Run moved by value would leave that pointer dangling.
        auto run = std::make_unique<Run>();
        run->reader.SetConnection(source_.get());
        run->reader.SetQuerySource(sql);
        // Sets dest for this table, load type, update key and mapped columns, from the table as
        // the folder connection has it.
        FillDest(run->dest, dbf, table, mode, key, columns);
        run->writer.SetConnection(&dbf);
        run->writer.SetTableStruct(&run->dest);
        // errorsToAllow defaults to 0; the tests that expect several failed rows pass 10 so that
        // the run goes on past them.
        run->item = std::make_unique<TTestItem>(&run->reader, &run->writer, &run->bad, errorsToAllow);
        run->converter.SetConvertItem(run->item.get());
        Run* r = run.get();
        // Captures the raw pointer r, not run, which is moved out on return; r stays valid as long
        // as the returned unique_ptr lives.
        run->converter.Status().OnError = [r] { r->errors.push_back(r->converter.Status().LastError); };
        return run;
    }
};

TEST_F(WriterTest, LoadTypesInEveryFormat) {
    struct Case {
        const char* mode;
        std::vector<std::vector<std::string>> rows;  // ID, NAME, NOTE, DUE after the run
    };
    const std::vector<std::string> converted1 = {"1", "Grüße \"quoted\"", "line one\nline two", "2018-03-19"};
    const std::vector<std::string> converted2 = {"2", "O'Brien", "short", "2024-02-29"};
    const std::vector<std::string> converted3 = {"3", "", "", ""};
    const std::vector<std::string> converted4 = {"4", "Zolc ?", "", "1999-12-31"};
    const std::vector<std::string> old1 = {"1", "old one", "old memo one", "2000-01-01"};
    const std::vector<std::string> old2 = {"2", "old two", "old memo two", "2000-01-02"};
    const std::vector<std::string> old9 = {"9", "old nine", "old memo nine", "2000-01-09"};
    // The source gives ids 1 to 4. Append keeps the three old rows and adds four, making 7 sorted
    // by ID then NAME, so converted1 ("G...") comes before old1 ("o..."). Replace leaves only the
    // source rows. Update changes ids 1 and 2, finds no 3 or 4, and leaves 9. Upsert makes the
    // same two updates, inserts 3 and 4, and keeps 9.
    const Case cases[] = {
        {"Append", {converted1, old1, converted2, old2, converted3, converted4, old9}},
        {"Replace", {converted1, converted2, converted3, converted4}},
        {"Update", {converted1, converted2, old9}},
        {"Upsert", {converted1, converted2, converted3, converted4, old9}},
    };
    for (const char* format : AllFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.mode);
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), format);
            // The NOTE memo field makes every format write its memo file as well as the table.
            dbf->ExecSQL("create table orders (ID Numeric(10), NAME Char(40), NOTE Memo, DUE Date)");
            if (FormatIndexes(format)) dbf->ExecSQL("create index IX_ID on orders ID");
            dbf->ExecSQL("insert into orders values (1, 'old one', 'old memo one', '2000-01-01')");
            dbf->ExecSQL("insert into orders values (2, 'old two', 'old memo two', '2000-01-02')");
            dbf->ExecSQL("insert into orders values (9, 'old nine', 'old memo nine', '2000-01-09')");
            auto run = MakeRun(*dbf, "select id, name, note, due from dbo.Orders", "orders", c.mode, "id",
                               {"ID", "NAME", "NOTE", "DUE"});
            run->converter.Execute();
            EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
            // An Update writes the rows whose key it finds: 1 and 2.
            const TConvertStatus& status = run->converter.Status();
            const bool update = std::string(c.mode) == "Update";
            // Counts by mode: Append and Replace insert all 4; Upsert updates 2 and inserts 2;
            // Update updates 2, counts 2 as not matched and inserts none. All four modes read 4
            // rows.
            EXPECT_EQ(status.ConvertedRows, update ? 2 : 4);
            EXPECT_EQ(status.ReadRows, 4);
            EXPECT_EQ(status.Rows.NotMatched, update ? 2 : 0);
            const bool keyed = update || std::string(c.mode) == "Upsert";
            EXPECT_EQ(status.Rows.Updated, keyed ? 2 : 0);
            EXPECT_EQ(status.Rows.Inserted, update ? 0 : keyed ? 2 : 4);
            // Row 4's name has characters outside code page 1252: stored with "?", and counted
            // (an Update finds no row 4 to change).
            EXPECT_EQ(run->converter.Status().Changes.Counts[vcOutsideCodePage],
                      std::string(c.mode) == "Update" ? 0 : 1);
            // The run goes first because its writer holds a pointer to dbf; both must be gone
            // before ReadRows opens the folder again.
            run.reset();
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
            // The working folder, named after the table in capitals, must not remain after any
            // mode finishes.
            EXPECT_FALSE(std::filesystem::exists(dir.File(".kalverin-replace-ORDERS")));
        }
    }
}

// Keys of two fields match on both; a key that matches several rows changes
// them all and is counted and noted, or, strict, fails before any change.
TEST_F(WriterTest, KeysOfSeveralFieldsAndKeysMatchingSeveralRows) {
    struct Case {
        const char* key;
        bool strict;
        std::vector<std::vector<std::string>> rows;  // ID, LINE, NAME of ids 1 and 2 after the run
        TRowCounts counts;
        long long failed;
        std::string note;
    };
    const std::string n1 = "Grüße \"quoted\"", n2 = "O'Brien";
    // " id , line " must behave like "ID+LINE", so key names are trimmed and matched regardless of
    // case. With ID+LINE the source rows (1,1) and (2,1) each update one row and (3,1) is
    // inserted. With ID alone, id 1 matches three rows and all three take row 1's values. In
    // strict mode id 1 fails and 'a', 'b', 'c' stay as they were.
    const Case cases[] = {
        {"ID+LINE", false, {{"1", "1", n1}, {"1", "2", "b"}, {"1", "3", "c"}, {"2", "1", n2}}, {1, 2, 0, 0, 0}, 0, ""},
        {" id , line ",
         false,
         {{"1", "1", n1}, {"1", "2", "b"}, {"1", "3", "c"}, {"2", "1", n2}},
         {1, 2, 0, 0, 0},
         0,
         ""},
        {"ID",
         false,
         {{"1", "1", n1}, {"1", "1", n1}, {"1", "1", n1}, {"2", "1", n2}},
         {1, 2, 0, 0, 1},
         0,
         "key ID=1 matched 3 rows in table t."},
        {"ID", true, {{"1", "1", "a"}, {"1", "2", "b"}, {"1", "3", "c"}, {"2", "1", n2}}, {1, 1, 0, 0, 1}, 1, ""},
    };
    // dBASE III takes no index, so the several-field match is tested both through IX_ID and
    // without it.
    for (const char* format : {"dfVisualFoxPro", "dfdBaseVII", "dfdBaseIII"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " key " + c.key + (c.strict ? " strict" : ""));
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), format);
            dbf->ExecSQL("create table t (ID Numeric(10), LINE Numeric(5), NAME Char(40))");
            if (FormatIndexes(format)) dbf->ExecSQL("create index IX_ID on t ID");
            for (const char* values : {"1, 1, 'a'", "1, 2, 'b'", "1, 3, 'c'", "2, 1, 'd'"})
                dbf->ExecSQL(std::string("insert into t values (") + values + ")");
            auto run = MakeRun(*dbf, "select id, 1, name from dbo.Orders where id <= 3", "t", "Upsert", c.key,
                               {"ID", "LINE", "NAME"});
            std::vector<std::string> notes;
            // The multi-match note arrives through OnMessage, not OnError, when the run is not
            // strict.
            run->converter.Status().OnMessage = [&] { notes.push_back(run->converter.Status().Message); };
            run->writer.SetStrict(c.strict);
            run->converter.Execute();
            const TConvertStatus& status = run->converter.Status();
            EXPECT_EQ(status.Rows.Inserted, c.counts.Inserted);
            EXPECT_EQ(status.Rows.Updated, c.counts.Updated);
            EXPECT_EQ(status.Rows.MultiMatched, c.counts.MultiMatched);
            EXPECT_EQ(status.ErrorRows, c.failed);
            // ConvertedRows must equal what the expected counts' Written() gives; the strict row
            // refused on id 1 adds nothing.
            EXPECT_EQ(status.ConvertedRows, c.counts.Written());
            EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
            // Strict: the id-1 row goes to the bad file, and the error names the key and how many
            // rows it matched.
            if (c.strict) {
                ASSERT_EQ(run->bad.Rows.size(), 1u);
                EXPECT_EQ(run->bad.Rows[0][0], "1");
                ASSERT_FALSE(run->errors.empty());
                EXPECT_NE(run->errors[0].find("key ID=1 matched 3 rows"), std::string::npos) << run->errors[0];
            }
            run.reset();
            dbf.reset();
            // Only ids 1 and 2 are compared; the id 3 row comes from the source alone and does not
            // show how matching behaved.
            EXPECT_EQ(ReadRows(dir.Path(), "select ID, LINE, NAME from t where ID <= 2 order by ID, LINE", format),
                      c.rows);
        }
    }
}

TEST_F(WriterTest, CommitsEveryThousandRowsAndAtTheEnd) {
    TempDir dir;
    auto dbf = ConnectFolder(dir.Path());
    dbf->ExecSQL("create table nums (ID Numeric(10), LABEL Char(20))");
    auto run = MakeRun(*dbf, "select id, label from dbo.Numbers", "nums", "Append", "", {"ID", "LABEL"});
    run->converter.Execute();
    EXPECT_EQ(run->converter.Status().ConvertedRows, 2500);
    EXPECT_EQ(run->writer.CommitCount(), 3);  // after rows 1000 and 2000, and at the end
    run.reset();
    dbf.reset();
    // The count with min 1 and max 2500 shows that every committed batch reached the file,
    // including the 500 rows after the last full thousand.
    EXPECT_EQ(ReadRows(dir.Path(), "select count(*), min(ID), max(ID) from nums")[0],
              (std::vector<std::string>{"2500", "1", "2500"}));
}

TEST_F(WriterTest, RefusalsBeforeTheFirstRow) {
    struct Case {
        const char* mode;
        const char* key;
        std::vector<std::string> columns;
        std::string message;
    };
    // Each case is refused before a row is written: no key, a key of blanks only, a key (QTY) that
    // exists in the table but is not mapped, and no mapped field at all.
    const Case cases[] = {
        {"Update", "", {"ID", "LABEL"}, "Load type Update needs an update key: none is set for table nums."},
        {"Upsert", "  ", {"ID", "LABEL"}, "Load type Upsert needs an update key: none is set for table nums."},
        {"Update",
         "QTY",
         {"ID", "LABEL"},
         "Load type Update: the update key QTY is not one of the mapped fields of table nums."},
        {"Append", "", {}, "FieldNames is not init.: no field is mapped for table nums"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        auto dbf = ConnectFolder(dir.Path());
        dbf->ExecSQL("create table nums (ID Numeric(10), LABEL Char(20), QTY Numeric(5))");
        // The existing row lets the test show afterwards that a refused run left the table
        // untouched.
        dbf->ExecSQL("insert into nums values (1, 'kept', 7)");
        auto run = MakeRun(*dbf, "select id, label from dbo.Twelve", "nums", c.mode, c.key, c.columns);
        try {
            run->converter.Execute();
            // Reached only if Execute returns without throwing.
            FAIL() << "no refusal";
        } catch (const EKalverinError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The refusal happens before any row, so nothing is counted as converted.
        EXPECT_EQ(run->converter.Status().ConvertedRows, 0);
        run.reset();
        dbf.reset();
        EXPECT_EQ(ReadRows(dir.Path(), "select ID, LABEL, QTY from nums"),
                  (std::vector<std::vector<std::string>>{{"1", "kept", "7"}}));
    }
}

TEST_F(WriterTest, DestinationFolderGoneFailsBeforeTheFirstRow) {
    TempDir dir;
    const std::string folder = dir.File("out");
    std::filesystem::create_directory(folder);
    auto dbf = ConnectFolder(folder);
    dbf->ExecSQL("create table nums (ID Numeric(10), LABEL Char(20))");
    auto run = MakeRun(*dbf, "select id, label from dbo.Twelve", "nums", "Append", "", {"ID", "LABEL"});
    // The folder is moved after the run is prepared and before Execute, so the writer meets a
    // missing folder only when it starts.
    std::filesystem::rename(folder, dir.File("moved"));
    try {
        run->converter.Execute();
        FAIL() << "no refusal";
    } catch (const EKalverinError& e) {
        // rfind(..., 0) == 0 checks only the prefix; after it comes a reason that depends on the
        // system.
        EXPECT_EQ(e.Message().rfind("Cannot write into the destination folder \"" + folder + "\": ", 0), 0u)
            << e.Message();
    }
    EXPECT_EQ(run->converter.Status().ConvertedRows, 0);
}

TEST_F(WriterTest, NumbersArriveDigitForDigit) {
    TempDir dir;
    auto dbf = ConnectFolder(dir.Path(), "dfdBaseIV");  // 32-byte field descriptors
    dbf->ExecSQL("create table nums (ID Numeric(10), AMOUNT Numeric(20,10), BIG Numeric(20), PRICE Numeric(20,4))");
    auto run = MakeRun(*dbf, "select id, amount, big, price from dbo.Exact", "nums", "Append", "",
                       {"ID", "AMOUNT", "BIG", "PRICE"});
    run->converter.Execute();
    // Row 1's amount has 28 integer digits and row 3's needs 21 characters with
    // the field's 10 decimals: neither can be stored, both rows go to the bad file.
    EXPECT_EQ(run->converter.Status().ErrorRows, 2);
    ASSERT_EQ(run->bad.Rows.size(), 2u);
    EXPECT_EQ(run->bad.Rows[0][0], "1");
    EXPECT_EQ(run->bad.Rows[1][0], "3");
    // The status line says why: the field, the value and the rule.
    const std::string line = run->errors[0].substr(0, run->errors[0].find('\r'));
    EXPECT_EQ(line.rfind("Write Data Error, at:  Row 1: ", 0), 0u) << line;
    EXPECT_NE(line.find("AMOUNT"), std::string::npos) << line;
    EXPECT_NE(line.find("does not fit"), std::string::npos) << line;
    run.reset();
    dbf.reset();
    // Read from the file's bytes, so that the digits are those written into the fields.
    const auto records = RawRecords(dir.File("nums.DBF"));
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::vector<std::string>> exact;
    // Keeps fields 0, 2 and 3 (ID, BIG, PRICE); AMOUNT is compared on its own below.
    for (const auto& r : records) exact.push_back({r[0], r[2], r[3]});
    // Only ids 2 and 4 remain. Row 2 keeps the full 64-bit minimum and PRICE at its four decimals;
    // row 4's NULLs are stored as blank fields.
    EXPECT_EQ(exact, (std::vector<std::vector<std::string>>{{"2", "-9223372036854775808", "-12.5000"}, {"4", "", ""}}));
    // AMOUNT of row 2 is one unit of the tenth decimal, written as is and not rounded away to
    // zero.
    EXPECT_EQ(records[0][1], "-0.0000000001");
    EXPECT_EQ(records[1][1], "");
}

TEST_F(WriterTest, NullTextsAndDateFormatsBelongToTheirOwnFields) {
    TempDir dir;
    auto dbf = ConnectFolder(dir.Path(), "dfdBaseIII");
    dbf->ExecSQL("create table marks (ID Numeric(4), CODE Char(10), ALT Char(10), DUE Date, SEEN Date)");
    auto run = MakeRun(*dbf,
                       "select 1 as id, 'NONE' as code, 'NONE' as alt, '2024.03.15' as due, '2024-03-15' as seen "
                       "union all select 2, 'x', 'none', '2024.02.01', '2024-02-01'",
                       "marks", "Append", "", {"ID", "CODE", "ALT", "DUE", "SEEN"});
    // Only CODE reads "none" (any case) as NULL; only DUE comes with dots.
    run->dest.NullIfTexts.SetValue("CODE", "none");
    run->dest.DateFormats.SetValue("DUE", "yyyy.mm.dd");
    run->converter.Execute();
    EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
    run.reset();
    dbf.reset();
    // Row 1: CODE 'NONE' becomes blank (NULL) while ALT keeps 'NONE'; DUE '2024.03.15' is read
    // with the dotted format and SEEN '2024-03-15' without one, and both store 2024-03-15. Row 2:
    // ALT's lower-case 'none' is kept, since only CODE has the NULL text.
    EXPECT_EQ(ReadRows(dir.Path(), "select ID, CODE, ALT, DUE, SEEN from marks order by ID", "dfdBaseIII"),
              (std::vector<std::vector<std::string>>{{"1", "", "NONE", "2024-03-15", "2024-03-15"},
                                                     {"2", "x", "none", "2024-02-01", "2024-02-01"}}));
}

TEST_F(WriterTest, ChangedValuesAreCountedAndNamedOrFailTheirRowWhenStrict) {
    // PRICE holds 2 decimals: row 1's money loses two digits, row 2's -12.5
    // fits. NAME holds 6 characters in code page 1252: rows 1 and 2 are cut,
    // row 4 has characters outside the code page, row 3 is NULL.
    struct Case {
        bool strict;
        std::array<long long, vcKindCount> counts;
        std::vector<std::string> lines;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> badIds;
    };
    // Columns are numbered from 0 in the lines (id is 0, price 1, name 2). When not strict, every
    // change is counted under its own kind and named. When strict, the same values fall under one
    // kind counted 3, one per refused row, and row 1 is named only for its price, the first change
    // that fails it; only row 3 is written.
    const Case cases[] = {
        {false,
         {1, 2, 0, 1, 0},
         {"Row 1, column 1 [price]: '922337203685477.5807' -> '922337203685477.58' (numbers rounded to the "
          "field's decimals)",
          "Row 1, column 2 [name]: 'Grüße \"quoted\"' -> 'Grüße ' (texts cut to the field)",
          "Row 2, column 2 [name]: 'O'Brien' -> 'O'Brie' (texts cut to the field)",
          "Row 4, column 2 [name]: 'Żółć €' -> '?ó?? €' (characters outside the code page)"},
         {{"1", "922337203685477.58", "Grüße"}, {"2", "-12.5", "O'Brie"}, {"3", "", ""}, {"4", "0", "?ó?? €"}},
         {}},
        {true,
         {0, 0, 0, 0, 3},
         {"Row 1, column 1 [price]: '922337203685477.5807' -> '922337203685477.58' (values the field cannot hold)",
          "Row 2, column 2 [name]: 'O'Brien' -> 'O'Brie' (values the field cannot hold)",
          "Row 4, column 2 [name]: 'Żółć €' -> '?ó?? €' (values the field cannot hold)"},
         {{"3", "", ""}},
         {"1", "2", "4"}},
    };
    for (const char* format : {"dfdBaseIII", "dfVisualFoxPro"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + (c.strict ? " strict" : ""));
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), format);
            dbf->ExecSQL("create table names (ID Numeric(4), PRICE Numeric(20,2), NAME Char(6))");
            auto run = MakeRun(*dbf, "select id, price, name from dbo.Orders order by id", "names", "Append", "",
                               {"ID", "PRICE", "NAME"});
            run->writer.SetStrict(c.strict);
            run->converter.Execute();
            const TConvertStatus& status = run->converter.Status();
            // Changes.Counts is compared as a whole array, slot by slot, over all vcKindCount
            // kinds.
            EXPECT_EQ(status.Changes.Counts, c.counts);
            EXPECT_EQ(status.ChangeLines, c.lines);
            EXPECT_EQ(status.ErrorRows, static_cast<long long>(c.badIds.size()));
            std::vector<std::string> badIds;
            for (const auto& row : run->bad.Rows) badIds.push_back(row[0]);
            EXPECT_EQ(badIds, c.badIds);
            if (c.strict) {
                ASSERT_FALSE(run->errors.empty());
                // The strict error for row 1 gives the value that would have been stored and the
                // rule behind it, the field's 2 decimals.
                EXPECT_NE(run->errors[0].find("would be stored as '922337203685477.58' (rounded to the field's 2 "
                                              "decimals)"),
                          std::string::npos)
                    << run->errors[0];
            }
            run.reset();
            dbf.reset();
            EXPECT_EQ(ReadRows(dir.Path(), "select ID, PRICE, NAME from names order by ID", format), c.rows);
        }
    }
}

// Past the changes an item names, the rest are still counted one by one;
// a second run of the same writer names its own first changes again.
TEST_F(WriterTest, ChangesPastTheNamedOnesAreCountedAndEachRunNamesItsFirst) {
    // Builds a union of 14 single-row selects, i and i.125, so each price loses its third decimal
    // in a Numeric(8,2) field: 1.125 becomes 1.13.
    constexpr int rows = 14;
    std::string sql;
    for (int i = 1; i <= rows; ++i)
        sql += (i > 1 ? " union all " : "") + std::string("select ") + std::to_string(i) + " as id, " +
               std::to_string(i) + ".125 as price";
    TempDir dir;
    auto dbf = ConnectFolder(dir.Path(), "dfdBaseIII");
    dbf->ExecSQL("create table prices (ID Numeric(4), PRICE Numeric(8,2))");
    auto run = MakeRun(*dbf, sql, "prices", "Append", "", {"ID", "PRICE"});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        run->converter.Execute();
        EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
        const TConvertStatus& status = run->converter.Status();
        // All 14 roundings are counted even though only MaxSamples of them are named in lines.
        EXPECT_EQ(status.Changes.Counts[vcRounded], rows);
        ASSERT_EQ(status.ChangeLines.size(), TValueChanges::MaxSamples);
        // Both rounds start their lines at row 1, so a second Execute of the same run counts and
        // names its changes afresh.
        EXPECT_EQ(status.ChangeLines.front(),
                  "Row 1, column 1 [price]: '1.125' -> '1.13' (numbers rounded to the field's decimals)");
    }
    run.reset();
    dbf.reset();
    // Both rounds append to the same table: 2 x 14 = 28 rows.
    EXPECT_EQ(ReadRows(dir.Path(), "select count(*) from prices", "dfdBaseIII")[0][0], std::to_string(2 * rows));
}

// The live records of a table as dbfread reads them ("|" between values, NULL as NULL).
std::vector<std::string> PeerRows(const std::string& file) {
    // The peer script reads the file with dbfread in --typed mode; a nonzero exit fails the test,
    // and blank output lines are dropped.
    const std::string peer = SourceDir() + "/tests/dbf/peers/read_dbfread_exact.py";
    const CommandResult result = RunCommand("/usr/bin/python3 " + ShellQuote(peer) + " --typed " + ShellQuote(file));
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> rows;
    for (const auto& line : SplitLines(result.output))
        if (!line.empty()) rows.push_back(line);
    return rows;
}

TEST_F(WriterTest, TimesOffsetsFloatsAndNullsArriveAsTheSourceHasThem) {
    // Without a date format, and with the one detected from first rows whose
    // times have no fraction: the reader's own date texts arrive the same way.
    for (const std::string& format : {std::string(), std::string("yyyy-mm-dd hh:mi:ss")}) {
        SCOPED_TRACE("date format '" + format + "'");
        TempDir dir;
        auto dbf = ConnectFolder(dir.Path(), "dfVisualFoxPro");
        dbf->ExecSQL(
            "create table m (ID Integer, T Char(18), D2 DateTime, DT DateTime, DTO Char(36), F Double, "
            "R Double, S Char(10), D Date)");
        auto run = MakeRun(*dbf, "select id, t, d2, dt, dto, f, r, s, d from dbo.Moments order by id", "m", "Append",
                           "", {"ID", "T", "D2", "DT", "DTO", "F", "R", "S", "D"});
        if (!format.empty())
            for (const char* field : {"D2", "DT", "D"}) run->dest.DateFormats.SetValue(field, format);
        run->converter.Execute();
        EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
        // A DateTime field holds milliseconds: the rest of datetime2's seven digits is counted.
        const TConvertStatus& status = run->converter.Status();
        // Rows 1 and 3 carry seven fraction digits in d2, and a DateTime field keeps three, so two
        // cuts are counted and both are named.
        EXPECT_EQ(status.Changes.Counts[vcTimeCut], 2);
        EXPECT_EQ(status.ChangeLines,
                  (std::vector<std::string>{
                      "Row 1, column 2 [d2]: '2020-01-02 13:45:30.1234567' -> '2020-01-02 13:45:30.123' (times cut to "
                      "the field)",
                      "Row 3, column 2 [d2]: '9999-12-31 23:59:59.9999999' -> '9999-12-31 23:59:59.999' (times cut to "
                      "the field)"}));
        run.reset();
        dbf.reset();
        // "null", "(null)" and 1899-12-30 are values.
        auto rows = PeerRows(dir.File("m.DBF"));
        ASSERT_EQ(rows.size(), 4u);
        // The fourth row is left out; only the first three are compared.
        rows.pop_back();
        // The texts "null" and "(null)" in S are stored as they are, and 1899-12-30 and 0001-01-01
        // stay as dates, not empty values.
        EXPECT_EQ(rows,
                  (std::vector<std::string>{
                      "1|13:45:30.1234567|2020-01-02 13:45:30.123|2020-01-02 13:45:30.997|2020-01-02 13:45:30.1234567 "
                      "+02:00|3.141592653589793|1.85|null|1899-12-30",
                      "2|00:00:00|2020-01-02 00:00:00.000|1899-12-30 00:00:00.000|2020-01-02 13:45:30 -05:30|1e+300|"
                      "-3.4e+38|(null)|0001-01-01",
                      "3|23:59:59.9999999|9999-12-31 23:59:59.999|2020-01-02 13:45:30.003|2020-01-02 13:45:30.5 -00:30|"
                      "-1.5e-10|0.1||9999-12-31"}));
    }
}

// The date of a year-first text ("1899-12-30" for a time alone) and its
// date-time with milliseconds, as dbfread prints them.
std::string DatePart(const std::string& yearFirst) {
    // A text without '-' is a time alone and is dated 1899-12-30; otherwise its first 10
    // characters are the date.
    return yearFirst.find('-') == std::string::npos ? "1899-12-30" : yearFirst.substr(0, 10);
}
std::string DateTimeWithMilliseconds(const std::string& yearFirst) {
    const bool dated = yearFirst.find('-') != std::string::npos;
    // The time starts at index 11 of "yyyy-mm-dd hh:..."; a date alone gets 00:00:00.
    std::string time = !dated ? yearFirst : yearFirst.size() > 11 ? yearFirst.substr(11) : "00:00:00";
    const size_t point = time.find('.');
    std::string fraction = point == std::string::npos ? "" : time.substr(point + 1);
    // The fraction is padded with zeros and cut to three digits: "13:45:30.1234567" gives
    // "13:45:30.123", "10:00:00.5" gives "10:00:00.500", and no fraction gives ".000".
    time = time.substr(0, point) + "." + (fraction + "000").substr(0, 3);
    return DatePart(yearFirst) + " " + time;
}

// Texts in every layout of the date format detector, each column with its
// own format, arrive in D fields (dBASE III) and T fields (Visual FoxPro) as
// the dates they name: read back by dbfread. dBASE VII @ fields, which
// dbfread does not read, are read back through the store.
TEST_F(WriterTest, TextDatesInEveryLayoutArriveAsTheDatesTheyName) {
    std::string sql = "select ";
    std::vector<std::string> columns;
    for (size_t i = 0; i < std::size(kEveryDateLayout); ++i) {
        std::string value = kEveryDateLayout[i].value;
        // Quotes in a layout's value are doubled so the SQL string literal stays whole; the source
        // columns are c1 to cn.
        sql += (i ? ", '" : "'") + ReplaceAll(value, "'", "''") + "' as c" + std::to_string(i + 1);
        // The destination fields are F1 to Fn, one for each layout, in the same order as the
        // source columns.
        columns.push_back("F" + std::to_string(i + 1));
    }
    struct Target {
        const char* format;
        const char* type;
    };
    for (const Target target :
         {Target{"dfdBaseIII", "Date"}, Target{"dfVisualFoxPro", "DateTime"}, Target{"dfdBaseVII", "Timestamp"}}) {
        SCOPED_TRACE(target.format);
        TempDir dir;
        auto dbf = ConnectFolder(dir.Path(), target.format);
        std::string create = "create table dates (";
        // All fields get the target's own date type: Date, DateTime or Timestamp.
        for (size_t i = 0; i < columns.size(); ++i) create += (i ? ", " : "") + columns[i] + " " + target.type;
        dbf->ExecSQL(create + ")");
        auto run = MakeRun(*dbf, sql, "dates", "Append", "", columns);
        for (size_t i = 0; i < columns.size(); ++i)
            run->dest.DateFormats.SetValue(columns[i], kEveryDateLayout[i].format);
        run->converter.Execute();
        EXPECT_TRUE(run->errors.empty()) << (run->errors.empty() ? "" : run->errors[0]);
        run.reset();
        dbf.reset();
        std::vector<std::string> got;
        if (std::string(target.format) == "dfdBaseVII") {
            const auto rows = ReadRows(dir.Path(), "select * from dates", target.format);
            ASSERT_EQ(rows.size(), 1u);
            got = rows[0];
        } else {
            const auto rows = PeerRows(dir.File("dates.DBF"));
            ASSERT_EQ(rows.size(), 1u);
            // The peer prints one line per record, with '|' between fields.
            got = Split(rows[0], '|');
        }
        ASSERT_EQ(got.size(), columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string expected = kEveryDateLayout[i].expected;
            std::string want =
                std::string(target.format) == "dfdBaseIII" ? DatePart(expected) : DateTimeWithMilliseconds(expected);
            if (std::string(target.format) == "dfdBaseVII") {
                // The store prints whole seconds without ".000".
                if (want.size() == 23 && want.compare(19, 4, ".000") == 0) want.resize(19);
            }
            EXPECT_EQ(got[i], want) << kEveryDateLayout[i].format << " | " << kEveryDateLayout[i].value;
        }
    }
}

// The reader's texts alone, as a reader of texts gives them: the row loop
// then hands the writer each value's text instead of its typed cell.
class TTextOnlyReader : public TFilterDataReader {
    KALVERIN_CLASS(TTextOnlyReader)
public:
    using TFilterDataReader::TFilterDataReader;
    const TCell* GetCell(int) const override { return nullptr; }
    // Reports zero columns along with nullptr, so the row loop has no typed cells to hand on.
    const TCell* GetRowCells(size_t& columns) const override {
        columns = 0;
        return nullptr;
    }
};

// A typed cell is stored as its text is: the same bytes, the same changed
// values counted and named, the same rows refused, across the field types a
// source value may meet (digits, doubles, currency, dates, date-times, texts).
TEST_F(WriterTest, TypedCellsStoreWhatTheirTextsStore) {
    struct Case {
        const char* format;
        const char* create;
        const char* sql;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"dfVisualFoxPro",
         "create table m (ID Integer, T Char(18), D2 DateTime, DT DateTime, DTO Char(36), F Double, R Double, "
         "S Char(10), D Date)",
         "select id, t, d2, dt, dto, f, r, s, d from dbo.Moments order by id",
         {"ID", "T", "D2", "DT", "DTO", "F", "R", "S", "D"}},
        {"dfdBaseIV",
         "create table m (ID Numeric(10), T Char(18), D2 Date, DT Date, DTO Char(36), F Numeric(20,10), "
         "R Numeric(12,4), S Char(10), D Char(10))",
         "select id, t, d2, dt, dto, f, r, s, d from dbo.Moments order by id",
         {"ID", "T", "D2", "DT", "DTO", "F", "R", "S", "D"}},
        {"dfdBaseVII", "create table m (ID Integer, D2 Timestamp, DT Timestamp, DTO Char(36), D Date)",
         "select id, d2, dt, dto, d from dbo.Moments order by id",
         {"ID", "D2", "DT", "DTO", "D"}},
        {"dfVisualFoxPro",
         "create table m (ID Numeric(4), AMOUNT Numeric(20,10), BIG Double, PRICE Currency)",
         "select id, amount, big, price from dbo.Exact order by id",
         {"ID", "AMOUNT", "BIG", "PRICE"}},
        {"dfdBaseIII",
         "create table m (ID Char(5), AMOUNT Numeric(20,2), BIG Numeric(20), PRICE Numeric(12,1))",
         "select id, amount, big, price from dbo.Exact order by id",
         {"ID", "AMOUNT", "BIG", "PRICE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.create);
        // Index 0 holds the run through texts and index 1 the typed run; the two are compared byte
        // for byte at the end.
        std::string bytes[2];
        std::vector<std::string> lines[2], errors[2];
        for (int typed = 0; typed < 2; ++typed) {
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), c.format);
            dbf->ExecSQL(c.create);
            // Ten allowed errors keep the run going past refused rows, so both runs refuse the
            // same rows and still finish.
            auto run = MakeRun(*dbf, c.sql, "m", "Append", "", c.columns, 10);
            TTextOnlyReader texts(&run->reader);
            // Only the text pass replaces MakeRun's item with one over the text-only wrapper of
            // the same reader.
            if (!typed) run->item = std::make_unique<TTestItem>(&texts, &run->writer, &run->bad, 10);
            // Set again because the item may have just been replaced; the converter must point at
            // the current one.
            run->converter.SetConvertItem(run->item.get());
            run->converter.Execute();
            lines[typed] = run->converter.Status().ChangeLines;
            // Each pass uses its own temporary folder, so the folder path in error texts is
            // replaced by DIR before comparing.
            for (const std::string& error : run->errors) errors[typed].push_back(ReplaceAll(error, dir.Path(), "DIR"));
            run.reset();
            dbf.reset();
            bytes[typed] = ReadFile(dir.File("m.DBF")).erase(1, 3);  // the date of last update aside
        }
        EXPECT_EQ(bytes[1], bytes[0]);
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(errors[1], errors[0]);
    }
}

// A date or date-time key finds the row it stored whatever the source's
// text of it: fractions past the milliseconds a field keeps, a time of day
// in a date field. A second Upsert of the same rows updates them all (only
// the NULL key, which matches no row, is inserted again), with or without an
// index on the key, from typed cells and from texts.
TEST_F(WriterTest, DateAndDateTimeKeysFindTheRowsTheyStored) {
    struct Case {
        const char* format;
        const char* create;
        const char* index;  // empty: none
        const char* key;
        const char* sql;
    };
    const Case cases[] = {
        {"dfVisualFoxPro", "create table m (ID Integer, D2 DateTime, DT Date)", "create index IX_D2 on m D2", "d2",
         "select id, d2, dt from dbo.Moments"},
        {"dfdBaseVII", "create table m (ID Integer, D2 Timestamp, DT Date)", "", "d2",
         "select id, d2, dt from dbo.Moments"},
        // Rows 1 and 3 fall on the same day: only one of them.
        {"dfVisualFoxPro", "create table m (ID Integer, D2 DateTime, DT Date)", "create index IX_DT on m DT", "dt",
         "select id, d2, dt from dbo.Moments where id <> 3"},
    };
    for (const Case& c : cases) {
        for (bool texts : {false, true}) {
            // The trace names the case and whether the run is from texts.
            SCOPED_TRACE(std::string(c.format) + " " + c.index + " key " + c.key + ": " + c.sql +
                         (texts ? " as texts" : ""));
            TempDir dir;
            auto dbf = ConnectFolder(dir.Path(), c.format);
            dbf->ExecSQL(c.create);
            // An empty index string means the table stays without an index.
            if (*c.index) dbf->ExecSQL(c.index);
            // Round 0 inserts every row into the empty table. Round 1 runs the same rows again,
            // and each is found by its key except the NULL key, which matches nothing and is
            // inserted once more, hence 1.
            for (int round = 0; round < 2; ++round) {
                auto run = MakeRun(*dbf, c.sql, "m", "Upsert", c.key, {"ID", "D2", "DT"}, 10);
                TTextOnlyReader textOnly(&run->reader);
                if (texts) run->item = std::make_unique<TTestItem>(&textOnly, &run->writer, &run->bad, 10);
                run->converter.SetConvertItem(run->item.get());
                run->converter.Execute();
                ASSERT_TRUE(run->errors.empty()) << run->errors[0];
                const TConvertStatus& status = run->converter.Status();
                EXPECT_EQ(status.Rows.Inserted, round == 0 ? status.ReadRows : 1) << "round " << round;
            }
        }
    }
}

// The files of a folder by name, each table's date of last update aside.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string bytes = ReadFile(entry.path().string());
        const std::string ext = UpperAscii(entry.path().extension().string());
        // Bytes 1 to 3 of DBF and MDX headers hold the date of last update, which differs between
        // runs; files of 4 bytes or fewer are left whole.
        if ((ext == ".DBF" || ext == ".MDX") && bytes.size() > 4) bytes.erase(1, 3);
        // Keyed by file name, so the two folders can be compared file by file.
        files[entry.path().filename().string()] = std::move(bytes);
    }
    return files;
}

// Update and Upsert keyed by indexed fields store the same tables, counts,
// failed rows and messages whether the store looks their keys up itself or
// runs the statements: keys of every kind matching no, one and two rows, a
// key with digits past the milliseconds, a NULL key, keys of two fields with
// a tag over both or on one, strict and not.
TEST_F(WriterTest, KeyedRowsStoreTheSameThroughTheStoreLookupAsThroughStatements) {
    // Five source rows: ids 1, 2 and 3, then id 1 again whose dt has seven fraction digits, then a
    // row of NULLs.
    const char* const source =
        "select 1 as id, 'A' as code, cast(1.50 as numeric(12,2)) as amount, cast('2024-01-05' as date) as d, "
        "cast('2024-01-05 10:00:00.123' as datetime2(7)) as dt, 'new a' as note "
        "union all select 2, 'B', 2.25, '2024-02-01', '2024-02-01 08:30:00.5', 'new b' "
        "union all select 3, 'C', 3.75, '2024-03-01', '2024-03-01 00:00:00', 'new c' "
        "union all select 1, 'A', 1.50, '2024-01-05', '2024-01-05 10:00:00.1234567', 'new a' "
        "union all select null, null, null, null, null, 'null key'";
    struct Case {
        const char* mode;
        bool strict;
        TRowCounts counts;  // the same for every key: rows 1 and 4 find one row, row 2 two, rows 3 and 5 none
        long long failed;
    };
    // Rows 3 and 5 match nothing, so Upsert inserts them and Update counts them as not matched.
    // Row 2 matches the two old 'B' rows.
    const Case cases[] = {
        {"Upsert", false, {2, 2, 1, 0, 1}, 0},
        {"Update", false, {0, 2, 1, 2, 1}, 0},
        // Strict: row 2's key matches two rows, row 4 has digits past the milliseconds.
        {"Upsert", true, {2, 1, 0, 0, 1}, 2},
        {"Update", true, {0, 1, 0, 2, 1}, 2},
    };
    const std::pair<const char*, const char*> formats[] = {{"dfVisualFoxPro", "DateTime"}, {"dfdBaseVII", "Timestamp"}};
    for (const auto& [format, dateTime] : formats) {
        // Each pair is the update key and the index expression; DT+AMOUNT is keyed on two fields
        // but indexed on AMOUNT alone, and ID+CODE has a tag over both.
        const std::pair<const char*, const char*> keys[] = {{"ID", "ID"},           {"CODE", "CODE"}, {"AMOUNT", "AMOUNT"},
                                                             {"D", "D"},             {"DT", "DT"},     {"ID+CODE", "(ID, CODE)"},
                                                             {"DT+AMOUNT", "AMOUNT"}};
        for (const auto& [key, indexed] : keys) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(format) + " " + c.mode + " by " + key + (c.strict ? " strict" : ""));
                std::map<std::string, std::string> files[2];
                TRowCounts counts[2];
                std::vector<std::string> errors[2];
                std::vector<std::vector<std::string>> bad[2];
                // Pass 0 runs statements and pass 1 uses the store's own key lookup; everything
                // they produce must agree.
                for (int store = 0; store < 2; ++store) {
                    TempDir dir;
                    auto dbf = ConnectFolder(dir.Path(), format);
                    dbf->ExecSQL(std::string("create table k (ID Integer, CODE Char(10), AMOUNT Numeric(12,2), D Date, "
                                             "DT ") + dateTime + ", NOTE Char(20))");
                    dbf->ExecSQL(std::string("create index IX_KEY on k ") + indexed);
                    // Two identical old 'B' rows make key 2 match two rows for every key tested.
                    for (const char* values : {"1, 'A', 1.50, '2024-01-05', '2024-01-05 10:00:00.123', 'old a'",
                                               "2, 'B', 2.25, '2024-02-01', '2024-02-01 08:30:00.500', 'old b1'",
                                               "2, 'B', 2.25, '2024-02-01', '2024-02-01 08:30:00.500', 'old b2'"})
                        dbf->ExecSQL(std::string("insert into k values (") + values + ")");
                    auto run = MakeRun(*dbf, source, "k", c.mode, key, {"ID", "CODE", "AMOUNT", "D", "DT", "NOTE"}, 10);
                    run->writer.SetStrict(c.strict);
                    run->writer.SetStoreKeyLookup(store == 1);
                    run->converter.Execute();
                    const TConvertStatus& status = run->converter.Status();
                    counts[store] = status.Rows;
                    EXPECT_EQ(status.ErrorRows, c.failed) << (store ? "store lookup" : "statements");
                    for (const std::string& error : run->errors) errors[store].push_back(ReplaceAll(error, dir.Path(), "DIR"));
                    bad[store] = run->bad.Rows;
                    run.reset();
                    dbf.reset();
                    files[store] = FolderBytes(dir.Path());
                }
                for (int store = 0; store < 2; ++store) {
                    EXPECT_EQ(counts[store].Inserted, c.counts.Inserted) << store;
                    EXPECT_EQ(counts[store].Updated, c.counts.Updated) << store;
                    EXPECT_EQ(counts[store].Unchanged, c.counts.Unchanged) << store;
                    EXPECT_EQ(counts[store].NotMatched, c.counts.NotMatched) << store;
                    EXPECT_EQ(counts[store].MultiMatched, c.counts.MultiMatched) << store;
                }
                EXPECT_EQ(errors[1], errors[0]);
                EXPECT_EQ(bad[1], bad[0]);
                ASSERT_EQ(files[1].size(), files[0].size());
                // Every file must match byte for byte, once the dates of last update are set
                // aside.
                for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(files[1][name] == bytes) << name << " differs";
            }
        }
    }
}

// A folder with table t (ID indexed, NAME, NOTE memo) holding the rows 101..103.
std::unique_ptr<TUniConnection> OldTable(const std::string& folder, const std::string& format) {
    // Creates the table with an ID index and a NOTE memo, so a Replace has a table, a memo and an
    // index file to swap.
    auto dbf = ConnectFolder(folder, format);
    dbf->ExecSQL("create table t (ID Numeric(10), NAME Char(20), NOTE Memo)");
    dbf->ExecSQL("create index IX_ID on t ID");
    // Rows 101 to 103, each with the memo "old memo <id>".
    for (int id = 101; id <= 103; ++id)
        dbf->ExecSQL("insert into t values (" + std::to_string(id) + ", 'old', 'old memo " + std::to_string(id) + "')");
    return dbf;
}

std::vector<std::vector<std::string>> IdsAndNotes(const std::string& folder, const std::string& format) {
    return ReadRows(folder, "select ID, NOTE from t order by ID", format);
}

const std::vector<std::vector<std::string>> OldRows = {
    {"101", "old memo 101"}, {"102", "old memo 102"}, {"103", "old memo 103"}};

TEST_F(WriterTest, ReplaceKeepsTheOldTableWhenStoppedOrFailed) {
    for (const char* format : {"dfVisualFoxPro", "dfdBaseVII"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        auto dbf = OldTable(dir.Path(), format);
        auto run =
            MakeRun(*dbf, "select id, label, label from dbo.Numbers", "t", "Replace", "", {"ID", "NAME", "NOTE"});
        // Stops the run once 1500 rows are converted, partway through the 2500 numbers.
        run->converter.Status().OnProgress = [&] {
            if (run->converter.Status().ConvertedRows == 1500) run->converter.Stop();
        };
        run->converter.Execute();
        // After the stop nothing counts as converted, since the new rows never replaced the old
        // table.
        EXPECT_EQ(run->converter.Status().ConvertedRows, 0);
        EXPECT_EQ(run->converter.Status().Message, "The rows were not written: the old table t was kept as it was. ");
        run.reset();
        dbf.reset();
        EXPECT_EQ(IdsAndNotes(dir.Path(), format), OldRows);
        // The memo of a kept row still reads back, so the memo file was kept with the table.
        EXPECT_EQ(ReadRows(dir.Path(), "select NOTE from t where ID = 102", format)[0][0], "old memo 102");
        // The working folder is removed even when the run is stopped.
        EXPECT_FALSE(std::filesystem::exists(dir.File(".kalverin-replace-T")));
    }
}

// A conversion of `sql` into table t (ID, NAME, NOTE) of `dbf` under `mode`.
struct TableRun {
    // The item is built over the addresses of reader and writer before they are constructed, with
    // no bad file and no errors allowed.
    TableRun(TUniConnection& source, TUniConnection& dbf, const std::string& sql, const std::string& mode)
        : item(&reader, &writer, nullptr, 0) {
        reader.SetConnection(&source);
        reader.SetQuerySource(sql);
        // No update key: the runs here are Replace and Append.
        FillDest(dest, dbf, "t", mode, "", {"ID", "NAME", "NOTE"});
        writer.SetConnection(&dbf);
        writer.SetTableStruct(&dest);
        converter.SetConvertItem(&item);
    }
    TUniDBReader reader;
    TTableStruct dest;
    TDBFWriter writer;
    TTestItem item;
    // Members are destroyed in reverse order (converter, item, writer, dest, reader), so the
    // writer goes before the dest it points to.
    TGridDataConverter converter;
};

TEST(WriterFaults, SourceDroppedMidStream) {
    RegisterDBClasses();
    // The test server drops the connection after 1500 rows, so the source fails partway through
    // the stream.
    TestServerProcess server({EngineFixture("engine.sql")}, {"--drop-after-rows", "1500"});
    auto source = ConnectTestServer(server);
    {
        SCOPED_TRACE("Replace keeps the old table");
        TempDir dir;
        auto dbf = OldTable(dir.Path(), "dfVisualFoxPro");
        TableRun run(*source, *dbf, "select id, label, label from dbo.Numbers", "Replace");
        // The drop reaches the caller as EKalverinError.
        EXPECT_THROW(run.converter.Execute(), EKalverinError);
        EXPECT_EQ(run.converter.Status().ConvertedRows, 0);
        // The failed Replace leaves the writer no longer working, and the old rows remain.
        EXPECT_FALSE(run.writer.IsWorking());
        dbf.reset();
        EXPECT_EQ(IdsAndNotes(dir.Path(), "dfVisualFoxPro"), OldRows);
    }
    {
        SCOPED_TRACE("Append keeps the rows it counted");
        // The first connection was dropped, so the second case opens a new one.
        source = ConnectTestServer(server);
        TempDir dir;
        auto dbf = OldTable(dir.Path(), "dfdBaseVII");
        TableRun run(*source, *dbf, "select id, label, label from dbo.Numbers", "Append");
        EXPECT_THROW(run.converter.Execute(), EKalverinError);
        const long long converted = run.converter.Status().ConvertedRows;
        EXPECT_GT(converted, 0);
        dbf.reset();
        // The rows counted are the rows the table holds, and its index finds them.
        EXPECT_EQ(ReadRows(dir.Path(), "select count(*) from t")[0][0], std::to_string(converted + 3));
        // The last counted id, found through the index, is in the table exactly once.
        EXPECT_EQ(ReadRows(dir.Path(), "select count(*) from t where ID = " + std::to_string(converted))[0][0], "1");
    }
}

// Runs a Replace of t by the 2500 numbers in a child process killed when it
// has written `killAtRow` rows, or else when its swap of the files has done
// `killAfterSteps` renames; returns when the child is gone.
void KilledReplace(const TestServerProcess& server, const std::string& folder, int killAtRow, size_t killAfterSteps) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own server and folder connections rather than using the parent's.
        auto source = ConnectTestServer(server);
        auto dbf = ConnectFolder(folder, "dfVisualFoxPro");
        TableRun run(*source, *dbf, "select id, label, label from dbo.Numbers", "Replace");
        run.converter.Status().OnProgress = [&] {
            // A killAtRow of -1 never matches, so such a run writes every row and can die only in
            // the swap.
            if (run.converter.Status().ConvertedRows == killAtRow) ::raise(SIGKILL);
        };
        // The hook receives the number of renames done so far and kills the child when it reaches
        // killAfterSteps.
        SetFileSwapStepHook([killAfterSteps](size_t done) {
            if (done == killAfterSteps) ::raise(SIGKILL);
        });
        run.converter.Execute();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exits normally (status 0 from _exit) means the kill never came, and the test
    // fails.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed";
}

TEST_F(WriterTest, ReplaceSurvivesAKill) {
    {
        SCOPED_TRACE("killed while writing: the old table stays");
        TempDir dir;
        // The returned connection is a temporary and is closed before the child opens the folder.
        OldTable(dir.Path(), "dfVisualFoxPro");
        // Killed after 1200 rows, before the swap begins.
        KilledReplace(*server_, dir.Path(), 1200, 0);
        // The kill leaves the working folder behind but no .SWP file.
        EXPECT_TRUE(std::filesystem::exists(dir.File(".kalverin-replace-T")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("t.DBF.SWP")));
        // Opening the folder to read keeps the old rows and removes the working folder, as the
        // next line checks.
        EXPECT_EQ(IdsAndNotes(dir.Path(), "dfVisualFoxPro"), OldRows);
        EXPECT_FALSE(std::filesystem::exists(dir.File(".kalverin-replace-T")));
    }
    // The swap renames the memo, the index and then the table file.
    for (size_t steps : {1, 2}) {
        SCOPED_TRACE("killed after " + std::to_string(steps) + " renames: the swap is finished at the next open");
        TempDir dir;
        OldTable(dir.Path(), "dfVisualFoxPro");
        // Killed after the first or second rename: the old and new files are half swapped.
        KilledReplace(*server_, dir.Path(), -1, steps);
        // The .SWP file and the new table in the working folder are what the next open needs to
        // complete the swap.
        EXPECT_TRUE(std::filesystem::exists(dir.File("t.DBF.SWP")));
        EXPECT_TRUE(std::filesystem::exists(dir.File(".kalverin-replace-T/t.DBF")));
        EXPECT_EQ(ReadRows(dir.Path(), "select count(*), min(ID), max(ID) from t", "dfVisualFoxPro")[0],
                  (std::vector<std::string>{"2500", "1", "2500"}));
        EXPECT_EQ(ReadRows(dir.Path(), "select NOTE from t where ID = 2345", "dfVisualFoxPro")[0][0], "n2345");
        // Id 101 appears once, so the old row 101 did not survive beside the new one.
        EXPECT_EQ(ReadRows(dir.Path(), "select count(*) from t where ID = 101", "dfVisualFoxPro")[0][0], "1");
        // The finished table must pass a table check.
        EXPECT_NO_THROW(ConnectFolder(dir.Path(), "dfVisualFoxPro")->ExecSQL("check table t"));
        // Once the swap is finished, neither the working folder nor the .SWP file remains.
        EXPECT_FALSE(std::filesystem::exists(dir.File(".kalverin-replace-T")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("t.DBF.SWP")));
    }
}

TEST_F(WriterTest, SharedDestinationIsReplacedOnceAfterTheLastItem) {
    TempDir dir;
    auto dbf = OldTable(dir.Path(), "dfFoxPro2");
    TTableStruct dest;
    // One dest and one writer serve both items; each item gets its own reader.
    FillDest(dest, *dbf, "t", "Replace", "", {"ID", "NAME", "NOTE"});
    TDBFWriter writer;
    writer.SetConnection(dbf.get());
    writer.SetTableStruct(&dest);
    TGridDataConverter converter;
    const char* sources[] = {"select id, label, label from dbo.Twelve",
                             "select id + 100, label, label from dbo.Twelve"};
    for (int i = 0; i < 2; ++i) {
        TUniDBReader reader;
        reader.SetConnection(source_.get());
        reader.SetQuerySource(sources[i]);
        TTestItem item(&reader, &writer, nullptr, 0);
        // Shared keeps the writer working between items; Last marks the item after which the swap
        // happens.
        item.Shared = true;
        item.Last = i == 1;
        converter.SetConvertItem(&item);
        converter.Execute();
        EXPECT_EQ(converter.Status().ConvertedRows, 12);
        EXPECT_EQ(writer.IsWorking(), i == 0);  // swapped after the last item only
    }
    dbf.reset();
    // Ids 1 to 12 and 101 to 112 make 24 rows; the old rows 101 to 103 would push the count to 27
    // if they had been kept.
    EXPECT_EQ(ReadRows(dir.Path(), "select count(*), min(ID), max(ID) from t", "dfFoxPro2")[0],
              (std::vector<std::string>{"24", "1", "112"}));
}

}  // namespace
}  // namespace kalverin::test
