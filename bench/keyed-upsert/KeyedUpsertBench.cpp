// An Upsert of order lines into a table that already holds them, matched by
// a key of two fields (ORDERID+LINENO, ten lines per order), found through
// one tag over both fields (STR(ORDERID,10)+STR(LINENO,5)) or through a tag
// on ORDERID alone, beside the same Upsert matched by a key of one field (ID,
// with its own tag). Half of the rows change, half arrive as they are. Rows
// come from memory, so the figures are the writer's and the store's. Prints
// rows per CPU second of each and the ratios (goal: the key of two fields
// within 2x of the key of one).
//
// Then the same table in dBASE III: Update and Upsert by ID with the table's
// single-key index file (IX_KEY.NTX, key STR(ID,10)) beside the same without
// any index. Without an index every row reads the whole table, so that side
// converts only the first rows (at most 1000) and its rate per row stands for
// all of them. Prints the ratios (goal: the index at least 100x faster).
//
// Usage: bench_keyed_upsert [rows] [format]   (default 100000 dfVisualFoxPro)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchItem.h"
#include "DestStruct.h"
#include "TestConnections.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "engine/ConvertItemBase.h"
#include "engine/DBFWriter.h"
#include "engine/DataReader.h"
#include "engine/IterativeConverter.h"
#include "values/TableStruct.h"

using namespace kalverin;
using kalverin::bench::CpuSeconds;
using kalverin::bench::PerSecond;
using kalverin::bench::TBenchItem;

namespace {

const std::vector<std::string> Columns = {"ID", "ORDERID", "LINENO", "QTY", "NOTE"};
constexpr long LinesPerOrder = 10;

// Row x (from 1): ID x, order (x-1)/10+1, line (x-1)%10+1; `pass` 1 changes every other quantity.
class TLinesReader : public TDataReader {
    KALVERIN_CLASS(TLinesReader)
public:
    TLinesReader(long rows, int pass) : rows_(rows), pass_(pass) {}
    void Open() override { recNo_ = 1; }
    void Close() override {}
    void GotoIndex(long long) override {}
    bool HasNext() override { return recNo_ <= rows_; }
    void Next() override { ++recNo_; }
    void GetColumnName(int i, std::string& out) const override { out = Columns[i]; }
    void GetValue(int i, std::string& out) const override {
        const long x = static_cast<long>(recNo_);
        switch (i) {
            case 0: out = std::to_string(x); break;
            case 1: out = std::to_string((x - 1) / LinesPerOrder + 1); break;
            case 2: out = std::to_string((x - 1) % LinesPerOrder + 1); break;
            case 3: out = std::to_string(x % 100 + (pass_ > 0 && x % 2 ? 1 : 0)); break;
            default: out = "line note " + std::to_string(x % 1000); break;
        }
    }
    long long GetTotalRows() const override { return rows_; }
    int GetColumnCount() const override { return static_cast<int>(Columns.size()); }
    void GetSourceDesc(std::string& out) const override { out = "From Table: generated"; }
    void GetBadFileName(std::string& out) const override { out.clear(); }

private:
    long rows_;
    int pass_;
};

struct TRunResult {
    double seconds = 0;
    TConvertStatus status;
};

// One item of `rows` generated rows into LINES with `mode` and `key`.
TRunResult Convert(TUniConnection& dbf, long rows, int pass, const std::string& mode, const std::string& key) {
    TTableStruct dest;
    test::FillDest(dest, dbf, "lines", mode, key, Columns);
    TLinesReader reader(rows, pass);
    TDBFWriter writer;
    writer.SetConnection(&dbf);
    writer.SetTableStruct(&dest);
    TBenchItem item(&reader, &writer);
    TGridDataConverter converter;
    converter.SetConvertItem(&item);
    const double start = CpuSeconds();
    converter.Execute();
    TRunResult result;
    result.seconds = CpuSeconds() - start;
    result.status = converter.Status();
    if (result.status.ErrorRows != 0)
        std::fprintf(stderr, "%lld rows failed: %s\n", result.status.ErrorRows, result.status.LastError.c_str());
    return result;
}

// A fresh folder whose table LINES holds the `rows` lines, with a tag on
// `indexed` (none when empty).
std::unique_ptr<TUniConnection> FilledFolder(const std::string& folder, const std::string& format, long rows,
                                             const std::string& indexed) {
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    auto c = test::ConnectFolder(folder, format);
    c->ExecSQL(
        "create table lines (ID Numeric(10), ORDERID Numeric(10), LINENO Numeric(5), QTY Numeric(10), "
        "NOTE Char(30))");
    if (!indexed.empty()) c->ExecSQL("create index IX_KEY on lines " + indexed);
    Convert(*c, rows, 0, "Append", "");
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_keyed_upsert [rows] [format]   (default 100000 dfVisualFoxPro)\n"
                         "Upserts rows into a table that holds them, by a key of two fields (ORDERID+LINENO,\n"
                         "one tag over both, or a tag on ORDERID) beside a key of one field (ID, tag on ID);\n"
                         "rows per CPU second and the ratios (goal: the two-field key within 2x of the\n"
                         "one-field key). Then Update and Upsert by ID into a dBASE III table with its\n"
                         ".NTX index beside without one (goal: at least 100x)."))
        return 0;
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::string format = argc > 2 ? argv[2] : "dfVisualFoxPro";
    RegisterDBClasses();
    test::TempDir dir;
    const std::string folder = dir.File("out");
    std::printf("Upsert of %ld rows into %ld rows (%s), half of them changed\n\n", rows, rows, format.c_str());
    std::printf("%-34s %12s %10s %10s %10s\n", "key", "rows/CPU s", "updated", "unchanged", "inserted");
    // (UpdateKey, what the tag indexes, how the run is named)
    const char* keys[3][3] = {{"ID", "ID", "ID (tag on ID)"},
                              {"ORDERID+LINENO", "(ORDERID, LINENO)", "ORDERID+LINENO (tag over both)"},
                              {"ORDERID+LINENO", "ORDERID", "ORDERID+LINENO (tag on ORDERID)"}};
    double perSecond[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        auto dbf = FilledFolder(folder, format, rows, keys[k][1]);
        const TRunResult r = Convert(*dbf, rows, 1, "Upsert", keys[k][0]);
        perSecond[k] = PerSecond(rows, r.seconds);
        std::printf("%-34s %12.0f %10lld %10lld %10lld\n", keys[k][2], perSecond[k], r.status.Rows.Updated,
                    r.status.Rows.Unchanged, r.status.Rows.Inserted);
        std::fflush(stdout);
    }
    std::printf("\ntwo-field key, tag over both / one-field key: %.2fx the time (goal: at most 2x)\n",
                perSecond[0] / perSecond[1]);
    std::printf("two-field key, tag on ORDERID / one-field key: %.2fx the time\n", perSecond[0] / perSecond[2]);

    const long sample = std::min<long>(rows, 1000);
    std::printf("\ndBASE III, %ld rows, key ID: with IX_KEY.NTX (all rows) beside no index (first %ld rows)\n\n", rows,
                sample);
    std::printf("%-34s %12s %12s %10s\n", "load", "indexed r/s", "no index r/s", "ratio");
    for (const char* mode : {"Update", "Upsert"}) {
        auto indexed = FilledFolder(folder, "dfdBaseIII", rows, "ID");
        const TRunResult fast = Convert(*indexed, rows, 1, mode, "ID");
        indexed.reset();
        auto plain = FilledFolder(folder, "dfdBaseIII", rows, "");
        const TRunResult slow = Convert(*plain, sample, 1, mode, "ID");
        plain.reset();
        const double fastRate = PerSecond(rows, fast.seconds), slowRate = PerSecond(sample, slow.seconds);
        std::printf("%-34s %12.0f %12.0f %9.0fx\n", mode, fastRate, slowRate, fastRate / slowRate);
        std::fflush(stdout);
    }
    std::printf("(goal: the index at least 100x)\n");
    return 0;
}
