// Test helper: a writer process that the crash tests kill with SIGKILL.
//
// Usage: dbf_crash_writer <folder> <format name> <rows per commit> [MODE [SEED]]
//
// Without MODE it writes rows into a new table "crash" in a loop, committing
// every `rows per commit` rows, and prints "committed <count>" after each
// commit.
// MODE "indexed": the same on a table with an index on ID (its primary key)
// and one on NAME, opened when it exists (so that a killed run is continued
// by the next one); each transaction also renames one earlier row, chosen
// with SEED. Prints "opened" once the table is open.
// MODE "pack" / "alter": runs PACK MEMO crash / ALTER TABLE crash ADD EXTRA
// on the existing table and kills itself between replacing its first and
// its second file.
// MODE "replace" [STEPS]: replaces the rows of the existing table crash (ID,
// NAME, NOTE) by `rows per commit` new ones ("new <id>", "new memo of row
// <id>") the way a conversion's Replace does, and prints "replaced" when
// done; with STEPS it kills itself once its swap has renamed that many files.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbf/formats/DBFDBase.h"
#include "dbf/files/DBFFileSwap.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFReplaceTable.h"

using namespace kalverin;

namespace {

TTableMembers CrashColumns(bool indexed) {
    TTableMembers members;
    members.Columns = {{"ID", "Numeric", false, "", 10, 0, true},
                       {"NAME", "Char", false, "", 20, -1, true},
                       {"NOTE", "Memo", false, "", -1, -1, true}};
    if (indexed) {
        members.Constraints = {{ckPrimaryKey, "pk_crash", {{0, false}}},
                               {ckPrimaryKey, "ix_name", {{1, false}}, false}};
    }
    return members;
}

std::vector<TVirtualValue> Row(long long row) {
    return {TVirtualValue::Integer(row), TVirtualValue::Text("name " + std::to_string(row)),
            TVirtualValue::Text("memo of row " + std::to_string(row))};
}

void KillAfterFirstStep(size_t done) {
    if (done == 1) ::raise(SIGKILL);
}

int Replace(const std::string& folder, TDBFFormat format, const std::string& mode) {
    RegisterDBFIndexFiles();
    SetFileSwapStepHook(KillAfterFirstStep);
    TDBFConnection connection;
    connection.Options().Database = folder;
    connection.Options().Direct = true;
    connection.Options().DBFFormat = format;
    connection.Connect();
    connection.Execute(mode == "pack" ? "PACK MEMO crash" : "ALTER TABLE crash ADD EXTRA Char(5)");
    return 0;
}

int ReplaceRows(const std::string& folder, TDBFFormat format, int rows, size_t killAfterSteps) {
    RegisterDBFIndexFiles();
    if (killAfterSteps > 0)
        SetFileSwapStepHook([killAfterSteps](size_t done) {
            if (done == killAfterSteps) ::raise(SIGKILL);
        });
    TDBFConnection connection;
    connection.Options().Database = folder;
    connection.Options().Direct = true;
    connection.Options().DBFFormat = format;
    connection.Connect();
    TDBFReplaceTable replace;
    replace.Begin(connection.Database(), "crash");
    connection.Execute("begin");
    auto insert = connection.Prepare("insert into " + replace.WorkName() + " values (:id, :name, :note)");
    for (int id = 0; id < rows; ++id) {
        TDBFParams params{{"id", TVirtualValue::Integer(id)},
                          {"name", TVirtualValue::Text("new " + std::to_string(id))},
                          {"note", TVirtualValue::Text("new memo of row " + std::to_string(id))}};
        insert->Execute(params);
    }
    connection.Execute("commit");
    replace.Commit();
    std::printf("replaced\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s folder format rows-per-commit [indexed [seed]|pack|alter|replace]\n", argv[0]);
        return 2;
    }
    TDBFFormat format{};
    if (!TryParseDBFFormat(argv[2], format)) return 2;
    int perCommit = std::atoi(argv[3]);
    const std::string mode = argc > 4 ? argv[4] : "";
    try {
        if (mode == "pack" || mode == "alter") return Replace(argv[1], format, mode);
        if (mode == "replace")
            return ReplaceRows(argv[1], format, perCommit, argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0);
        const bool indexed = mode == "indexed";
        std::mt19937_64 random(argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1);
        if (indexed) RegisterDBFIndexFiles();
        auto table = MakeDBFTable(argv[1], "crash", format);
        if (indexed && std::filesystem::exists(table->FileName())) table->Open();
        else table->CreateTable(CrashColumns(indexed));
        if (indexed) {
            std::printf("opened\n");
            std::fflush(stdout);
        }
        for (long long row = table->GetRecordCount();;) {
            table->StartTransaction();
            for (int i = 0; i < perCommit; ++i, ++row) {
                std::vector<TVirtualValue> values = Row(row);
                table->InsertRecord(values);
            }
            if (indexed && row > 1) {
                // Renaming changes the keys of the NAME index of a written row.
                long long renamed = static_cast<long long>(random() % static_cast<uint64_t>(row - 1));
                table->SetRecno(static_cast<int32_t>(renamed));
                std::vector<TVirtualValue> values{
                    TVirtualValue::Integer(renamed),
                    TVirtualValue::Text("edit " + std::to_string(renamed) + " " + std::to_string(random() % 1000))};
                table->EditRecord(values);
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
