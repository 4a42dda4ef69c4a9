// Row statements through the DBF connection beside the same statements on a
// native in-memory SQLite table, in one run:
//  1. INSERT of a 10-column row through one prepared statement with bound
//     parameters, 1000 rows per transaction (dBASE VII and Visual FoxPro,
//     with and without a primary-key index);
//  2. an upsert (UPDATE by key, INSERT when no row changed) of `upsert`
//     rows into a table that already holds as many, with and without an
//     index on the key. Without an index every UPDATE reads the whole
//     table, so that case runs on a sample of the rows and its rate is
//     reported for the sample.
//
//   bench_dbf_sql [insert rows] [upsert rows] [unindexed sample] [folder]
//   (defaults 1000000, 100000, 200, /tmp)
//
// Rates are rows per second of process CPU time (other work on a shared
// machine does not distort them); wall-clock rates follow in brackets.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchClock.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFPreparedStatement.h"

using namespace kalverin;
using kalverin::bench::Measure;
using kalverin::bench::TRate;

namespace {

const char* kColumns =
    "(id Integer, name Char(20), city Char(20), street Char(30), amount Numeric(12, 2), price Numeric(10, 2), "
    "born Date, active Logical, qty Integer, code Char(10)%s)";
const char* kInsert = "insert into t values (:id, :name, :city, :street, :amount, :price, :born, :active, :qty, :code)";
const char* kUpdate =
    "update t set name = :name, city = :city, street = :street, amount = :amount, price = :price, born = :born, "
    "active = :active, qty = :qty, code = :code where id = :id";

TDBFParams RowParams(long i) {
    return {{"id", TVirtualValue::Integer(i)},
            {"name", TVirtualValue::Text("Name " + std::to_string(i))},
            {"city", TVirtualValue::Text("Springfield")},
            {"street", TVirtualValue::Text("Evergreen Terrace " + std::to_string(i % 1000))},
            {"amount", TVirtualValue::Float(i * 1.25)},
            {"price", TVirtualValue::Float(19.99)},
            {"born", TVirtualValue::Text("2018-03-19")},
            {"active", TVirtualValue::Boolean(i % 2 == 0)},
            {"qty", TVirtualValue::Integer(i % 100)},
            {"code", TVirtualValue::Text("C" + std::to_string(i % 10000))}};
}

// The same statements on a native SQLite table, through the same parameter binding.
class TNative {
public:
    explicit TNative(bool key) {
        sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        char sql[512];
        std::snprintf(sql, sizeof sql, kColumns, key ? ", PRIMARY KEY(id)" : "");
        Exec("create table t " + std::string(sql));
        insert_ = Prepare(kInsert);
        update_ = Prepare(kUpdate);
    }
    ~TNative() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    long long Run(sqlite3_stmt* statement, const TDBFParams& params) {
        sqlite3_reset(statement);
        for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) {
            const std::string name = sqlite3_bind_parameter_name(statement, i) + 1;
            for (const auto& p : params)
                if (p.Name == name) {
                    if (auto* v = std::get_if<int64_t>(&p.Value.Value)) sqlite3_bind_int64(statement, i, *v);
                    else if (auto* b = std::get_if<bool>(&p.Value.Value)) sqlite3_bind_int64(statement, i, *b);
                    else if (auto* d = std::get_if<double>(&p.Value.Value)) sqlite3_bind_double(statement, i, *d);
                    else if (auto* s = std::get_if<std::string>(&p.Value.Value))
                        sqlite3_bind_text(statement, i, s->data(), int(s->size()), SQLITE_TRANSIENT);
                }
        }
        sqlite3_step(statement);
        return sqlite3_changes(db_);
    }
    sqlite3_stmt* Insert() { return insert_; }
    sqlite3_stmt* Update() { return update_; }

private:
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        return statement;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
};

std::unique_ptr<TDBFConnection> Connect(const std::string& folder, const char* format) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto c = std::make_unique<TDBFConnection>();
    c->SetOption("Database", folder);
    c->SetOption("Direct", "True");
    c->SetOption("DBFFormat", format);
    c->Connect();
    return c;
}

void CreateTable(TDBFConnection& c, bool key) {
    char sql[512];
    std::snprintf(sql, sizeof sql, kColumns, key ? ", CONSTRAINT pk_t PRIMARY KEY(id)" : "");
    c.Execute("create table t " + std::string(sql));
}

// Inserts ids [from, to) in transactions of 1000 rows.
void InsertRows(TDBFConnection& c, long from, long to) {
    auto insert = c.Prepare(kInsert);
    c.StartTransaction();
    for (long i = from; i < to; ++i) {
        insert->Execute(RowParams(i));
        if ((i - from + 1) % 1000 == 0) {
            c.Commit();
            c.StartTransaction();
        }
    }
    c.Commit();
}

void NativeInsert(TNative& n, long from, long to) {
    n.Exec("begin");
    for (long i = from; i < to; ++i) {
        n.Run(n.Insert(), RowParams(i));
        if ((i - from + 1) % 1000 == 0) n.Exec("commit; begin");
    }
    n.Exec("commit");
}

void Print(const char* label, TRate rate, TRate native) {
    std::printf("%-44s %10.0f rows/s [%9.0f wall]  native %10.0f rows/s  ratio %.2f\n", label, rate.Cpu, rate.Wall,
                native.Cpu, rate.Cpu / native.Cpu);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_dbf_sql [insert rows] [upsert rows] [unindexed sample] [folder]\n"
                         "  (defaults 1000000, 100000, 200, /tmp)\n"
                         "Prints INSERT and upsert rows per CPU second through the DBF connection beside a native\n"
                         "SQLite table, with the ratio."))
        return 0;
    const long insertRows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long upsertRows = argc > 2 ? std::atol(argv[2]) : 100000;
    const long sample = argc > 3 ? std::atol(argv[3]) : 200;
    const std::string base =
        (argc > 4 ? argv[4] : "/tmp") + std::string("/kalverin-dbf-sql-bench-") + std::to_string(getpid());

    std::printf("Inserts: %ld rows, 10 columns, 1000 rows per transaction\n", insertRows);
    for (bool key : {false, true}) {
        TNative native(key);
        const TRate nativeRate = Measure(insertRows, [&] { NativeInsert(native, 0, insertRows); });
        for (const char* format : {"dfdBaseVII", "dfVisualFoxPro"}) {
            auto c = Connect(base, format);
            CreateTable(*c, key);
            const TRate rate = Measure(insertRows, [&] { InsertRows(*c, 0, insertRows); });
            const std::string label = std::string("insert ") + format + (key ? " with key index" : " without index");
            Print(label.c_str(), rate, nativeRate);
        }
    }

    std::printf("\nUpserts: %ld rows into a table of %ld rows (half update, half insert)\n", upsertRows, upsertRows);
    auto upsert = [&](TDBFConnection& c, long from, long to) {
        auto update = c.Prepare(kUpdate);
        auto insert = c.Prepare(kInsert);
        c.StartTransaction();
        for (long i = from; i < to; ++i) {
            const TDBFParams params = RowParams(i);
            if (update->Execute(params) == 0) insert->Execute(params);
            if ((i - from + 1) % 1000 == 0) {
                c.Commit();
                c.StartTransaction();
            }
        }
        c.Commit();
    };
    const long first = upsertRows / 2;
    TRate indexed, unindexed;
    {
        TNative native(true);
        NativeInsert(native, 0, upsertRows);
        const TRate nativeRate = Measure(upsertRows, [&] {
            native.Exec("begin");
            for (long i = first; i < first + upsertRows; ++i) {
                const TDBFParams params = RowParams(i);
                if (native.Run(native.Update(), params) == 0) native.Run(native.Insert(), params);
            }
            native.Exec("commit");
        });
        auto c = Connect(base, "dfdBaseVII");
        CreateTable(*c, true);
        InsertRows(*c, 0, upsertRows);
        indexed = Measure(upsertRows, [&] { upsert(*c, first, first + upsertRows); });
        Print("upsert dfdBaseVII with key index", indexed, nativeRate);
    }
    {
        auto c = Connect(base, "dfdBaseVII");
        CreateTable(*c, false);
        InsertRows(*c, 0, upsertRows);
        // The sample upserts keys spread over the update half and the insert half.
        unindexed = Measure(sample, [&] {
            upsert(*c, first, first + sample / 2);
            upsert(*c, upsertRows + 1, upsertRows + 1 + sample - sample / 2);
        });
        std::printf("%-44s %10.0f rows/s [%9.0f wall]  (sample of %ld rows)\n", "upsert dfdBaseVII without index",
                    unindexed.Cpu, unindexed.Wall, sample);
    }
    std::printf("indexed / unindexed upsert: %.0f times faster\n", indexed.Cpu / unindexed.Cpu);
    std::filesystem::remove_all(base);
    return 0;
}
