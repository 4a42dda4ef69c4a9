// Inserts rows into a dBASE VII table (.MDX) and a Visual FoxPro table (.CDX)
// with an integer and with a 20-character primary key, in ascending and in
// random order, and prints rows/s beside the same inserts without an index.
// Each case is measured at two levels:
//  - "store": a prepared INSERT with bound parameters through the DBF
//    connection, a commit every 1000 rows: the path a conversion's writer takes;
//  - "table": records handed straight to the table file (no statement layer),
//    with a flush every 1000 rows: the index's cost against the bare record
//    writer, the strictest comparison.
//
//   bench_dbf_index [rows] [folder] [only] [commit] [level] [runs]
//   (default 1000000 rows, /tmp, all cases, a commit every 1000 rows, both
//   levels, 3 runs)
//
// `only` ("vii-int-random", "vfp-c20-ascending", ...) runs one case, `level`
// ("store" or "table") one level. Figures are rows per second of process CPU
// time, so that other work on a shared machine does not distort the
// comparison; wall-clock rows/s follow. Each case runs `runs` times, the
// plain and the indexed inserts taking turns, and the best run of each
// counts: interference from other work only ever slows a run down.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFPreparedStatement.h"

using namespace kalverin;
using kalverin::bench::Measure;
using kalverin::bench::TRate;

namespace {

// Nanoseconds of one read that depends on the one before, over `bytes` of
// memory in random order: what each node visit of a random insert costs once
// the index no longer fits the caches.
double DependentReadNs(size_t bytes) {
    struct alignas(64) TLine {
        size_t Next;
    };
    const size_t n = bytes / sizeof(TLine);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<TLine> lines(n);
    for (size_t i = 0; i < n; ++i) lines[order[i]].Next = order[(i + 1) % n];
    const size_t steps = 5000000;
    size_t at = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < steps; ++i) at = lines[at].Next;
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    asm volatile("" : : "r"(at));  // the chain of reads must not be optimised away
    return ns / static_cast<double>(steps);
}

std::filesystem::path FreshFolder(const std::string& folder) {
    std::filesystem::path dir = std::filesystem::path(folder) / ("bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The keys of one run, as integers and as 20-character texts, made before
// the clock starts.
struct TKeys {
    std::vector<int> Ints;
    std::vector<std::string> Texts;
    explicit TKeys(std::vector<int> ints) : Ints(std::move(ints)) {
        char text[32];
        for (int key : Ints) {
            std::snprintf(text, sizeof text, "KEY%017d", key);
            Texts.emplace_back(text);
        }
    }
    size_t size() const { return Ints.size(); }
};

// The rows through a prepared INSERT of the DBF connection.
TRate InsertThroughStore(const std::string& folder, TDBFFormat format, bool textKey, bool withIndex, const TKeys& keys,
                         size_t commitEvery) {
    std::filesystem::path dir = FreshFolder(folder);
    const TRate rate = Measure(static_cast<double>(keys.size()), [&] {
        TDBFConnection c;
        c.SetOption("Database", dir.string());
        c.SetOption("Direct", "True");
        c.SetOption("DBFFormat", format == TDBFFormat::dfdBaseVII ? "dfdBaseVII" : "dfVisualFoxPro");
        c.Connect();
        std::string columns = textKey ? "id Char(20) not null" : "id Integer not null";
        c.Execute("create table bench (" + columns + ", payload Char(30)" +
                  (withIndex ? ", constraint pk_bench primary key (id))" : ")"));
        auto insert = c.Prepare("insert into bench values (:id, :payload)");
        TDBFParams params{{"id", {}}, {"payload", TVirtualValue::Text("some payload text")}};
        c.StartTransaction();
        for (size_t i = 0; i < keys.size(); ++i) {
            params[0].Value = textKey ? TVirtualValue::Text(keys.Texts[i]) : TVirtualValue::Integer(keys.Ints[i]);
            insert->Execute(params);
            if (i % commitEvery == commitEvery - 1) {
                c.Commit();
                c.StartTransaction();
            }
        }
        c.Commit();
        c.Disconnect();
    });
    std::filesystem::remove_all(dir);
    return rate;
}

// The rows as records straight into the table file.
TRate InsertIntoTable(const std::string& folder, TDBFFormat format, bool textKey, bool withIndex, const TKeys& keys,
                      size_t commitEvery) {
    std::filesystem::path dir = FreshFolder(folder);
    TTableMembers m;
    TColumnInfo id;
    id.Name = "id";
    id.DataType = textKey ? "Char" : "Integer";
    id.Length = textKey ? 20 : -1;
    id.NotNull = true;
    TColumnInfo payload;
    payload.Name = "payload";
    payload.DataType = "Char";
    payload.Length = 30;
    m.Columns = {id, payload};
    if (withIndex) m.Constraints.push_back(TConstraintInfo{ckPrimaryKey, "pk_bench", {{0, false}}});

    const TRate rate = Measure(static_cast<double>(keys.size()), [&] {
        auto t = MakeDBFTable(dir.string(), "bench", format);
        t->CreateTable(m);
        std::vector<TVirtualValue> values(2);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (textKey) {
                values[0] = TVirtualValue::Text(keys.Texts[i]);
            } else {
                values[0] = TVirtualValue::Integer(keys.Ints[i]);
            }
            values[1] = TVirtualValue::Text("some payload text");
            t->InsertRecord(values);
            if (i % commitEvery == commitEvery - 1) t->Flush();  // the writer's commits
        }
        t->Close();
    });
    std::filesystem::remove_all(dir);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_dbf_index [rows] [folder] [only] [commit] [level] [runs]\n"
                         "  (defaults 1000000, /tmp, all cases, 1000, both levels, 3)\n"
                         "  only: one case such as vii-int-random or vfp-c20-ascending; level: store or table\n"
                         "Prints insert rows per CPU second without and with a primary-key .MDX/.CDX index, and\n"
                         "their ratio (wall-clock figures follow)."))
        return 0;
    size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string only = argc > 3 ? argv[3] : "";
    size_t commitEvery = argc > 4 ? std::max<size_t>(1, std::strtoul(argv[4], nullptr, 10)) : 1000;
    std::string onlyLevel = argc > 5 ? argv[5] : "";
    int runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 3;
    RegisterDBFIndexFiles();
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 1);
    const TKeys ascending(order);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    const TKeys random(order);

    struct TLevel {
        const char* Name;
        decltype(&InsertIntoTable) Insert;
    };
    std::printf("%-6s %-14s %-6s %-9s %13s %13s %6s   %13s %13s %6s\n", "level", "format", "key", "order",
                "plain cpu r/s", "index cpu r/s", "ratio", "plain wall", "index wall", "ratio");
    for (const TLevel& level : {TLevel{"store", InsertThroughStore}, TLevel{"table", InsertIntoTable}}) {
        if (!onlyLevel.empty() && onlyLevel != level.Name) continue;
        for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfVisualFoxPro}) {
            for (bool textKey : {false, true}) {
                for (bool randomOrder : {false, true}) {
                    const TKeys& keys = randomOrder ? random : ascending;
                    std::string label = std::string(format == TDBFFormat::dfdBaseVII ? "vii" : "vfp") + "-" +
                                        (textKey ? "c20" : "int") + "-" + (randomOrder ? "random" : "ascending");
                    if (!only.empty() && only != label) continue;
                    TRate plain, indexed;
                    for (int run = 0; run < runs; ++run) {
                        TRate p = level.Insert(folder, format, textKey, false, keys, commitEvery);
                        TRate i = level.Insert(folder, format, textKey, true, keys, commitEvery);
                        plain = bench::Best(plain, p);
                        indexed = bench::Best(indexed, i);
                    }
                    std::printf("%-6s %-14s %-6s %-9s %13.0f %13.0f %6.2f   %13.0f %13.0f %6.2f\n", level.Name,
                                format == TDBFFormat::dfdBaseVII ? "dBASE VII/MDX" : "VFP/CDX",
                                textKey ? "C(20)" : "int", randomOrder ? "random" : "ascending", plain.Cpu, indexed.Cpu,
                                indexed.Cpu / plain.Cpu, plain.Wall, indexed.Wall, indexed.Wall / plain.Wall);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf(
        "\nFor scale, one memory read that depends on the one before: %.0f ns over 16 MB, %.0f ns over 64 MB\n"
        "(random keys touch one such leaf per row at the insert and again at the commit).\n",
        DependentReadNs(16u << 20), DependentReadNs(64u << 20));
    return 0;
}
