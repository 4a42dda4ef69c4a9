// Converts the test server's BigTable (ten columns) into Visual FoxPro and
// dBASE VII tables through the engine (Append, without and with the primary
// key's index) and, in the same run, times the reader alone on the same rows
// and the DBF writer alone on the same values generated in memory. Prints
// rows per second and the conversion's ratio to the slower half (goal: at
// least 0.8), then the peak memory of whole conversions of 100 000 and of all
// rows, each in a process of its own.
//
// Usage: bench_engine [rows]   (default 1000000)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "BenchItem.h"
#include "DestStruct.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "engine/ConvertItemBase.h"
#include "engine/DBFWriter.h"
#include "engine/DBReader.h"
#include "engine/IterativeConverter.h"
#include "values/TableStruct.h"

using namespace kalverin;
using kalverin::bench::PerSecond;
using kalverin::bench::TBenchItem;
using kalverin::bench::WallSeconds;

namespace {

const std::vector<std::string> Columns = {"ID",    "CODE", "NAME",   "AMOUNT",  "PRICE",
                                          "RATIO", "QTY",  "ACTIVE", "CREATED", "SHIPPED"};

std::string Query(long rows) {
    return "select id, code, name, amount, price, ratio, qty, active, created, shipped from dbo.BigTable where id <= " +
           std::to_string(rows);
}

// The values of BigTable's row `x`, as the reader delivers them.
void MakeRow(long x, std::vector<std::string>& row) {
    // Sixty-four bytes hold the longest formatted value here; the widest is the RATIO field at up
    // to 15 significant digits plus sign, point and exponent.
    char buf[64];
    row[0] = std::to_string(x);
    // The id is zero-padded to ten digits behind a C, so x = 42 gives C0000000042, eleven
    // characters for the Char(12) column.
    std::snprintf(buf, sizeof buf, "C%010ld", x);
    row[1] = buf;
    row[2] = "Item number " + std::to_string(x);
    // AMOUNT repeats every 100 000 rows: x = 123456 gives 23456 / 100.0, printed as 234.56.
    std::snprintf(buf, sizeof buf, "%.2f", (x % 100000) / 100.0);
    row[3] = buf;
    // PRICE repeats every 5 000 rows in quarters: x = 7 gives 1.75, printed as 1.7500.
    std::snprintf(buf, sizeof buf, "%.4f", (x % 5000) / 4.0);
    row[4] = buf;
    std::snprintf(buf, sizeof buf, "%.15g", x / 7.0);
    row[5] = buf;
    row[6] = std::to_string(x % 32000);
    row[7] = x % 2 ? "True" : "False";
    // Hour and minute come from the id: x = 25 gives hour 01 and minute 25.
    std::snprintf(buf, sizeof buf, "2024-01-01 %02ld:%02ld:00", x % 24, x % 60);
    row[8] = buf;
    // Every tenth row leaves SHIPPED empty, so the writer also meets an empty date.
    if (x % 10 == 0) {
        row[9].clear();
    } else {
        // The day runs from 1 to 28, so every generated date exists in any month.
        std::snprintf(buf, sizeof buf, "2024-02-%02ld", 1 + x % 28);
        row[9] = buf;
    }
}

// BigTable's rows made in memory: the writer's half without the server. The
// rows are made once for a cycle of 10 000 and then only the id changes, so
// that making them costs next to nothing beside the writer.
class TGeneratedReader : public TDataReader {
    KALVERIN_CLASS(TGeneratedReader)
public:
    static constexpr long Cycle = 10000;
    // Builds at most Cycle rows, fewer when rows is smaller, so every later GetValue index stays
    // inside cycle_.
    explicit TGeneratedReader(long rows) : rows_(rows) {
        for (long x = 1; x <= std::min(rows, Cycle); ++x) {
            cycle_.emplace_back(Columns.size());
            MakeRow(x, cycle_.back());
        }
    }
    // recNo_ counts from 1 and is also the row's id, matching the ids the query selects.
    void Open() override { recNo_ = 1; }
    void Close() override {}
    void GotoIndex(long long) override {}
    bool HasNext() override { return recNo_ <= rows_; }
    void Next() override { ++recNo_; }
    void GetColumnName(int i, std::string& out) const override { out = Columns[i]; }
    // Only the id is made per row; row 10001 reuses row 1's other values, so the generated cost
    // stays small beside the writer's.
    void GetValue(int i, std::string& out) const override {
        if (i == 0) {
            out = std::to_string(recNo_);
        } else {
            out = cycle_[(recNo_ - 1) % Cycle][i];
        }
    }
    long long GetTotalRows() const override { return rows_; }
    int GetColumnCount() const override { return static_cast<int>(Columns.size()); }
    void GetSourceDesc(std::string& out) const override { out = "From Table: generated"; }
    void GetBadFileName(std::string& out) const override { out.clear(); }

private:
    long rows_;
    std::vector<std::vector<std::string>> cycle_;
};

// A fresh folder with the empty destination table BIG.
std::unique_ptr<TUniConnection> DestFolder(const std::string& folder, const std::string& format, bool index) {
    // Wipes and recreates the folder through the shell, so each run starts without an earlier
    // table or index in it.
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    auto c = test::ConnectFolder(folder, format);
    // dBASE VII takes the date-and-time column as Timestamp, the other formats as DateTime.
    const std::string dateTime = format == "dfdBaseVII" ? "Timestamp" : "DateTime";
    c->ExecSQL(
        "create table big (ID Numeric(10), CODE Char(12), NAME Char(40), AMOUNT Numeric(12,2), "
        "PRICE Numeric(19,4), RATIO Numeric(20,6), QTY Numeric(6), ACTIVE Logical, CREATED " +
        dateTime + ", SHIPPED Date)");
    // The index is on ID alone, like the source's primary key, so the indexed runs show what
    // upkeep of one tag costs.
    if (index) c->ExecSQL("create index PK_BIG on big ID");
    return c;
}

// Runs one item; returns rows per second.
double Convert(TDataReader& reader, TUniConnection& dbf, long expect) {
    TTableStruct dest;
    // The destination's structure is read back from the created table big, in Append mode with no
    // key, over the ten Columns.
    test::FillDest(dest, dbf, "big", "Append", "", Columns);
    TDBFWriter writer;
    writer.SetConnection(&dbf);
    writer.SetTableStruct(&dest);
    TBenchItem item(&reader, &writer);
    TGridDataConverter converter;
    converter.SetConvertItem(&item);
    // Only Execute is timed; building the writer and the structure stays outside the measurement.
    const double start = WallSeconds();
    converter.Execute();
    const double seconds = WallSeconds() - start;
    // A short or failing run is only reported; the rate is still computed from expect, so a wrong
    // count shows up on stderr, not in the figures.
    if (converter.Status().ConvertedRows != expect || converter.Status().ErrorRows != 0)
        std::fprintf(stderr, "converted %lld rows, %lld failed, expected %ld: %s\n", converter.Status().ConvertedRows,
                     converter.Status().ErrorRows, expect, converter.Status().LastError.c_str());
    return PerSecond(expect, seconds);
}

double ReadAlone(TUniConnection& source, long rows) {
    TUniDBReader reader;
    reader.SetConnection(&source);
    reader.SetQuerySource(Query(rows));
    const double start = WallSeconds();
    reader.Open();
    long n = 0;
    std::string value;
    size_t bytes = 0;
    // Each row's values are fetched one by one and their lengths summed, so the reading cannot be
    // skipped; bytes == 0 marks a read that delivered nothing.
    for (reader.GotoIndex(1); reader.HasNext(); reader.Next(), ++n)
        for (int i = 0; i < reader.GetColumnCount(); ++i) {
            reader.FilteredValue(i, value);
            bytes += value.size();
        }
    reader.Close();
    const double seconds = WallSeconds() - start;
    if (n != rows || bytes == 0) std::fprintf(stderr, "read %ld rows, expected %ld\n", n, rows);
    return PerSecond(rows, seconds);
}

// Peak resident memory (MB) of a whole conversion of `rows` rows in a child process.
double PeakMegabytes(const test::TestServerProcess& server, const std::string& folder, long rows) {
    // The conversion runs in a forked child, so its peak memory is measured apart from the
    // parent's earlier runs and open connection.
    const pid_t child = fork();
    if (child == 0) {
        // The child opens its own connection instead of using the parent's.
        auto source = test::ConnectTestServer(server);
        auto dbf = DestFolder(folder, "dfVisualFoxPro", true);
        TUniDBReader reader;
        reader.SetConnection(source.get());
        reader.SetQuerySource(Query(rows));
        Convert(reader, *dbf, rows);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_engine [rows]   (default 1000000)\n"
                         "Converts the test server's BigTable through the engine into Visual FoxPro and dBASE VII\n"
                         "tables, without and with the primary key's index, beside the reader alone and the DBF\n"
                         "writer alone (rows per wall-clock second, ratio to the slower half; goal 0.8), then the\n"
                         "peak memory of whole conversions of 100 000 and of all rows (goal: under 50 MB growth)."))
        return 0;
    // rows is taken from std::atol without checks; the default is one million.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    RegisterDBClasses();
    std::printf("Starting the test server on big.sql (one million rows are generated first)...\n");
    std::fflush(stdout);
    test::TestServerProcess server({"big.sql"}, {}, 600);
    auto source = test::ConnectTestServer(server);
    test::TempDir dir;
    const std::string folder = dir.File("out");

    std::printf("%ld rows of ten columns, Append\n\n", rows);
    // The reader alone is timed once and shared by all four destination rows.
    const double read = ReadAlone(*source, rows);
    std::printf("%-36s %10.0f rows/s\n", "reader alone (test server)", read);
    std::printf("\n%-36s %12s %12s %12s %8s\n", "destination", "writer alone", "conversion", "slower half", "ratio");
    // Four runs in all: each format without and with the primary key's index.
    for (const char* format : {"dfVisualFoxPro", "dfdBaseVII"}) {
        for (bool index : {false, true}) {
            double write = 0, convert = 0;
            {
                auto dbf = DestFolder(folder, format, index);
                TGeneratedReader generated(rows);
                write = Convert(generated, *dbf, rows);
            }
            {
                auto dbf = DestFolder(folder, format, index);
                TUniDBReader reader;
                reader.SetConnection(source.get());
                reader.SetQuerySource(Query(rows));
                convert = Convert(reader, *dbf, rows);
            }
            // The conversion is compared with the slower of its two halves: read 200 000/s, write
            // 150 000/s and convert 130 000/s give a ratio of 0.87.
            const double slower = std::min(read, write);
            const std::string name = std::string(format) + (index ? " + PK index" : "");
            std::printf("%-36s %10.0f/s %10.0f/s %10.0f/s %8.2f\n", name.c_str(), write, convert, slower,
                        convert / slower);
            std::fflush(stdout);
        }
    }
    // small is capped at rows, so with 100 000 rows or fewer both runs convert the same rows and
    // the growth is near zero.
    const long small = std::min(rows, 100000L);
    const double peakSmall = PeakMegabytes(server, folder, small);
    const double peakAll = PeakMegabytes(server, folder, rows);
    std::printf(
        "\npeak memory of a conversion (Visual FoxPro + PK index): %ld rows %.1f MB, %ld rows %.1f MB, "
        "growth %.1f MB (goal < 50 MB)\n",
        small, peakSmall, rows, peakAll, peakAll - peakSmall);
    return 0;
}
