// dBASE III and HiPerSix tables keep one .NTX (or .NDX) file per key, named
// by the list file beside the table. Perl's XBase::Index (index_dump) walks
// every file written here: each live record once under the key its fields
// give, keys in order. Driven through the kalverin-dbf shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "TestSupport.h"

namespace kalverin {
namespace {

using test::RunCommand;
using test::ShellQuote;

struct TIndexEntry {
    std::string Key;
    uint32_t RecNo = 0;
};

class SingleKeyIndexes : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v index_dump").status != 0) GTEST_SKIP() << "index_dump not installed";
    }
    std::string Shell() const { return test::BuildDir() + "/tools/dbf-shell/kalverin-dbf"; }
    test::CommandResult Sql(const std::string& statements, const std::string& format = "dfdBaseIII") {
        const std::string script = dir.File("statements.sql");
        test::WriteFile(script, statements);
        return RunCommand(ShellQuote(Shell()) + " --csv --format " + format + " " + ShellQuote(dir.Path()) + " < " +
                              ShellQuote(script),
                          true);
    }
    // The rows of a query as CSV lines (header dropped).
    std::vector<std::string> Rows(const std::string& query) {
        auto r = Sql(query);
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> rows;
        std::istringstream in(r.output);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            rows.push_back(line);
        }
        return rows;
    }
    // What index_dump lists, keys with trailing blanks removed. (A tag name
    // is given: without one it lists the tags of a single-key file, none.)
    std::vector<TIndexEntry> Dump(const std::string& file, const std::string& type = "char") {
        auto r = RunCommand("index_dump --type=" + type + " " + ShellQuote(dir.File(file)) + " KEY", true);
        EXPECT_EQ(r.status, 0) << r.output.substr(0, 500);
        std::vector<TIndexEntry> out;
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            const size_t sp = line.rfind(' ');
            if (sp == std::string::npos) continue;
            std::string key = line.substr(0, sp);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            out.push_back({key, static_cast<uint32_t>(std::stoul(line.substr(sp + 1)))});
        }
        return out;
    }
    // Every live record (rowid -> its key) listed exactly once under its
    // key, the keys in order; other entries belong to deleted records.
    void ExpectIndexOf(const std::string& file, const std::map<uint32_t, std::string>& keys,
                       const std::string& type = "char") {
        const std::vector<TIndexEntry> entries = Dump(file, type);
        std::map<uint32_t, int> seen;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TIndexEntry& e = entries[i];
            auto live = keys.find(e.RecNo);
            if (live != keys.end()) {
                if (type == "num")
                    EXPECT_DOUBLE_EQ(std::stod(e.Key), std::stod(live->second)) << file << " " << e.RecNo;
                else EXPECT_EQ(e.Key, live->second) << file << " record " << e.RecNo;
                ++seen[e.RecNo];
            }
            if (i == 0) continue;
            if (type == "num") EXPECT_LE(std::stod(entries[i - 1].Key), std::stod(e.Key)) << file << " entry " << i;
            else EXPECT_LE(entries[i - 1].Key, e.Key) << file << " entry " << i;
        }
        for (const auto& [recNo, key] : keys) EXPECT_EQ(seen[recNo], 1) << file << " record " << recNo << " " << key;
    }
    // rowid -> the first column of the query's rows (after the rowid).
    std::map<uint32_t, std::string> KeysBy(const std::string& query) {
        std::map<uint32_t, std::string> keys;
        for (const std::string& row : Rows(query)) {
            const size_t comma = row.find(',');
            keys[static_cast<uint32_t>(std::stoul(row.substr(0, comma)))] = row.substr(comma + 1);
        }
        return keys;
    }
    std::string Padded(long value, int width) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%*ld", width, value);
        return buffer;
    }
    test::TempDir dir;
};

std::string Inserts(int from, int to) {
    std::string sql = "begin;";
    for (int i = from; i <= to; ++i) {
        const int id = (i * 7919) % 100003;
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "insert into orders values (%d, 'cust%d', '2024-%02d-%02d');", id, i % 97,
                      1 + i % 12, 1 + i % 28);
        sql += buffer;
    }
    return sql + "commit;";
}

const char* kCreate =
    "create table orders (id Numeric(10) not null, cust Char(12), odate Date, "
    "CONSTRAINT pk_orders PRIMARY KEY(id));";

// A key file of far more entries than the table keeps in memory while it
// is open (long keys: some thousand tree nodes): the file is written from
// the tree as it is walked, and holds every record once, in key order.
// Keys come mostly in order, now and then one before those already there.
TEST_F(SingleKeyIndexes, AKeyFileLargerThanTheCacheIsWrittenWhole) {
    std::string sql = "create table big (name Char(100) not null, CONSTRAINT pk_big PRIMARY KEY(name));\nbegin;\n";
    for (int i = 1; i <= 40000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d", i % 50 == 0 ? i / 50 : i);
        std::string key = std::string(name) + (i % 50 == 0 ? "b" : "a");
        while (key.size() < 100) key += static_cast<char>('a' + (key.size() * 7 + i) % 26);
        sql += "insert into big values ('" + key + "');\n";
    }
    ASSERT_EQ(Sql(sql + "commit;").status, 0);
    const auto keys = KeysBy("select rowid, name from big");
    ASSERT_EQ(keys.size(), 40000u);
    ExpectIndexOf("PK_BIG.NTX", keys);
}

TEST_F(SingleKeyIndexes, PrimaryKeyNtxFollowsInsertsUpdatesDeletesAndPack) {
    auto made = Sql(std::string(kCreate) + Inserts(1, 3000));
    ASSERT_EQ(made.status, 0) << made.output.substr(0, 400);
    EXPECT_TRUE(test::FileExists(dir.File("PK_ORDERS.NTX")));
    EXPECT_EQ(
        test::ReadFile(dir.File("orders.INDEXES")).find("PK_ORDERS.NTX\tSTR(ID,10)\tPRIMARY") != std::string::npos,
        true)
        << test::ReadFile(dir.File("orders.INDEXES"));
    auto keys = [&] {
        std::map<uint32_t, std::string> k;
        for (const auto& [rec, id] : KeysBy("select rowid, id from orders")) k[rec] = Padded(std::stol(id), 10);
        return k;
    };
    ExpectIndexOf("PK_ORDERS.NTX", keys());

    auto changed = Sql("update orders set id = id + 200000 where id % 3 = 0; delete from orders where id % 5 = 1;");
    ASSERT_EQ(changed.status, 0) << changed.output;
    ExpectIndexOf("PK_ORDERS.NTX", keys());

    // A key the primary key holds already is refused; the table is unchanged.
    const std::string taken = Rows("select id from orders limit 1").at(0);
    auto refused = Sql("insert into orders values (" + taken + ", 'x', '2024-01-01');");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("already holds the key"), std::string::npos) << refused.output;

    ASSERT_EQ(Sql("pack dbf orders;").status, 0);
    ExpectIndexOf("PK_ORDERS.NTX", keys());
    EXPECT_EQ(Dump("PK_ORDERS.NTX").size(), keys().size());
    EXPECT_EQ(Sql("check table orders;").status, 0);

    // The index finds the row: the search over the key reads the NTX.
    auto found = Rows("select cust from orders where id = " + taken);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(SingleKeyIndexes, CreateDropReindexAndCheckTakeTheFiles) {
    ASSERT_EQ(Sql(std::string(kCreate) + Inserts(1, 500)).status, 0);
    auto created = Sql("create index bycust on orders cust; create index bydate on orders odate;");
    ASSERT_EQ(created.status, 0) << created.output;
    ExpectIndexOf("BYCUST.NTX", KeysBy("select rowid, cust from orders"));
    std::map<uint32_t, std::string> dates;
    for (const auto& [rec, d] : KeysBy("select rowid, odate from orders"))
        dates[rec] = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
    ExpectIndexOf("BYDATE.NTX", dates);
    EXPECT_NE(test::ReadFile(dir.File("orders.INDEXES")).find("BYDATE.NTX\tDTOS(ODATE)"), std::string::npos);
    EXPECT_EQ(Sql("check table orders;").status, 0);

    // A damaged file is refused by every statement that would use it, naming
    // it, and REINDEX writes it anew.
    auto damage = [&](const std::vector<std::pair<size_t, char>>& changes) {
        std::string bytes = test::ReadFile(dir.File("BYCUST.NTX"));
        for (const auto& [at, byte] : changes) bytes[at] = byte;
        test::WriteFile(dir.File("BYCUST.NTX"), bytes);
    };
    auto expectRefusedUntilReindexed = [&] {
        const auto refused = Sql("insert into orders values (999999, 'late', '2024-02-02');");
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.output.find("is damaged"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("BYCUST.NTX"), std::string::npos) << refused.output;
        EXPECT_NE(Sql("check table orders;").status, 0);
        ASSERT_EQ(Sql("reindex orders;").status, 0);
        EXPECT_EQ(Sql("check table orders;").status, 0);
        ExpectIndexOf("BYCUST.NTX", KeysBy("select rowid, cust from orders"));
    };
    damage({{4, 0x7F}});  // the root offset points nowhere
    expectRefusedUntilReindexed();
    // Damage past the header, in a page of the tree: a table opens reading
    // its files' headers alone, so the first statement that needs the keys
    // finds it and says so; one that needs none reads on.
    damage({{1024, static_cast<char>(0xFF)}, {1025, static_cast<char>(0xFF)}});  // the first page's entry count
    EXPECT_EQ(Rows("select count(*) from orders;"), std::vector<std::string>{"500"});
    expectRefusedUntilReindexed();

    // ALTER TABLE keeps the files beside the rebuilt table, rebuilt; a
    // dropped field takes its index with it.
    auto added = Sql("alter table orders add extra Numeric(5);");
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_EQ(added.output.find("warning"), std::string::npos) << added.output;
    ExpectIndexOf("BYCUST.NTX", KeysBy("select rowid, cust from orders"));
    ExpectIndexOf("BYDATE.NTX", dates);
    ASSERT_EQ(Sql("alter table orders drop cust;").status, 0);
    EXPECT_FALSE(test::FileExists(dir.File("BYCUST.NTX")));
    EXPECT_EQ(test::ReadFile(dir.File("orders.INDEXES")).find("BYCUST"), std::string::npos);
    EXPECT_EQ(Sql("check table orders;").status, 0);
    ExpectIndexOf("BYDATE.NTX", dates);

    ASSERT_EQ(Sql("drop index bydate on orders;").status, 0);
    EXPECT_FALSE(test::FileExists(dir.File("BYDATE.NTX")));
    ASSERT_EQ(Sql("drop table orders;").status, 0);
    EXPECT_FALSE(test::FileExists(dir.File("PK_ORDERS.NTX")));
    EXPECT_FALSE(test::FileExists(dir.File("orders.INDEXES")));
}

// Index files are named after their tags, so two tables of one folder may
// ask for the same file: the second table's index is refused, naming the
// file, and nothing of the first table's changes.
TEST_F(SingleKeyIndexes, AnotherTablesIndexFileIsNeverTaken) {
    ASSERT_EQ(Sql(std::string(kCreate) + Inserts(1, 50) + "create index bycust on orders cust;").status, 0);
    const std::string byCust = test::ReadFile(dir.File("BYCUST.NTX"));

    // The same index name on a second table.
    ASSERT_EQ(Sql("create table returns (id Numeric(10) not null, cust Char(12));"
                  "insert into returns values (1, 'zz');")
                  .status,
              0);
    auto refused = Sql("create index bycust on returns cust;");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("BYCUST.NTX\" exists already and is not an index of this table"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(test::FileExists(dir.File("returns.INDEXES")));

    // Tables whose names differ only where a file name takes '_' ask for the
    // same primary key file PK_A_B.NTX: the second is not created and leaves
    // no files.
    ASSERT_EQ(Sql("create table \"a-b\" (id Numeric(10) not null, CONSTRAINT pk_1 PRIMARY KEY(id));"
                  "insert into \"a-b\" values (7);")
                  .status,
              0);
    const std::string primary = test::ReadFile(dir.File("PK_A_B.NTX"));
    auto second = Sql("create table a_b (id Numeric(10) not null, CONSTRAINT pk_2 PRIMARY KEY(id));");
    EXPECT_NE(second.status, 0);
    EXPECT_NE(second.output.find("PK_A_B.NTX\" exists already"), std::string::npos) << second.output;
    EXPECT_FALSE(test::FileExists(dir.File("a_b.DBF")));
    EXPECT_FALSE(test::FileExists(dir.File("a_b.INDEXES")));

    EXPECT_EQ(test::ReadFile(dir.File("PK_A_B.NTX")), primary);
    EXPECT_EQ(test::ReadFile(dir.File("BYCUST.NTX")), byCust);
    EXPECT_EQ(Sql("check table orders;").status, 0);
    EXPECT_EQ(Sql("check table \"a-b\";").status, 0);
    ExpectIndexOf("BYCUST.NTX", KeysBy("select rowid, cust from orders"));
}

// Days from 1970-01-01 of a civil date.
long DaysFromCivil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 100 * -1 + yoe / 4 + doy - 719468;
}

TEST_F(SingleKeyIndexes, NdxKeysNumbersAndDatesAsNumbersAndJoinsSeveralFields) {
    auto made =
        Sql("create table amounts (id Numeric(8) not null, amount Numeric(12,2), odate Date, lineno Numeric(4), "
            "CONSTRAINT pk_amounts PRIMARY KEY(id, lineno));"
            "create index byamount on amounts amount; create index bydate on amounts odate;",
            "dfHiPerSix --index NDX");
    ASSERT_EQ(made.status, 0) << made.output;
    std::string sql = "begin;";
    for (int i = 1; i <= 1500; ++i)
        sql += "insert into amounts values (" + std::to_string(i % 50) + ", " + std::to_string(i * 13 % 1000 - 500) +
               ".25, '20" + std::to_string(10 + i % 20) + "-0" + std::to_string(1 + i % 9) + "-1" +
               std::to_string(i % 10) + "', " + std::to_string(i) + ");";
    sql +=
        "commit; update amounts set amount = -amount where lineno % 4 = 0; delete from amounts where lineno % 7 = 0;";
    ASSERT_EQ(Sql(sql).status, 0);
    ExpectIndexOf("BYAMOUNT.NDX", KeysBy("select rowid, amount from amounts"), "num");
    std::map<uint32_t, std::string> julian;
    for (const auto& [rec, d] : KeysBy("select rowid, odate from amounts"))
        julian[rec] = std::to_string(
            DaysFromCivil(std::stol(d.substr(0, 4)), std::stol(d.substr(5, 2)), std::stol(d.substr(8, 2))) + 2440588);
    ExpectIndexOf("BYDATE.NDX", julian, "num");
    std::map<uint32_t, std::string> joined;
    for (const std::string& row : Rows("select rowid, id, lineno from amounts")) {
        std::istringstream in(row);
        std::string rec, id, line;
        std::getline(in, rec, ',');
        std::getline(in, id, ',');
        std::getline(in, line, ',');
        joined[std::stoul(rec)] = Padded(std::stol(id), 8) + Padded(std::stol(line), 4);
    }
    ExpectIndexOf("PK_AMOUNTS.NDX", joined);
    EXPECT_EQ(Sql("check table amounts;").status, 0);
    EXPECT_EQ(Rows("select lineno from amounts where id = 7 and lineno = 57").size(), 1u);
}

}  // namespace
}  // namespace kalverin
