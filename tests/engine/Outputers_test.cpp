// Outputers and progress monitors: the texts they write and when the
// progress display is drawn.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/BatchOutputer.h"
#include "engine/ConvertStatus.h"
#include "engine/Outputer.h"
#include "engine/ProgressConvertOutputer.h"

namespace kalverin::test {
namespace {

// Keeps the last value of each call; Draws counts SetBarPosition calls, and -5 marks a value never
// set.
class TRecordingDisplay : public TProgressDisplay {
public:
    void SetBarMaximum(long long m) override { Max = m; }
    void SetBarPosition(long long p) override {
        Position = p;
        ++Draws;
    }
    void SetStatusText(const std::string& t) override { Status = t; }
    void SetPercentText(const std::string& t) override { Percent = t; }
    void SetErrorText(const std::string& t) override { Error = t; }
    long long Max = -5, Position = -5;
    int Draws = 0;
    std::string Status, Percent, Error;
};

// Log box in memory: Clear empties Lines, and each added line is appended.
class TRecordingLogBox : public TLogBox {
public:
    void Clear() override { Lines.clear(); }
    void AddLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

// The file's lines, time stamps ("[yyyy-mm-dd hh:mm:ss:zzz] ") removed.
std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = ReadFile(path);
    size_t start = 0;
    while (start < text.size()) {
        // Each line is taken to end in CR LF; a stamp is '[' plus 23 characters, with "] " at
        // positions 24 and 25, 26 characters in all.
        const size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        const bool stamped = line.size() >= 26 && line[0] == '[' && line.substr(24, 2) == "] ";
        lines.push_back(stamped ? line.substr(26) : line);
        start = end + 2;
    }
    return lines;
}

TEST(LogConvertOutputer, WritesFailuresMessagesAndTheItemLine) {
    TempDir dir;
    TConvertStatus status;
    TLogConvertOutputer out;
    out.SetFileName(dir.File("run.log"));
    out.SetStatus(&status);
    out.Bind();
    out.Output("Start Convert");
    status.Reset();
    // 3,723,400 ms is 1 h 2 min 3.4 s, shown below as "01:02:03".
    status.StartTime -= 3723400;  // 1 h 2 min 3.4 s ago
    status.LastError = "Read Data Error, at:  Row 2\r\nboom";
    status.DoError();
    status.Message = "Maxinum error count (3) exceeded. ";
    status.DoMessage();
    status.ConvertedRows = 12;
    status.ReadRows = 1016;
    status.Rows.Inserted = 12;
    status.ErrorRows = 1004;
    status.SourceDesc = "From Table: dbo.Orders";
    status.DestDesc = "To Table: ORDERS";
    // DoEnd writes the source, the destination, the summary and the row counts, in that order.
    status.DoEnd();
    const std::vector<std::string> lines = FileLines(dir.File("run.log"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Start Convert");
    EXPECT_EQ(lines[1], "Read Data Error, at:  Row 2");  // the CR LF inside the text stays
    EXPECT_EQ(lines[2], "boom");
    EXPECT_EQ(lines[3], "Maxinum error count (3) exceeded. ");
    EXPECT_EQ(lines[4], "From Table: dbo.Orders");
    EXPECT_EQ(lines[5], "To Table: ORDERS");
    EXPECT_EQ(lines[6], "12 records    Elapsed: 01:02:03.  1004 rows can not convert.");
    // The counts are grouped by thousands, while the summary line above prints them plainly.
    EXPECT_EQ(lines[7], "Rows read: 1,016; written: 12; failed: 1,004");
}

TEST(RowCountsText, SaysWhatTheRowsDidByLoadType) {
    struct Case {
        const char* loadType;
        TRowCounts rows;
        long long read, failed;
        std::string counts, kept;  // RowCountsText, KeptRowsText
    };
    // Written is inserted + updated + unchanged (Upsert: 4 + 1 + 1 = 6). Only Append warns that a
    // rerun adds rows again; Update also reports keys not matched and keys that matched several
    // rows; a count of 1 takes "row was"; nothing written gives no kept-rows text.
    const Case cases[] = {
        {"Append",
         {250500, 0, 0, 0, 0},
         250500,
         0,
         "Rows read: 250,500; written: 250,500; failed: 0",
         "250,500 rows were written and kept before the failure; an Append rerun would add them again."},
        {"Upsert",
         {4, 1, 1, 0, 0},
         7,
         1,
         "Rows read: 7; written: 6 (inserted 4, updated 1, unchanged 1); failed: 1",
         "6 rows were written and kept before the failure."},
        {"Update",
         {0, 5, 0, 1, 2},
         6,
         0,
         "Rows read: 6; written: 5 (inserted 0, updated 5, unchanged 0); not matched: 1; failed: 0; keys that "
         "matched several rows: 2",
         "5 rows were written and kept before the failure."},
        {"Replace",
         {1, 0, 0, 0, 0},
         1,
         0,
         "Rows read: 1; written: 1; failed: 0",
         "1 row was written and kept before the failure."},
        {"Append", {}, 0, 0, "Rows read: 0; written: 0; failed: 0", ""},
    };
    for (const Case& c : cases) {
        TConvertStatus status;
        status.LoadType = c.loadType;
        status.Rows = c.rows;
        status.ReadRows = c.read;
        status.ErrorRows = c.failed;
        EXPECT_EQ(RowCountsText(status), c.counts);
        EXPECT_EQ(KeptRowsText(status), c.kept);
    }
}

TEST(LogConvertOutputer, UnwritableLogFileRaises) {
    TLogConvertOutputer out;
    out.SetFileName("/nonexistent-folder/run.log");
    // The folder does not exist, so the very first Output raises.
    EXPECT_THROW(out.Output("x"), std::exception);
}

TEST(FormatElapsed, HoursAreNotLimitedAndSecondsRound) {
    EXPECT_EQ(FormatElapsed(0), "00:00:00");
    // 59,500 ms rounds up to a full minute, and hours go past 99.
    EXPECT_EQ(FormatElapsed(59500), "00:01:00");
    EXPECT_EQ(FormatElapsed(100.0 * 3600 * 1000), "100:00:00");
}

// A progress outputer bound to a recording display and log box, following a status.
struct TBoundProgress {
    TBoundProgress() {
        Out.BindControls(&Display, &Box);
        Out.SetStatus(&Status);
        // Bind comes after the controls and the status are set.
        Out.Bind();
    }
    TRecordingDisplay Display;
    TRecordingLogBox Box;
    TConvertStatus Status;
    TProgressConvertOutputer Out;
};

// Items running side by side each keep a place on the status line, updated
// in place and dropped when they end.
TEST(ProgressConvertOutputer, StatusLineNamesEachItemRunningSideBySide) {
    TBoundProgress bound;
    bound.Out.ItemProgress("[#1 Orders] ", 10, 100, 0);
    // A total of -1 shows the count alone, without " / total".
    bound.Out.ItemProgress("[#2 Lines] ", 5, -1, 0);
    EXPECT_EQ(bound.Display.Status, "[#1 Orders] 10 / 100 records    [#2 Lines] 5 records");
    bound.Out.ItemProgress("[#1 Orders] ", 60, 100, 0);
    EXPECT_EQ(bound.Display.Status, "[#1 Orders] 60 / 100 records    [#2 Lines] 5 records");
    // Finishing an item drops its part and the spacing before the next one; with no item left the
    // line is empty.
    bound.Out.ItemDone("[#1 Orders] ");
    EXPECT_EQ(bound.Display.Status, "[#2 Lines] 5 records");
    bound.Out.ItemDone("[#2 Lines] ");
    EXPECT_EQ(bound.Display.Status, "");
}

TEST(ProgressConvertOutputer, RepaintIntervalFollowsTheTotal) {
    struct Case {
        long long total;
        long long interval;
        int draws;  // drawings for the total's rows, the first (0) included
    };
    // In these cases the interval is total / 100 kept between 1 and 100: 50 rows draw 50 times,
    // 5,000 rows 100 times and 2,000,000 rows 20,000 times, each plus the drawing at the start.
    for (const Case c : {Case{50, 1, 51}, Case{5000, 50, 101}, Case{2000000, 100, 20001}}) {
        SCOPED_TRACE(c.total);
        TBoundProgress bound;
        auto& [display, box, status, out] = bound;
        status.Reset();
        status.TotalRows = c.total;
        status.DoStart();
        EXPECT_EQ(out.Monitor().Interval, c.interval);
        // The drawing made by DoStart is left out here and added back in the check.
        display.Draws = 0;
        for (long long n = 1; n <= c.total; ++n) {
            status.ConvertedRows = n;
            status.DoProgress();
        }
        EXPECT_EQ(display.Draws + 1, c.draws);
        EXPECT_EQ(display.Percent, "100 %");
        EXPECT_EQ(display.Position, c.total);
    }
}

TEST(ProgressConvertOutputer, UnknownTotalShowsTheCountAsLowerBound) {
    TRecordingDisplay display;
    TGUIProgressMonitor monitor;
    monitor.Bind(&display);
    // The start is now, so elapsed and remaining both show 00:00:00.
    monitor.StartTick = NowMilliseconds();
    monitor.SetMax(-1);
    monitor.StepTo(0);
    monitor.StepTo(7);
    EXPECT_TRUE(monitor.Unknown());
    EXPECT_EQ(display.Status, "7 records / > 7 records    Elapsed: 00:00:00    Remaining: 00:00:00");
    EXPECT_EQ(display.Percent, "");
    // With an unknown total the bar maximum is one above the count, so the bar never looks full
    // until Finish sets it to the final count.
    EXPECT_EQ(display.Max, 8);
    // Drawings of an unknown total are limited in time as well.
    const int draws = display.Draws;
    // These steps fall within the same moment as the last drawing, so none of them draws.
    for (int n = 8; n < 1000; ++n) monitor.StepTo(n);
    EXPECT_EQ(display.Draws, draws);
    monitor.Finish(999);
    EXPECT_EQ(display.Max, 999);
    EXPECT_EQ(display.Position, 999);
}

TEST(ProgressConvertOutputer, EndShowsTheSummaryAndTheErrors) {
    TBoundProgress bound;
    auto& [display, box, status, out] = bound;
    out.Clear();
    status.Reset();
    status.TotalRows = 10;
    status.DoStart();
    status.ConvertedRows = 6;
    status.ReadRows = 10;
    status.Rows.Inserted = 6;
    status.ErrorRows = 4;
    status.SourceDesc = "From Table: dbo.A";
    status.DestDesc = "To Table: A";
    status.LastError = "Write Data Error";
    status.DoError();
    status.Message = "Maxinum error count (3) exceeded. ";
    status.DoMessage();
    status.DoEnd();
    const std::string summary =
        "6 records,    Elapsed: 00:00:00.    From Table: dbo.A,    To Table: A.    4 rows can not convert.";
    EXPECT_EQ(display.Status, summary);
    EXPECT_EQ(box.Lines,
              (std::vector<std::string>{"Write Data Error", summary, "Rows read: 10; written: 6; failed: 4"}));
    EXPECT_EQ(display.Error, "Error, please see log.    Maxinum error count (3) exceeded. ");
    // 6 of 10 rows give "60 %".
    EXPECT_EQ(display.Percent, "60 %");
}

// A status whose item changed three values and refused one, the first two named.
void ChangedValues(TConvertStatus& status) {
    // Add counts one change of its kind; the counts raised by hand make 1 outside the code page, 2
    // cut and 1 refused.
    status.Changes.Add({"NAME", vcOutsideCodePage, "Łódź", "?ód?"});
    status.Changes.Add({"NAME", vcCut, "O'Brien", "O'Brie"});
    status.Changes.Counts[vcCut] += 1;
    status.Changes.Counts[vcRefused] += 1;
    status.ChangeLines = {"Row 1, column 1 [name]: 'Łódź' -> '?ód?' (characters outside the code page)",
                          "Row 2, column 1 [name]: 'O'Brien' -> 'O'Brie' (texts cut to the field)"};
}

TEST(ConvertOutputers, EndCountsChangedValuesByKindAndNamesTheFirst) {
    const std::string counts =
        "1 characters outside the code page, 2 texts cut to the field, 1 values the field cannot hold";
    TempDir dir;
    TConvertStatus status;
    TLogConvertOutputer log;
    log.SetFileName(dir.File("run.log"));
    log.SetStatus(&status);
    log.Bind();
    status.Reset();
    status.ConvertedRows = 2;
    ChangedValues(status);
    status.DoEnd();
    const std::vector<std::string> lines = FileLines(dir.File("run.log"));
    ASSERT_GE(lines.size(), 4u);
    // The counts, then the changes named, end the item's lines.
    EXPECT_EQ(lines[lines.size() - 3], "Values changed or refused: " + counts + ".");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), status.ChangeLines);

    TBoundProgress bound;
    bound.Status.Reset();
    bound.Status.TotalRows = 2;
    bound.Status.DoStart();
    bound.Status.ConvertedRows = 2;
    ChangedValues(bound.Status);
    bound.Status.DoEnd();
    EXPECT_NE(bound.Display.Status.find("Values changed or refused: " + counts + "."), std::string::npos)
        << bound.Display.Status;
    ASSERT_GE(bound.Box.Lines.size(), 2u);
    // Compares with the first status's ChangeLines, which hold the same lines set by
    // ChangedValues.
    EXPECT_EQ(std::vector<std::string>(bound.Box.Lines.end() - 2, bound.Box.Lines.end()), status.ChangeLines);
}

TEST(ProgressConvertOutputer, LogBoxKeepsTheFirstThousandFailures) {
    TempDir dir;
    TRecordingLogBox box;
    TConvertStatus status;
    TProgressConvertOutputer out;
    // The display may be null; only the log box and the log file are used.
    out.BindControls(nullptr, &box);
    out.SetFileName(dir.File("run.log"));
    out.SetStatus(&status);
    out.Bind();
    status.TotalRows = -1;
    status.DoStart();
    for (int i = 0; i < 1500; ++i) {
        status.LastError = "failure " + std::to_string(i);
        status.DoError();
    }
    // The first 1,000 failures are kept in the box, followed by one more line, while the log file
    // gets all 1,500.
    EXPECT_EQ(box.Lines.size(), 1001u);
    EXPECT_EQ(box.Lines[999], "failure 999");
    EXPECT_EQ(FileLines(dir.File("run.log")).size(), 1500u);
}

class TMemoryGrid : public TItemGrid {
public:
    explicit TMemoryGrid(std::vector<std::string> names)
        : names_(std::move(names)), status(names_.size()), count(names_.size()), dest(names_.size()) {}
    int RowCount() const override { return static_cast<int>(names_.size()); }
    std::string Name(int row) const override { return names_[row]; }
    void SetStatus(int row, const std::string& t) override { status[row] = t; }
    void SetCount(int row, const std::string& t) override { count[row] = t; }
    TDestColumnKind DestColumnKind() const override { return kind; }
    void SetDestination(int row, const std::string& n) override { dest[row] = n; }
    std::vector<std::string> names_, status, count, dest;
    TDestColumnKind kind = TDestColumnKind::Text;
};

TEST(GridBatchOutputer, FindsItemsExactlyFirstThenWithoutCase) {
    TMemoryGrid grid({"Orders", "orders2", "ORDERS2"});
    TGridBatchOutputer out(&grid);
    // No exact "ORDERS", so the first match ignoring case, row 0; "ORDERS2" matches row 2 exactly
    // even though row 1 matches ignoring case; an unknown name keeps the current row.
    out.SelectItem("ORDERS");
    EXPECT_EQ(out.CurrentRow(), 0);
    out.SelectItem("ORDERS2");
    EXPECT_EQ(out.CurrentRow(), 2);
    out.SelectItem("missing");
    EXPECT_EQ(out.CurrentRow(), 2);
    out.SetStatus("Partly");
    out.SetCount(42);
    out.SetDestination("ORD2");
    EXPECT_EQ(grid.status[2], "Partly");
    EXPECT_EQ(grid.count[2], "42");
    EXPECT_EQ(grid.dest[2], "ORD2");
    // Reset clears the status and the count of the row.
    out.Reset();
    EXPECT_EQ(grid.status[2], "");
    EXPECT_EQ(grid.count[2], "");
    EXPECT_EQ(StatusColour("Failed"), TStatusColour::Red);
    EXPECT_EQ(StatusColour("Partly"), TStatusColour::Purple);
    EXPECT_EQ(StatusColour("Success"), TStatusColour::Green);
    EXPECT_EQ(StatusColour("Running"), TStatusColour::Olive);
}

TEST(ProgressBatchOutputer, MovesOncePerItemThatDidNotFail) {
    TRecordingDisplay display;
    TProgressBatchOutputer out;
    out.BindControls(&display, "tables");
    out.Reset();
    out.SetItemCount(3);
    const char* results[] = {"Success", "Failed", "Partly"};
    for (int i = 0; i < 3; ++i) {
        out.SelectItem("T" + std::to_string(i));
        out.SetStatus(results[i]);
        out.SetDestination("D" + std::to_string(i));
    }
    // Success and Partly moved the bar; Failed did not.
    EXPECT_EQ(display.Position, 2);
    out.SetTotalRecords(77);
    // The item word given to BindControls names the counts on the status line.
    EXPECT_NE(display.Status.find("2 tables / 3 tables"), std::string::npos);
    EXPECT_NE(display.Status.find("    Total Records: 77"), std::string::npos);
}

}  // namespace
}  // namespace kalverin::test
