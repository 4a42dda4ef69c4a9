// A table with a geography column (and a hierarchyid) converted end to end by
// the kalverin executable, by the one-command form and by the session it
// saves, into Visual FoxPro and dBASE III: each spatial value arrives as its
// well-known text in a memo field, each hierarchyid as its path, as dbfread
// reads them. A query that returns such a column unconverted is refused
// before its first row.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

const std::vector<std::string> kSites = {
    "1|M|POINT (13.3777 52.5163)|/1/",
    "2|M|LINESTRING (13.4 52.52, 13.41 52.519, 13.42 52.518)|/1/2/",
    "3|M|POLYGON ((13.33 52.51, 13.37 52.51, 13.37 52.52, 13.33 52.52, 13.33 52.51))|/1/3/",
    "4|M|None|None",
};

class ClrColumnsTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        server = new TestServerProcess({"demo.sql", SourceDir() + "/tests/app/fixtures/sites.sql"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::string Folder(const std::string& name) const {
        std::filesystem::create_directories(dir.File(name));
        return dir.File(name);
    }
    CommandResult Run(const std::string& args, const std::string& folder) const {
        return RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(BuildDir() + "/src/kalverin") + " " + args +
                          " logfile=" + ShellQuote(log) + TestServerLogonArgs(*server) +
                          " dbf_database=" + ShellQuote(folder) + " dbf_format=" + GetParam() + " </dev/null");
    }
    // The table's rows as dbfread reads them: id, the site field's type, site, region.
    static std::vector<std::string> Rows(const std::string& folder) {
        const std::string script =
            "import dbfread, glob, sys\n"
            "path = [p for p in glob.glob(sys.argv[1] + '/*') if p.lower().endswith('sites.dbf')][0]\n"
            "t = dbfread.DBF(path, lowernames=True)\n"
            "kind = {f.name: f.type for f in t.fields}['site']\n"
            "for r in t: print('%s|%s|%s|%s' % (r['id'], kind, r['site'], r['region']))\n";
        const auto r = RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(folder), false);
        EXPECT_EQ(r.status, 0) << r.output;
        return SplitLines(r.output);
    }

    static inline TestServerProcess* server = nullptr;
    TempDir dir;
    std::string log = dir.File("run.log");
};

TEST_P(ClrColumnsTest, GeographyArrivesAsWellKnownTextByCommandAndBySavedSession) {
    const std::string direct = Folder("direct");
    auto r = Run("source_table=dbo.Sites dest_table=SITES create=yes", direct);
    ASSERT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Rows(direct), kSites);

    const std::string saved = dir.File("sites");
    const std::string again = Folder("again");
    r = Run("source_table=dbo.Sites dest_table=SITES create=yes save_session=" + ShellQuote(saved), again);
    ASSERT_EQ(r.status, 0) << r.output << ReadFile(log);
    r = Run("session=" + ShellQuote(saved + ".uld"), again);
    ASSERT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Rows(again), kSites);
}

TEST_P(ClrColumnsTest, AQueryWithAnUnconvertedClrColumnIsRefusedBeforeItsFirstRow) {
    const std::string folder = Folder("query");
    const auto r = Run("source_query='select id, site from dbo.Sites' dest_table=QSITES create=yes", folder);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("Column \"site\" has a CLR type, which arrives only in its binary form"),
              std::string::npos)
        << ReadFile(log);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Converted in the query, the same column arrives as its text.
    ASSERT_EQ(Run("source_query='select id, site.STAsText() as site from dbo.Sites where id = 1' dest_table=QSITES "
                  "create=yes",
                  folder)
                  .status,
              0)
        << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClrColumnsTest, ::testing::Values("dfVisualFoxPro", "dfdBaseIII"));

}  // namespace
