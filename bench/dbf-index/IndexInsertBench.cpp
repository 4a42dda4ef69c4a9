// Inserts rows into a dBASE VII table (.MDX) and a Visual FoxPro table (.CDX)
// with an integer and with a 20-character primary key, in ascending and in
// random order, and prints rows/s beside the same inserts without an index.
//
//   bench_dbf_index [rows] [folder] [only] [commit]
//   (default 1000000 rows, /tmp, all cases, a commit every 1000 rows)
//
// `only` ("vii-int-random", "vfp-c20-ascending", ...) runs one case.
// Figures are rows per second of process CPU time, so that other work on a
// shared machine does not distort the comparison; wall-clock rows/s follow.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbf/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"

using namespace kalverin;

namespace {

struct TRate {
    double Cpu = 0;
    double Wall = 0;
};

double CpuSeconds() {
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TRate InsertRows(const std::string& folder, TDBFFormat format, bool textKey, bool withIndex,
                  const std::vector<int>& keys, size_t commitEvery) {
    std::string name = "bench_" + std::to_string(getpid());
    std::filesystem::path dir = std::filesystem::path(folder) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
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

    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    {
        auto t = MakeDBFTable(dir.string(), "bench", format);
        t->CreateTable(m);
        std::vector<TVirtualValue> values(2);
        char text[32];
        for (size_t i = 0; i < keys.size(); ++i) {
            if (textKey) {
                std::snprintf(text, sizeof text, "KEY%017d", keys[i]);
                values[0] = TVirtualValue::Text(text);
            } else {
                values[0] = TVirtualValue::Integer(keys[i]);
            }
            values[1] = TVirtualValue::Text("some payload text");
            t->InsertRecord(values);
            if (i % commitEvery == commitEvery - 1) t->Flush();  // the writer's commits
        }
        t->Close();
    }
    double cpu = CpuSeconds() - cpuStart;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(dir);
    return {static_cast<double>(keys.size()) / cpu, static_cast<double>(keys.size()) / seconds};
}

}  // namespace

int main(int argc, char** argv) {
    size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string only = argc > 3 ? argv[3] : "";
    size_t commitEvery = argc > 4 ? std::max<size_t>(1, std::strtoul(argv[4], nullptr, 10)) : 1000;
    RegisterDBFIndexFiles();
    std::vector<int> ascending(rows);
    std::iota(ascending.begin(), ascending.end(), 1);
    std::vector<int> random = ascending;
    std::shuffle(random.begin(), random.end(), std::mt19937(42));

    std::printf("%-14s %-6s %-9s %13s %13s %6s   %13s %13s %6s\n", "format", "key", "order", "plain cpu r/s",
                "index cpu r/s", "ratio", "plain wall", "index wall", "ratio");
    for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfVisualFoxPro}) {
        for (bool textKey : {false, true}) {
            for (bool randomOrder : {false, true}) {
                const std::vector<int>& keys = randomOrder ? random : ascending;
                std::string label = std::string(format == TDBFFormat::dfdBaseVII ? "vii" : "vfp") + "-" +
                                    (textKey ? "c20" : "int") + "-" + (randomOrder ? "random" : "ascending");
                if (!only.empty() && only != label) continue;
                TRate plain = InsertRows(folder, format, textKey, false, keys, commitEvery);
                TRate indexed = InsertRows(folder, format, textKey, true, keys, commitEvery);
                std::printf("%-14s %-6s %-9s %13.0f %13.0f %6.2f   %13.0f %13.0f %6.2f\n",
                            format == TDBFFormat::dfdBaseVII ? "dBASE VII/MDX" : "VFP/CDX", textKey ? "C(20)" : "int",
                            randomOrder ? "random" : "ascending", plain.Cpu, indexed.Cpu, indexed.Cpu / plain.Cpu,
                            plain.Wall, indexed.Wall, indexed.Wall / plain.Wall);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
