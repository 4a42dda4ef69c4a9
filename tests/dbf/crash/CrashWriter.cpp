// Test helper: writes rows into a new table in a loop, committing every
// `rowsPerCommit` rows, and prints "committed <count>" after each commit.
// The crash test kills it with SIGKILL at some point and checks the table.
//
// Usage: dbf_crash_writer <folder> <format name> <rows per commit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/DBFDBase.h"

using namespace kalverin;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s folder format rows-per-commit\n", argv[0]);
        return 2;
    }
    TDBFFormat format{};
    if (!TryParseDBFFormat(argv[2], format)) return 2;
    int perCommit = std::atoi(argv[3]);
    try {
        auto table = MakeDBFTable(argv[1], "crash", format);
        TTableMembers members;
        members.Columns = {{"ID", "Numeric", false, "", 10, 0, true},
                           {"NAME", "Char", false, "", 20, -1, true},
                           {"NOTE", "Memo", false, "", -1, -1, true}};
        table->CreateTable(members);
        for (long long row = 0;;) {
            table->StartTransaction();
            for (int i = 0; i < perCommit; ++i, ++row) {
                std::vector<TVirtualValue> values{TVirtualValue::Integer(row),
                                                  TVirtualValue::Text("name " + std::to_string(row)),
                                                  TVirtualValue::Text("memo of row " + std::to_string(row))};
                table->InsertRecord(values);
            }
            table->CommitTransaction();
            std::printf("committed %lld\n", row);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
