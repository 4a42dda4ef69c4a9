// Scrolls a SQL window's grid through the one-million-row BigTable of the test
// server (big.sql) and prints the time to the first rows, the time to reach
// the last row, the longest pause of the window's event loop while rows
// arrive, and the memory the grid holds per 100k rows; beside them the time
// to the first row and to the last row when TUniQuery alone reads the same
// query.
//
// Usage: bench_ui_grid   (runs offscreen; starts its own test server)

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "BenchClock.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "base/NameValueList.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "db/logon/DBLogon.h"
#include "ui/ResultModel.h"
#include "ui/SqlForm.h"

using namespace kalverin;
using kalverin::bench::WallSeconds;

namespace {

constexpr const char* Query = "select * from dbo.BigTable";

double Since(double start) { return WallSeconds() - start; }

long ResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// TUniQuery alone: seconds to the first row and to the last.
std::pair<double, double> ReadDirect(TUniConnection& connection, long& rows) {
    const double start = WallSeconds();
    TUniQuery query(&connection);
    query.FetchRows = TResultModel::FetchBlockRows;
    query.SQL = Query;
    query.Open();
    const double first = Since(start);
    std::string text;
    rows = 0;
    for (; !query.Eof(); query.Next()) {
        for (size_t i = 0; i < query.FieldCount(); ++i) query.Field(i).GetText(text);
        ++rows;
    }
    return {first, Since(start)};
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_ui_grid   (runs offscreen; starts its own test server)\n"
                         "Prints the grid's time to the first rows and to the last row beside TUniQuery alone, the\n"
                         "longest pause of the event loop and the memory held per 100k rows."))
        return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterDBClasses();
    std::printf("starting the test server on big.sql (one million rows)...\n");
    test::TestServerProcess server({"big.sql"}, {}, 600);
    TDBObjectFactory source("MsSql");
    source.GetDBLogon()->LogonFromParams(test::TestServerLogonParams(server, server.Password()));

    long directRows = 0;
    const auto [directFirst, directAll] = ReadDirect(*source.GetConnection(), directRows);

    TSqlForm form(source);
    form.resize(1000, 700);
    form.show();
    form.SetSqlText(Query);
    // The event loop's longest pause while the grid fills.
    QElapsedTimer tick;
    double longestPause = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, tick.restart() / 1000.0); });
    const long rssBefore = ResidentKB();
    const double start = WallSeconds();
    tick.start();
    heartbeat.start(5);
    form.Run();
    while (form.Model()->rowCount() == 0 && form.IsRunning()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double gridFirst = Since(start);
    QTableView& grid = *form.Grid();
    while (!form.Model()->AtEnd()) {
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double gridAll = Since(start);
    heartbeat.stop();
    const long rows = form.Model()->rowCount();
    const double perHundredK = form.Model()->MemoryUse() / 1024.0 / 1024.0 / (rows / 100000.0);
    const double rssPerHundredK = (ResidentKB() - rssBefore) / 1024.0 / (rows / 100000.0);

    std::printf("\n%-44s %10s %10s\n", "", "grid", "TUniQuery");
    std::printf("%-44s %10ld %10ld\n", "rows", rows, directRows);
    std::printf("%-44s %9.3fs %9.3fs  ratio %.2f\n", "time to the first rows", gridFirst, directFirst,
                gridFirst / directFirst);
    std::printf("%-44s %9.3fs %9.3fs  ratio %.2f\n", "time to the last row (scrolling down)", gridAll, directAll,
                gridAll / directAll);
    std::printf("%-44s %9.3fs\n", "longest pause of the window's event loop", longestPause);
    std::printf("%-44s %8.1fMB (held rows), %.1fMB (process growth)\n", "memory per 100k rows", perHundredK,
                rssPerHundredK);
    return rows == directRows ? 0 : 1;
}
