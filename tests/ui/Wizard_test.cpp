// The conversion wizard end to end: each kind built page by page through
// its widgets against the test server's demo database and a real DBF
// folder, run, its tables read back with dbfread, saved, reopened on its
// summary page, and the saved file run again by the `kalverin` executable.
// Also the refusals that keep a page open, and stopping and closing a run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "UiSides.h"
#include "WizardTestSupport.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/catalogue/DBDictionary.h"
#include "db/UniQuery.h"
#include "session/BatchFileCreator.h"
#include "session/ConvertSession.h"
#include "ui/BatchFileDlg.h"
#include "ui/CreateTableDlg.h"
#include "ui/wizard/ConvertWizardForm.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/RunPage.h"
#include "ui/wizard/ViewDataForm.h"
#include "ui/wizard/WizardPages.h"

namespace kalverin::test {
namespace {

namespace fs = std::filesystem;

// Builds the path of a test fixture under the source tree, for example Fixture("wizard.sql") gives
// SourceDir() + "/tests/ui/fixtures/wizard.sql"; it does not check that the file exists.
std::string Fixture(const std::string& name) { return SourceDir() + "/tests/ui/fixtures/" + name; }

// Puts the text straight into the named line edit with setText rather than keystrokes, so Qt emits
// textChanged but not textEdited; the page sees the new value when it next reads the field.
void Type(QWidget& page, const char* name, const std::string& text) {
    Find<QLineEdit>(page, name).setText(QString::fromStdString(text));
}

// Sets the check box in column 0 of every row of a table list: rows whose column-1 text equals one
// of the names exactly (case-sensitive std::find) are checked, all others unchecked, so an earlier
// selection is replaced, not added to. Every row is expected to hold items in columns 0 and 1.
void CheckRows(QTableWidget& grid, const std::vector<std::string>& names) {
    for (int i = 0; i < grid.rowCount(); ++i) {
        const std::string name = grid.item(i, 1)->text().toStdString();
        const bool on = std::find(names.begin(), names.end(), name) != names.end();
        grid.item(i, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// Fixture for every wizard test. One TUiSides (source server plus DBF folder) is shared by the
// whole suite. Each test gets a fresh fixture object, and with it fresh message, save-dialog and
// temporary-folder state.
class WizardTest : public ::testing::Test {
protected:
    // Runs once before the first test: starts the sides with the demo database and this suite's
    // own script, then logs both sides on. Every test below relies on the schemas these scripts
    // create (dbo, sales, bulk, paint, pairs and so on).
    static void SetUpTestSuite() {
        sides = new TUiSides({"demo.sql", Fixture("wizard.sql")});
        sides->LogonDirectly();
    }
    // Runs once after the last test; the pointer is reset so nothing later reaches a deleted
    // object.
    static void TearDownTestSuite() {
        delete sides;
        sides = nullptr;
    }
    // Order matters here: the folder is emptied first, then the destination logon is dropped and
    // opened again, so no connection or cached table list from an earlier test outlives the
    // removed files. Only then is the save dialog replaced by the recording stub.
    void SetUp() override {
        // Every test starts from an empty DBF folder.
        for (const auto& entry : fs::directory_iterator(sides->folder.Path())) fs::remove_all(entry.path());
        // Disconnecting before logging on again closes whatever a previous test left open on the
        // destination side.
        sides->dest.GetDBLogon()->Disconnect();
        sides->LogonDirectly();
        // Replaces the save-session dialog with a stub. Each call records "caption / filter" and
        // takes the next file name from saveAnswers, first in, first out. With no answer left it
        // returns Cancel, so each SaveSession a test makes needs its own queued answer.
        SetSaveSessionDialog(
            [this](QWidget*, const std::string& caption, const std::string& filter, std::string& file) {
                saveCaptions.push_back(caption + " / " + filter);
                // An empty queue behaves like the user cancelling, so the SaveSession that opened
                // the dialog reports failure.
                if (saveAnswers.empty()) return TSaveChoice::Cancel;
                file = saveAnswers.front();
                saveAnswers.erase(saveAnswers.begin());
                // saveChoice is the same for every call in a test; it starts as Save because each
                // test builds a new fixture.
                return saveChoice;
            });
    }
    // Restores the real dialog so the stub, which captures this fixture, is not called after the
    // fixture is destroyed.
    void TearDown() override { SetSaveSessionDialog(nullptr); }

    // Creates a wizard of the given kind on the shared sides, starts it and shows it. Showing
    // matters: several tests check isVisible, which is false for any widget whose window has not
    // been shown.
    std::unique_ptr<TConvertWizardForm> NewWizard(const std::string& type) {
        auto form = std::make_unique<TConvertWizardForm>(sides->source, sides->dest, type);
        form->Start();
        form->show();
        return form;
    }
    // The widget of whatever page is current. It changes after every successful Next, so a
    // reference taken earlier keeps pointing at the page it was taken from.
    QWidget& Page(TConvertWizardForm& form) { return *form.PageWidget(form.CurrentKind()); }
    // Clicks Next by its object name. A page that refuses shows a message and stays current, which
    // is why callers follow this with a check of CurrentKind or the window title.
    void Next(TConvertWizardForm& form) { form.ButtonNamed("btnNext")->click(); }
    // Polls until the run page reports it is no longer running, for at most 120000 ms (two
    // minutes). Callers assert on the result, so a run that never ends fails the test instead of
    // hanging it.
    static bool WaitForRun(TConvertWizardForm& form) {
        return WaitFor([&] { return !form.RunPage()->Running(); }, 120000);
    }
    // Executes SQL on the destination connection, whose tables are the DBF files in the shared
    // folder; a "create table" here is how most tests prepare a target.
    void DestSql(const std::string& sql) { sides->dest.GetConnection()->ExecSQL(sql); }

    // The rows of a DBF table as dbfread reads them, "|"-joined and sorted
    // (a source without an order may deliver its rows in any order).
    std::vector<std::string> DbfRows(const std::string& folder, const std::string& table) const {
        // Looks for the table's file among the folder's entries with SameText rather than building
        // the path, so the check does not depend on the exact spelling the file was written with.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (SameText(name, table + ".dbf")) {
                // The file is read by an external reader, dbfread through a Python script, so the
                // rows are checked by a program other than the one that wrote them.
                const auto r =
                    RunCommand("/usr/bin/python3 " + ShellQuote(SourceDir() + "/tests/dbf/peers/read_dbfread.py") +
                               " " + ShellQuote(entry.path().string()));
                // EXPECT rather than ASSERT: ASSERT_* can only be used in functions returning
                // void, and this one returns the rows.
                EXPECT_EQ(r.status, 0) << r.output;
                // One output line per record; sorting makes the comparison independent of the
                // order the rows were written in.
                auto rows = SplitLines(r.output);
                std::sort(rows.begin(), rows.end());
                return rows;
            }
        }
        // No such file: the test is marked failed and an empty list comes back, so a following
        // comparison also shows which rows were expected.
        ADD_FAILURE() << "no table " << table << " in " << folder;
        return {};
    }
    // The rows of a source query, "|"-joined and sorted.
    std::vector<std::string> SourceRows(const std::string& sql) const {
        // Reads the same data from the source for comparison with DbfRows. Fields are joined with
        // "|", a NULL gives an empty field and other values are trimmed on the right. For example,
        // a row (1, "Ann  ", NULL) becomes "1|Ann|".
        TUniQuery query(sides->source.GetConnection());
        query.SQL = sql;
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string line;
            for (size_t i = 0; i < query.FieldCount(); ++i) {
                // The separator goes before every field but the first, so a row of n fields holds
                // n-1 bars even when its last fields are NULL.
                if (i) line += '|';
                // Right-trimming removes the padding of fixed-width character columns, so a source
                // value padded with blanks compares equal to the same value read back from the DBF
                // table.
                if (!query.Field(i).IsNull()) line += TrimRight(query.Field(i).AsString());
            }
            rows.push_back(line);
        }
        // Sorted like DbfRows, so a query's ORDER BY does not affect the comparison.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Runs the built kalverin executable on a saved session against the test server and a given
    // DBF folder in dBASE IV format. The password is put in the environment of this one command,
    // and standard input comes from /dev/null, so nothing can wait on a prompt. It expects exit
    // status 0 and returns the output.
    std::string RunSavedFile(const std::string& file, const std::string& folder) const {
        const auto r = RunCommand("KALVERIN_MSSQL_PASSWORD=" + ShellQuote(sides->server.Password()) + " " +
                                  ShellQuote(BuildDir() + "/src/kalverin") + " session=" + ShellQuote(file) +
                                  test::TestServerLogonArgs(sides->server) + " dbf_database=" + ShellQuote(folder) +
                                  " dbf_format=dfdBaseIV </dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Creates a table in a folder other than the shared one with the dbf-shell tool, since DestSql
    // only reaches the shared folder. ASSERT_EQ here ends only this helper; the calling test goes
    // on after a failure.
    void CreateTableIn(const std::string& folder, const std::string& statement) const {
        const auto r = RunCommand(ShellQuote(BuildDir() + "/tools/dbf-shell/kalverin-dbf") + " --format dfdBaseIV " +
                                  ShellQuote(folder) + " " + ShellQuote(statement));
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // Created in SetUpTestSuite and shared by all tests of the suite; it is null outside the
    // suite's run.
    static inline TUiSides* sides = nullptr;
    // Records the messages the wizard shows during this test; tests read the last one to learn why
    // a page refused, and set its answer for the questions the wizard asks.
    MessageRecorder messages;
    // File names the stubbed save dialog hands out, one per call, in order.
    std::vector<std::string> saveAnswers;
    // What the stubbed dialog answers when it has a file name to give: plain Save, or save and go
    // on to the batch-file dialog.
    TSaveChoice saveChoice = TSaveChoice::Save;
    // One "caption / filter" entry per opening of the stubbed save dialog, in call order.
    std::vector<std::string> saveCaptions;
    // Temporary folder of this test for logs, session files and a second DBF folder.
    TempDir work;
};

// Table-to-table from start to end: map, run with full verification, compare, save twice, reopen
// on the summary, then run the saved file from the command line.
TEST_F(WizardTest, TableToTableRunsSavesReopensOnItsSummaryAndRunsFromTheCommandLine) {
    // The field names differ from the source's in case (customerid, NAME, City), which is what the
    // by-name mapping checked below relies on.
    DestSql("create table CUSTOMERS (customerid Numeric(10), NAME Char(80), City Char(40))");
    auto form = NewWizard("TableToTable");
    // The first page's title names the step; later checks of the title show which page is current.
    EXPECT_EQ(form->windowTitle().toStdString(), "Source");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "dbo");
    Choose(page, "cbbSourceTable", "Customers");
    // The sample grid shows the five rows of dbo.Customers, the same five the run later reports as
    // "5 records".
    EXPECT_EQ(Find<QTableWidget>(page, "grdData").rowCount(), 5);
    Next(*form);
    // If the page refused, the recorded message is printed with the failure.
    ASSERT_EQ(form->windowTitle().toStdString(), "Target") << messages.Last();

    // The table named like the source is chosen; columns map by name whatever their case.
    auto* dest = form->PageWidget(TWizardPage::Dest);
    EXPECT_EQ(Find<QComboBox>(*dest, "cbbDestTable").currentText().toStdString(), "CUSTOMERS");
    TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    // One map row per source column, eight of them; the fourth source column has no field of its
    // name in CUSTOMERS, so its row is not included.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].DestField, "customerid");
    EXPECT_EQ(rows[1].DestField, "NAME");
    EXPECT_EQ(rows[2].DestField, "City");
    EXPECT_FALSE(rows[3].Include);
    // The default load type needs no key, so the update-key box is hidden.
    EXPECT_FALSE(Find<QComboBox>(*dest, "cbbUpdateKey").isVisible());
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Summary") << messages.Last();

    auto* summary = form->PageWidget(TWizardPage::Summary);
    // The summary text names the source as schema.table.
    EXPECT_NE(Find<QPlainTextEdit>(*summary, "memSummary").toPlainText().toStdString().find("Table: dbo.Customers"),
              std::string::npos);
    EXPECT_EQ(Find<QTableWidget>(*summary, "grdPreview").rowCount(), 5);
    // Log file in the test's own folder; its content is checked after the run and its path again
    // after reopening.
    const std::string log = work.File("customers.log");
    Type(*summary, "edtLogFile", log);
    // The run also proves the copy: every value read again from both sides.
    Find<QComboBox>(*summary, "cbbVerify").setCurrentText("Full");
    Next(*form);
    EXPECT_EQ(form->windowTitle().toStdString(), "Convert");
    // Next on the summary page starts the run; the title is already "Convert" before it ends.
    ASSERT_TRUE(WaitForRun(*form));
    const std::string memo = form->RunPage()->Memo()->toPlainText().toStdString();
    EXPECT_NE(memo.find("Converting..."), std::string::npos) << memo;
    EXPECT_NE(memo.find("Verify Full: the destination holds the source's rows"), std::string::npos) << memo;
    EXPECT_NE(memo.find("5 records"), std::string::npos) << memo;
    // When the run has ended, Close is enabled and Stop disabled again.
    EXPECT_TRUE(form->ButtonNamed("btnClose")->isEnabled());
    EXPECT_FALSE(form->ButtonNamed("btnStop")->isEnabled());
    // The ORDER BY does not matter for the comparison, since both lists are sorted.
    const auto expected = SourceRows("select CustomerID, Name, City from dbo.Customers order by CustomerID");
    EXPECT_EQ(DbfRows(sides->folder.Path(), "CUSTOMERS"), expected);
    EXPECT_NE(ReadFile(log).find("5 records"), std::string::npos);
    // The conversion is over: another program opens and writes the table while
    // the wizard stays open and the desktop logged on.
    const auto shell =
        RunCommand(ShellQuote(BuildDir() + "/tools/dbf-shell/kalverin-dbf") + " " + ShellQuote(sides->folder.Path()) +
                   " " + ShellQuote("update CUSTOMERS set City = City"));
    EXPECT_EQ(shell.status, 0) << shell.output;

    // "Save Session": a bare name goes to the documents folder with blanks as
    // "_"; a new file leaves no ".bak" beside it, and the wizard says it saved.
    saveAnswers = {"my customers"};
    ASSERT_TRUE(form->SaveSession()) << messages.Last();
    // The bare name becomes "my_customers.uld" in the documents folder: the blank turns into "_"
    // and the extension for a table session is added. The path is built by plain concatenation, so
    // the folder string ends with a separator.
    const std::string saved = UserDocumentsFolder() + "my_customers.uld";
    ASSERT_TRUE(FileExists(saved));
    // The first save writes a new file, so there is nothing to keep as a backup.
    EXPECT_FALSE(FileExists(saved + ".bak"));
    EXPECT_TRUE(form->StatusText().contains("Session saved")) << form->StatusText().toStdString();
    EXPECT_TRUE(form->StatusText().contains(QString::fromStdString(saved)));
    // Saved again, the first file is kept as the ".bak".
    saveAnswers = {saved};
    ASSERT_TRUE(form->SaveSession()) << messages.Last();
    // The backup holds the earlier file's content, which is more than one byte long.
    EXPECT_GT(ReadFile(saved + ".bak").size(), 1u);
    // The caption starts with "Save Session (From : DB: " and the filter is for a table session;
    // only the first dialog's entry is checked.
    EXPECT_NE(saveCaptions.at(0).find("Save Session (From : DB: "), std::string::npos) << saveCaptions[0];
    EXPECT_NE(saveCaptions.at(0).find("Import From Table Session(*.uld)|*.uld"), std::string::npos);
    // Saving records the file name in the application's registry.ini under the user's data folder.
    EXPECT_NE(ReadFile(AppDataRoot() + "Kalverin/registry.ini").find("my_customers.uld"), std::string::npos);
    // The first wizard is destroyed before the second one opens the file, so the two never hold
    // the sides together.
    form.reset();

    // Reopened, the session opens on its summary page and every page shows what was saved.
    TConvertWizardForm reopened(sides->source, sides->dest, "TableToTable");
    // Opening a saved file, instead of calling Start, restores every page and makes the summary
    // current.
    ASSERT_TRUE(reopened.OpenSessionFile(saved)) << messages.Last();
    reopened.show();
    EXPECT_EQ(reopened.CurrentKind(), TWizardPage::Summary);
    EXPECT_EQ(Find<QLineEdit>(*reopened.PageWidget(TWizardPage::Summary), "edtLogFile").text().toStdString(), log);
    EXPECT_EQ(Find<QComboBox>(*reopened.PageWidget(TWizardPage::Summary), "cbbVerify").currentText().toStdString(),
              "Full");
    EXPECT_NE(ReadFile(saved).find("Verify=Full"), std::string::npos);
    // Back goes to the destination page and then to the source page, each showing what was
    // restored from the file.
    reopened.ButtonNamed("btnBack")->click();
    EXPECT_EQ(reopened.CurrentKind(), TWizardPage::Dest);
    auto* again = reopened.PageWidget(TWizardPage::Dest);
    EXPECT_EQ(Find<QComboBox>(*again, "cbbDestTable").currentText().toStdString(), "CUSTOMERS");
    // The whole field map compares equal to the one read before the run, including which rows are
    // included.
    EXPECT_EQ(Find<TFieldMapGrid>(*again, "grdFields").Rows(), rows);
    reopened.ButtonNamed("btnBack")->click();
    EXPECT_EQ(Find<QComboBox>(*reopened.PageWidget(TWizardPage::Source), "cbbSourceTable").currentText().toStdString(),
              "Customers");

    // The command line converts the saved file into another folder the same way.
    const std::string other = work.File("other");
    fs::create_directories(other);
    CreateTableIn(other, "create table CUSTOMERS (customerid Numeric(10), NAME Char(80), City Char(40))");
    RunSavedFile(saved, other);
    // The same sorted source rows as the wizard's run, so the command line and the wizard convert
    // alike.
    EXPECT_EQ(DbfRows(other, "CUSTOMERS"), expected);
}

// The type a row of the create-table dialog's columns grid shows.
std::string ColumnType(TCreateTableDlg& dialog, int row) {
    auto* combo = qobject_cast<QComboBox*>(dialog.ColumnsGrid()->cellWidget(row, TCreateTableDlg::colType));
    return combo ? combo->currentText().toStdString() : std::string();
}

// "New Table" on the destination page opens the create-table dialog through the RunCreateTable
// hook, so the test can inspect and drive the dialog without a modal loop.
TEST_F(WizardTest, NewTableOpensTheCreateTableDialogFilledFromTheSourceAndChoosesTheTableItMade) {
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "Customers");
    Next(*form);
    auto* dest = dynamic_cast<TSetTablePage*>(form->PageWidget(TWizardPage::Dest));
    ASSERT_NE(dest, nullptr);
    auto& tables = Find<QComboBox>(*dest, "cbbDestTable");
    // The shared folder is empty, so there is nothing to choose yet.
    EXPECT_EQ(tables.currentText().toStdString(), "");

    // The dialog proposes the source table's structure under its name; cancelled, nothing changes.
    std::vector<std::string> names;
    // The hook takes the place of showing the dialog; its result tells the page whether a table
    // was made. This one checks the proposal and returns false, as a cancel would.
    dest->RunCreateTable = [&](TCreateTableDlg& dialog) {
        EXPECT_EQ(dialog.TableNameEdit()->text().toStdString(), "Customers");
        for (int row = 0; row < dialog.ColumnsGrid()->rowCount(); ++row) {
            names.push_back(dialog.ColumnsGrid()->item(row, TCreateTableDlg::colName)->text().toStdString());
        }
        // The first proposed column, CustomerID, is marked as the primary key.
        EXPECT_EQ(dialog.ColumnsGrid()->item(0, TCreateTableDlg::colPrimaryKey)->checkState(), Qt::Checked);
        return false;
    };
    Find<QPushButton>(*dest, "btnNewTable").click();
    // The eight columns of dbo.Customers, in the source's order.
    EXPECT_EQ(names, (std::vector<std::string>{"CustomerID", "Name", "City", "Country", "Email", "CreditLimit",
                                               "Joined", "Notes"}));
    EXPECT_EQ(tables.currentText().toStdString(), "");
    // After the cancel the table list is still empty and nothing is chosen.
    EXPECT_EQ(tables.count(), 0);

    // Renamed and without its last column, the table is made, listed and chosen; the columns map onto it.
    dest->RunCreateTable = [&](TCreateTableDlg& dialog) {
        dialog.TableNameEdit()->setText("CustNew");
        dialog.ColumnsGrid()->setCurrentCell(7, 0);
        dialog.DeleteColumnRow();
        return dialog.ConfirmAndCreate();
    };
    Find<QPushButton>(*dest, "btnNewTable").click();
    ASSERT_FALSE(messages.messages.empty());
    EXPECT_EQ(messages.messages.back().Title, "Sql Message");
    // rfind with position 0 is true only when the message starts with "Table created.".
    EXPECT_EQ(messages.Last().rfind("Table created.", 0), 0u) << messages.Last();
    // The new table is listed and chosen, whatever case its name is given in the list.
    EXPECT_TRUE(SameText(tables.currentText().toStdString(), "CustNew")) << tables.currentText().toStdString();
    EXPECT_GE(tables.findText("CustNew", Qt::MatchFixedString), 0);
    const TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(SameText(rows[0].DestField, "CustomerID"));
    EXPECT_TRUE(SameText(rows[2].DestField, "City"));
    // Notes has no field in the new table, so its map row is not included.
    EXPECT_FALSE(rows[7].Include);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("new.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    // The five rows of dbo.Customers land in the table made from the dialog.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "CustNew").size(), 5u);

    // A query's columns are proposed as the table "Data" with the DBF types of their field types.
    auto query = NewWizard("QueryToTable");
    auto* editor = Page(*query).findChild<QWidget*>("edtSql");
    // The SQL editor's class is not included here, so its setText is called by name through Qt's
    // meta-object system.
    QMetaObject::invokeMethod(editor, "setText", Q_ARG(QString, "select OrderID, Status from sales.Orders"));
    // Get Fields runs the query so the page knows its fields before Next.
    Find<QPushButton>(Page(*query), "btnGetFields").click();
    Next(*query);
    auto* queryDest = dynamic_cast<TSetTablePage*>(query->PageWidget(TWizardPage::Dest));
    std::vector<std::string> proposed;
    queryDest->RunCreateTable = [&](TCreateTableDlg& dialog) {
        proposed.push_back(dialog.TableNameEdit()->text().toStdString());
        for (int row = 0; row < dialog.ColumnsGrid()->rowCount(); ++row) {
            proposed.push_back(dialog.ColumnsGrid()->item(row, TCreateTableDlg::colName)->text().toStdString() + " " +
                               ColumnType(dialog, row));
        }
        return false;
    };
    Find<QPushButton>(*queryDest, "btnNewTable").click();
    // A numeric field becomes Numeric(11,0) and a text field Char(254).
    EXPECT_EQ(proposed, (std::vector<std::string>{"Data", "OrderID Numeric(11,0)", "Status Char(254)"}));
}

// The second button of the save dialog saves the session and then opens the batch-file dialog for
// it; the script it writes must run the session on its own.
TEST_F(WizardTest, SaveAndMakeBatchFileWritesAScriptThatRunsTheSavedSession) {
    DestSql("create table CUSTOMERS (customerid Numeric(10), NAME Char(80), City Char(40))");
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "Customers");
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    // The batch-file creator is built from the logon options of both sides and pointed at the
    // built executable, so the script it writes calls that program.
    TLogonBatchFileCreator creator(sides->source.GetDBLogon()->GetLogonOption(),
                                   sides->dest.GetDBLogon()->GetLogonOption());
    creator.ProgramPath = BuildDir() + "/src/kalverin";
    // The form keeps a pointer to the creator, which lives on this test's stack; the form is
    // destroyed further down, while the creator still exists.
    form->SetBatchFileCreator(&creator);

    // The second button of the save dialog saves, then opens "Create Batch File" for the saved file.
    const std::string session = work.File("night run.uld");
    const std::string script = work.File("night run.sh");
    saveAnswers = {session};
    saveChoice = TSaveChoice::SaveAndMakeBatchFile;
    bool shown = false;
    // A zero-length timer fires inside the event loop of the modal dialog that SaveSession opens,
    // so the dialog can be read while it is shown. An ASSERT in this lambda only leaves the
    // lambda; the shown flag then stays false and the check after SaveSession reports it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TBatchFileDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_EQ(dialog->SessionFile()->text().toStdString(), session);
        EXPECT_EQ(dialog->BatchFile()->text().toStdString(), script);
        // CreateFiles writes the script; the false argument is passed as the test requires.
        EXPECT_TRUE(dialog->CreateFiles(false)) << messages.Last();
    });
    ASSERT_TRUE(form->SaveSession()) << messages.Last();
    EXPECT_TRUE(shown);
    // The wizard is destroyed before the script runs, so only the script's program uses the
    // session.
    form.reset();

    // The script alone logs on from the session file and converts the table
    // (the wizard's side lets go of the DBF folder first).
    sides->dest.GetDBLogon()->Disconnect();
    // Standard input from /dev/null keeps the script from waiting on a prompt.
    const auto r = RunCommand(ShellQuote(script) + " </dev/null");
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(script);
    // No ORDER BY needed: both lists are sorted before comparing.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "CUSTOMERS"),
              SourceRows("select CustomerID, Name, City from dbo.Customers"));
    // The log is named after the session, "night run.log", in the session's folder.
    EXPECT_NE(ReadFile(work.File("night run.log")).find("5 records"), std::string::npos);
}

// The checks each page makes on Next: each refusal shows a message and leaves the same page
// current.
TEST_F(WizardTest, PagesRefuseWhatCannotRunAndStayOpen) {
    DestSql("create table ORDERS (OrderID Numeric(10), Total Numeric(12, 2), Status Char(10))");
    auto form = NewWizard("TableToTable");
    QWidget& page = Page(*form);
    // Next with neither schema nor table chosen.
    Next(*form);
    EXPECT_EQ(messages.Last(), "choice or input table name");
    EXPECT_EQ(form->CurrentKind(), TWizardPage::Source);
    Choose(page, "cbbSourceSchema", "sales");
    Choose(page, "cbbSourceTable", "Orders");
    Next(*form);
    auto* dest = form->PageWidget(TWizardPage::Dest);
    auto& grid = Find<TFieldMapGrid>(*dest, "grdFields");

    // Update needs a key; choosing Append hides the key controls again.
    Choose(*dest, "cbbLoadType", "Update");
    EXPECT_TRUE(Find<QComboBox>(*dest, "cbbUpdateKey").isVisible());
    // An empty key is refused with "select update key".
    Find<QComboBox>(*dest, "cbbUpdateKey").setEditText("");
    Next(*form);
    EXPECT_EQ(messages.Last(), "select update key");
    EXPECT_EQ(form->CurrentKind(), TWizardPage::Dest);
    Find<QComboBox>(*dest, "cbbUpdateKey").setEditText("OrderID");
    // Unchecking map row 0 leaves the key field OrderID unwritten, which is refused by name.
    grid.item(0, 0)->setCheckState(Qt::Unchecked);
    Next(*form);
    EXPECT_EQ(messages.Last(), "Please check Update Key: OrderID");
    Choose(*dest, "cbbLoadType", "Append");
    EXPECT_FALSE(Find<QComboBox>(*dest, "cbbUpdateKey").isVisible());

    // Two columns onto one field: the later row is named first.
    grid.ChooseField(5, "Total");
    Next(*form);
    EXPECT_EQ(messages.Last(), "field #6 should not same as field #5 please change it.");
    EXPECT_EQ(form->CurrentKind(), TWizardPage::Dest);

    // The other wizard kinds refuse their empty first pages with their own messages.
    auto query = NewWizard("QueryToTable");
    Next(*query);
    EXPECT_EQ(messages.Last(), "Please input query.");
    auto set = NewWizard("TableSetToTableSet");
    // Select None unchecks every table, so the table-set page has nothing to convert and stays
    // current.
    Find<QPushButton>(Page(*set), "btnSelectNone").click();
    Next(*set);
    EXPECT_EQ(messages.Last(), "Please select items.");
    EXPECT_EQ(set->CurrentKind(), TWizardPage::SourceSet);
}

// A key of two fields is picked in the list of key fields; the run's counts
// on the run page are those of the log; the saved session keeps the key.
TEST_F(WizardTest, UpsertByAKeyOfTwoFieldsPickedOnTheDestinationPage) {
    // Two rows are already in ORDLINES. The source has (1000, 1), so the upsert updates it
    // (quantity 1 becomes 10); (1001, 2) is not in the source and is left as it is. With five new
    // rows the table ends with seven.
    DestSql(
        "create table ORDLINES (ORDERID Numeric(10), LINENO Numeric(5), PRODUCTID Numeric(10), "
        "QUANTITY Numeric(10), UNITPRICE Numeric(10, 2), DISCOUNT Numeric(5, 3))");
    DestSql("insert into ORDLINES values (1000, 1, 1, 1, 34.90, 0.05)");
    DestSql("insert into ORDLINES values (1001, 2, 9, 9, 9, null)");
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "sales");
    Choose(Page(*form), "cbbSourceTable", "OrderLines");
    Next(*form);
    auto* dest = form->PageWidget(TWizardPage::Dest);
    Choose(*dest, "cbbDestTable", "ORDLINES");
    Choose(*dest, "cbbLoadType", "Upsert");
    auto& keys = Find<QListWidget>(*dest, "lstUpdateKeyFields");
    auto& key = Find<QComboBox>(*dest, "cbbUpdateKey");
    EXPECT_TRUE(keys.isVisible());
    // One list entry per field of ORDLINES, six in all.
    ASSERT_EQ(keys.count(), 6);
    // The key text is emptied so the list starts with nothing checked; checking two entries then
    // builds the key "ORDERID+LINENO", fields joined with "+".
    key.setEditText("");
    keys.findItems("ORDERID", Qt::MatchFixedString).at(0)->setCheckState(Qt::Checked);
    keys.findItems("LINENO", Qt::MatchFixedString).at(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(key.currentText().toStdString(), "ORDERID+LINENO");

    // Every field of the key must be written.
    auto& grid = Find<TFieldMapGrid>(*dest, "grdFields");
    // Map row 1 writes LINENO; unchecking it leaves a key field unwritten, which Next refuses by
    // naming the field.
    grid.item(1, 0)->setCheckState(Qt::Unchecked);
    Next(*form);
    EXPECT_EQ(messages.Last(), "Please check Update Key: LINENO");
    grid.item(1, 0)->setCheckState(Qt::Checked);
    // A key typed in the list's box checks its fields.
    key.setEditText("ORDERID");
    EXPECT_EQ(keys.findItems("LINENO", Qt::MatchFixedString).at(0)->checkState(), Qt::Unchecked);
    key.setEditText("ORDERID+LINENO");
    EXPECT_EQ(keys.findItems("LINENO", Qt::MatchFixedString).at(0)->checkState(), Qt::Checked);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    const std::string log = work.File("lines.log");
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", log);
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    // Six source rows: five inserted and one updated, matching the seven rows expected below.
    const std::string counts = "Rows read: 6; written: 6 (inserted 5, updated 1, unchanged 0); failed: 0";
    const std::string memo = form->RunPage()->Memo()->toPlainText().toStdString();
    EXPECT_NE(memo.find(counts), std::string::npos) << memo;
    EXPECT_NE(ReadFile(log).find(counts), std::string::npos) << ReadFile(log);
    // dbfread prints numbers without trailing zeros (34.90 as "34.9") and a NULL as an empty
    // field, as in "1001|2|9|9|9|".
    EXPECT_EQ(
        DbfRows(sides->folder.Path(), "ORDLINES"),
        (std::vector<std::string>{"1000|1|1|10|34.9|0.05", "1000|2|3|40|2.49|", "1000|3|2|2|49|0", "1001|1|2|2|49|",
                                  "1001|2|9|9|9|", "1002|1|3|10|2.49|", "1003|1|4|100|12.75|0"}));

    saveAnswers = {work.File("lines.uld")};
    ASSERT_TRUE(form->SaveSession()) << messages.Last();
    // The saved session keeps the two-field key as typed.
    EXPECT_NE(ReadFile(work.File("lines.uld")).find("UpdateKey=ORDERID+LINENO"), std::string::npos);
}

// A table another program deleted is no longer offered, and the query
// wizard, whose destination would be named like it, leaves its first page.
TEST_F(WizardTest, ATableDeletedOutsideIsNoLongerOffered) {
    // The table is made through the destination connection and listed, then its files are deleted
    // behind its back.
    DestSql("create table Data (id Numeric(5,0))");
    const auto listed = sides->dest.GetDBDictionary()->GetTableNames("");
    ASSERT_NE(std::find(listed.begin(), listed.end(), "Data"), listed.end());
    for (const auto& entry : fs::directory_iterator(sides->folder.Path()))
        if (SameText(entry.path().stem().string(), "Data")) fs::remove(entry.path());
    auto form = NewWizard("QueryToTable");
    auto* editor = Page(*form).findChild<QWidget*>("edtSql");
    editor->setFocus();
    // Typed and clicked like a user, so the SQL editor and the Next button get real key and mouse
    // events.
    QTest::keyClicks(editor, "select OrderID from sales.Orders");
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    // Each message the wizard shows is reported as a failure, so a refusal of the deleted table
    // shows up with its own text.
    for (const auto& message : messages.messages) ADD_FAILURE() << message.Text;
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Dest);
    // The deleted table is not among the destination page's choices.
    EXPECT_EQ(Find<QComboBox>(Page(*form), "cbbDestTable").findText("Data"), -1);
}

// Long lines on the run page and beside the buttons (a long query's
// progress, a session saved under a long name) are cut, not made room for:
// the wizard keeps its width and its step list.
TEST_F(WizardTest, TheConvertPageKeepsItsWidthWhateverItsLinesSay) {
    // A long query and a long session name must not widen the window.
    DestSql("create table SHIPPED (ORDERID Numeric(10), STATUS Char(10), CUSTOMER Numeric(10))");
    auto form = NewWizard("QueryToTable");
    // Lets the shown window lay itself out before its widths are measured.
    QApplication::processEvents();
    const int width = form->width();
    const int stepsWidth = form->findChild<QListWidget*>("lstSteps")->width();
    auto* editor = Page(*form).findChild<QWidget*>("edtSql");
    editor->setFocus();
    std::string sql =
        "select OrderID as the_identifier_of_the_order_as_the_source_has_it, Status as "
        "the_status_of_the_order_in_words, CustomerID as the_customer_who_placed_the_order "
        "from sales.Orders where Status = 'shipped'";
    // Twenty more "and OrderID <> ..." clauses make the query, and so the lines the run page shows
    // about it, far longer than the window.
    for (int i = 0; i < 20; ++i) sql += " and OrderID <> " + std::to_string(900000 + i);
    QTest::keyClicks(editor, QString::fromStdString(sql));
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Dest) << messages.Last();
    Choose(Page(*form), "cbbDestTable", "SHIPPED");
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(Page(*form), "edtLogFile", work.File("long.log"));
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_TRUE(WaitForRun(*form));
    // A session file whose name is 150 letters long, so the status line saying where it went is
    // long too.
    saveAnswers = {work.File(std::string(150, 'q'))};
    QTest::mouseClick(form->ButtonNamed("btnSaveSession"), Qt::LeftButton);
    // The status line starts with "Session saved to", so the save went through before the widths
    // are checked.
    ASSERT_EQ(form->StatusText().left(16), "Session saved to");
    // Lets any relayout caused by the long texts happen before measuring.
    QApplication::processEvents();
    EXPECT_EQ(form->width(), width);
    // The widest size the window asks for stays within 1280 pixels.
    EXPECT_LE(form->minimumSizeHint().width(), 1280);
    EXPECT_EQ(form->findChild<QListWidget*>("lstSteps")->width(), stepsWidth);
    for (const char* button : {"btnBack", "btnSaveSession", "btnView", "btnClose"}) {
        QPushButton* shown = form->ButtonNamed(button);
        // The right edge of each button, mapped into the form's coordinates, stays inside the
        // form, so no button is pushed out of sight.
        EXPECT_LE(shown->mapTo(form.get(), QPoint(shown->width(), 0)).x(), form->width()) << button;
    }
}

// A sample grid without rows or columns keeps its shape with blank titles.
TEST_F(WizardTest, AnEmptySampleGridHasNoNumberedTitles) {
    // A query that yields no rows still gives the sample grid its columns, with blank titles where
    // numbers would otherwise show.
    auto form = NewWizard("QueryToTable");
    auto* editor = Page(*form).findChild<QWidget*>("edtSql");
    // "where 1 = 0" makes the query return its field but no rows.
    QMetaObject::invokeMethod(editor, "setText", Q_ARG(QString, "select OrderID from sales.Orders where 1 = 0"));
    QTest::mouseClick(&Find<QPushButton>(Page(*form), "btnGetFields"), Qt::LeftButton);
    auto& grid = Find<QTableWidget>(Page(*form), "grdData");
    // Two columns: column 0, which has no field, and OrderID.
    ASSERT_EQ(grid.columnCount(), 2);
    for (int c = 0; c < grid.columnCount(); ++c) {
        const QTableWidgetItem* title = grid.horizontalHeaderItem(c);
        // A missing header item is shown as "(numbered)", because without an item the table would
        // show a number; column 0 must have a blank title and column 1 the field name.
        EXPECT_EQ(title ? title->text() : QString("(numbered)"), c == 1 ? "OrderID" : "") << c;
    }
    // Showing no data at all keeps the two columns and blanks every title.
    ShowSampleGrid(grid, {});
    for (int c = 0; c < grid.columnCount(); ++c) {
        const QTableWidgetItem* title = grid.horizontalHeaderItem(c);
        EXPECT_EQ(title ? title->text() : QString("(numbered)"), "") << c;
    }
}

// A system-versioned table's period columns, hidden from SELECT *, are
// sample columns and rows of the field map like any other, and converted.
TEST_F(WizardTest, ATemporalTablesHiddenPeriodColumnsAreShownMappedAndConverted) {
    // The period columns are given Char(19) fields, enough for a date and time written as
    // "yyyy-mm-dd hh:mm:ss".
    DestSql("create table RATES (id Numeric(10), rate Numeric(9,2), valid_from Char(19), valid_to Char(19))");
    auto form = NewWizard("TableToTable");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "versioned");
    Choose(page, "cbbSourceTable", "Rates");
    auto& grid = Find<QTableWidget>(page, "grdData");
    std::vector<std::string> titles;
    // Column 0 of the sample grid has no field, so titles are read from column 1 on.
    for (int c = 1; c < grid.columnCount(); ++c) titles.push_back(grid.horizontalHeaderItem(c)->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"id", "rate", "valid_from", "valid_to"}));
    EXPECT_EQ(grid.rowCount(), 2);
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Target") << messages.Last();

    auto* dest = form->PageWidget(TWizardPage::Dest);
    EXPECT_EQ(Find<QComboBox>(*dest, "cbbDestTable").currentText().toStdString(), "RATES");
    const TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    ASSERT_EQ(rows.size(), 4u);
    // Map rows 2 and 3 are the period columns; each is included and mapped onto the field of its
    // own name.
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_TRUE(rows[i].Include) << i;
        EXPECT_EQ(rows[i].SourceColumn, i == 2 ? "valid_from" : "valid_to");
        EXPECT_EQ(rows[i].DestField, rows[i].SourceColumn);
    }
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Summary") << messages.Last();
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    const std::vector<std::string> converted = DbfRows(sides->folder.Path(), "RATES");
    ASSERT_EQ(converted.size(), 2u) << form->RunPage()->Memo()->toPlainText().toStdString();
    for (const std::string& row : converted) {
        // Each row is an id of 1 or 2, a rate of 1.25 or 0.8, a start time in "yyyy-mm-dd
        // hh:mm:ss" form and the end time 9999-12-31 23:59:59.
        EXPECT_TRUE(std::regex_match(row, std::regex(R"([12]\|(1\.25|0\.8)\|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\|)"
                                                     R"(9999-12-31 23:59:59)")))
            << row;
    }
}

// CLR-typed columns, here a spatial and a hierarchy value, are shown in the sample grid, mapped
// and written as their text.
TEST_F(WizardTest, ClrColumnsAreShownMappedAndConvertedAsTheirText) {
    // Memo fields take the text forms, whose length is not fixed.
    DestSql("create table PLACES (id Numeric(10), site Memo, node Memo)");
    auto form = NewWizard("TableToTable");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "spatial");
    Choose(page, "cbbSourceTable", "Places");
    auto& grid = Find<QTableWidget>(page, "grdData");
    std::vector<std::string> titles;
    for (int c = 1; c < grid.columnCount(); ++c) titles.push_back(grid.horizontalHeaderItem(c)->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"id", "site", "node"}));
    ASSERT_EQ(grid.rowCount(), 2);
    // Column 0 of the sample grid has no field, so site is column 2 and node column 3.
    EXPECT_EQ(grid.item(0, 2)->text().toStdString(), "POINT (13.4 52.5)");
    EXPECT_EQ(grid.item(0, 3)->text().toStdString(), "/1/");
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Target") << messages.Last();

    auto* dest = form->PageWidget(TWizardPage::Dest);
    EXPECT_EQ(Find<QComboBox>(*dest, "cbbDestTable").currentText().toStdString(), "PLACES");
    const TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.Include) << row.SourceColumn;
        EXPECT_EQ(row.DestField, row.SourceColumn);
    }
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Summary") << messages.Last();
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    // dbfread reads a dBASE IV memo with the 8 zero bytes its length counts for the block's header.
    std::vector<std::string> converted = DbfRows(sides->folder.Path(), "PLACES");
    // The zero bytes dbfread reads with a dBASE IV memo are removed before comparing.
    for (std::string& row : converted) row.erase(std::remove(row.begin(), row.end(), '\0'), row.end());
    // The second place has no site, so its field is empty.
    EXPECT_EQ(converted, (std::vector<std::string>{"1|POINT (13.4 52.5)|/1/", "2||/1/2/"}))
        << form->RunPage()->Memo()->toPlainText().toStdString();
}

// A query source: its result is converted, and the query text is saved exactly as typed.
TEST_F(WizardTest, QueryToTableConvertsTheResultOfTheQuery) {
    DestSql("create table SHIPPED (ORDERID Numeric(10), STATUS Char(10), CUSTOMER Numeric(10))");
    auto form = NewWizard("QueryToTable");
    auto* source = form->PageWidget(TWizardPage::Source);
    auto* editor = source->findChild<QWidget*>("edtSql");
    ASSERT_NE(editor, nullptr);
    // The trailing semicolon stays in the text; the reopened session must give it back unchanged.
    const std::string sql = "select OrderID, Status, CustomerID from sales.Orders where Status = 'shipped';";
    QMetaObject::invokeMethod(editor, "setText", Q_ARG(QString, QString::fromStdString(sql)));
    Find<QPushButton>(*source, "btnGetFields").click();
    // Get Fields fills the sample grid with the query's two shipped orders.
    EXPECT_EQ(Find<QTableWidget>(*source, "grdData").rowCount(), 2);
    Next(*form);
    auto* dest = form->PageWidget(TWizardPage::Dest);
    Choose(*dest, "cbbDestTable", "SHIPPED");
    // CustomerID and CUSTOMER differ in name, so this pairing comes from position.
    EXPECT_EQ(Find<TFieldMapGrid>(*dest, "grdFields").Rows()[2].DestField, "CUSTOMER");  // third by position
    Next(*form);
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("q.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    EXPECT_EQ(DbfRows(sides->folder.Path(), "SHIPPED"),
              SourceRows("select OrderID, Status, CustomerID from sales.Orders where Status = 'shipped'"));
    // A bare name is saved as "shipped.ulq", with the extension of a query session.
    saveAnswers = {work.File("shipped")};
    ASSERT_TRUE(form->SaveSession());
    TConvertWizardForm reopened(sides->source, sides->dest, "QueryToTable");
    ASSERT_TRUE(reopened.OpenSessionFile(work.File("shipped.ulq")));
    // The query text comes back byte for byte, semicolon included.
    EXPECT_EQ(reopened.Wizard().QuerySource()->View.Sql, sql);
}

// Several tables of similar shape load into one table, with the first table's columns deciding the
// map.
TEST_F(WizardTest, SimilarTablesLoadIntoOneTableThroughTheFirstTablesColumns) {
    DestSql("create table ALLROWS (NUM Numeric(10), LABEL Char(20))");
    auto form = NewWizard("TableSetToTable");
    QWidget& page = Page(*form);
    // This kind's first page has its own title.
    EXPECT_EQ(form->windowTitle().toStdString(), "Open Source");
    Choose(page, "cbbSourceSchema", "dbo");
    // Ten and Eleven have the same columns, id and name.
    CheckRows(Find<QTableWidget>(page, "grdTableList"), {"Ten", "Eleven"});
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Dest) << messages.Last();
    auto* dest = form->PageWidget(TWizardPage::Dest);
    Choose(*dest, "cbbDestTable", "ALLROWS");
    const TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    EXPECT_EQ(rows[0].DestField, "NUM");
    EXPECT_EQ(rows[1].DestField, "LABEL");
    Next(*form);
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("n1.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    // One run-page row per source table.
    ASSERT_EQ(items.rowCount(), 2);
    EXPECT_EQ(items.item(0, 1)->text().toStdString(), "Success");
    // Column 2 holds each item's row count; the second item wrote 10 rows.
    EXPECT_EQ(items.item(1, 2)->text().toStdString(), "10");
    // The destination holds the rows of both tables together, so the two expected lists are merged
    // and sorted again.
    auto expected = SourceRows("select id, name from dbo.Eleven");
    for (const auto& row : SourceRows("select id, name from dbo.Ten")) expected.push_back(row);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DbfRows(sides->folder.Path(), "ALLROWS"), expected);

    saveAnswers = {work.File("similar.uls")};
    ASSERT_TRUE(form->SaveSession());
    TConvertWizardForm reopened(sides->source, sides->dest, "TableSetToTable");
    ASSERT_TRUE(reopened.OpenSessionFile(work.File("similar.uls"))) << messages.Last();
    // Reopened, the checked tables come back as "Eleven" then "Ten", and the field map is the one
    // used for the run.
    EXPECT_EQ(reopened.Wizard().SourceSet()->CheckedTables(), (std::vector<std::string>{"Eleven", "Ten"}));
    EXPECT_EQ(reopened.Wizard().Dest()->FieldMap().Rows, rows);
}

// Tables of a schema are paired by name with the folder's tables; a table without a partner is
// created during the run, and the map then shows the created name.
TEST_F(WizardTest, AllTablesPairsByNameCreatesTheRestAndShowsTheCreatedNames) {
    // "orders" differs from the source "Orders" only in case and must still be paired with it.
    DestSql("create table orders (OrderID Numeric(10), Status Char(10))");
    auto form = NewWizard("TableSetToTableSet");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "sales");
    CheckRows(Find<QTableWidget>(page, "grdTableList"), {"Orders", "OrderLines"});
    Next(*form);
    EXPECT_EQ(form->windowTitle().toStdString(), "Target");
    // The destination-set page needs no choice; Next goes on to the item map.
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Map") << messages.Last();
    auto& map = Find<QTableWidget>(*form->PageWidget(TWizardPage::ItemMap), "grdTables");
    ASSERT_EQ(map.rowCount(), 2);
    const auto& mapRows = form->Wizard().ItemMap()->Rows;
    // The order of the map's rows is not fixed, so each item's index is looked up; with two rows
    // the other index is 1 minus it.
    const int orders = mapRows[0].Source == "Orders" ? 0 : 1;
    const int lines = 1 - orders;
    EXPECT_EQ(mapRows[lines].Source, "OrderLines");
    EXPECT_EQ(mapRows[orders].Dest, "orders");
    EXPECT_EQ(mapRows[lines].Dest, "To Be Created");
    // "Fields" of a pair still to be created is refused; of an existing pair it opens "Map Fields".
    auto* mapPage = dynamic_cast<TItemMapPage*>(form->PageWidget(TWizardPage::ItemMap));
    int shown = 0;
    // The hook takes the place of showing "Map Fields"; it counts how often it is shown and
    // answers OK only when the dialog lists seven rows.
    mapPage->RunMapFields = [&](TMapFieldsDlg& dialog) {
        ++shown;
        return dialog.Rows().size() == 7;
    };
    // Fields for the pair still to be created is refused without showing the dialog.
    mapPage->ConfigFields(lines);
    EXPECT_EQ(messages.Last(), "You need choice a destination item before config fields.");
    EXPECT_EQ(shown, 0);
    mapPage->ConfigFields(orders);
    EXPECT_EQ(shown, 1);
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Summary") << messages.Last();
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("nn.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    for (int row : {0, 1}) {
        EXPECT_EQ(items.item(row, 1)->text().toStdString(), "Success")
            << form->RunPage()->Memo()->toPlainText().toStdString();
    }
    // The existing table holds the source's rows; the comparison sorts both lists, so the ORDER BY
    // does not matter.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "orders"),
              SourceRows("select OrderID, Status from sales.Orders order by OrderID"));
    // The item map now names the table that was created, which holds the source's rows.
    const std::string created = form->Wizard().ItemMap()->Rows[lines].Dest;
    EXPECT_TRUE(SameText(created, "OrderLines")) << created;
    EXPECT_EQ(DbfRows(sides->folder.Path(), created).size(), 6u);

    // "View" shows the destination of the item selected on the run page.
    std::vector<std::string> viewed;
    // The hook takes the place of the data window; only destination requests are recorded.
    form->OnShowTable = [&](bool source, const std::string&, const std::string& table, bool) {
        if (!source) viewed.push_back(table);
    };
    items.clearSelection();
    // With no row selected on the run page, View is disabled.
    EXPECT_FALSE(form->ButtonNamed("btnView")->isEnabled());
    items.selectRow(lines);
    ASSERT_TRUE(form->ButtonNamed("btnView")->isEnabled());
    form->ButtonNamed("btnView")->click();
    // View for the selected item shows the destination table that was created.
    EXPECT_EQ(viewed, std::vector<std::string>{created});

    saveAnswers = {work.File("all.ula")};
    ASSERT_TRUE(form->SaveSession());
    TConvertWizardForm reopened(sides->source, sides->dest, "TableSetToTableSet");
    ASSERT_TRUE(reopened.OpenSessionFile(work.File("all.ula"))) << messages.Last();
    EXPECT_EQ(reopened.CurrentKind(), TWizardPage::Summary);
    EXPECT_EQ(reopened.Wizard().ItemMap()->Rows.size(), 2u);
    // Reopened, the map keeps the created table's name instead of "To Be Created".
    EXPECT_EQ(reopened.Wizard().ItemMap()->Rows[lines].Dest, created);
}

// A saved all-tables session run again with its default Append: the table
// holds every row under its key, so each is refused, as Append means; the
// run page, the log and the command line's summary say so once for the
// item, with what refreshes a table instead.
TEST_F(WizardTest, AnAppendRunAgainSaysOnceThatTheTableHoldsTheRowsKeys) {
    // The text the run must give once per item when Append finds every row already held under its
    // key.
    const std::string held =
        "10 rows already in the table under their key: Replace or Upsert refreshes a table each run";
    auto form = NewWizard("TableSetToTableSet");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    // Only Ten is converted; its ten rows are in the folder after the first run.
    CheckRows(Find<QTableWidget>(Page(*form), "grdTableList"), {"Ten"});
    Next(*form);
    // The destination-set page leads to the item map without a choice; the map's defaults are
    // kept.
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::ItemMap) << messages.Last();
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(Page(*form), "edtLogFile", work.File("again.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    ASSERT_EQ(items.item(0, 1)->text().toStdString(), "Success");
    saveAnswers = {work.File("again.ula")};
    ASSERT_TRUE(form->SaveSession());
    // The first wizard is destroyed before the saved file is opened again.
    form.reset();

    TConvertWizardForm reopened(sides->source, sides->dest, "TableSetToTableSet");
    ASSERT_TRUE(reopened.OpenSessionFile(work.File("again.ula"))) << messages.Last();
    reopened.show();
    // The reopened session starts on its summary page, so one Next starts the run.
    QTest::mouseClick(reopened.ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_TRUE(WaitForRun(reopened));
    auto& again = Find<QTableWidget>(*reopened.RunPage(), "grdTables");
    // Every row was refused this time, so the item's status is "Partly" instead of "Success".
    EXPECT_EQ(again.item(0, 1)->text().toStdString(), "Partly");
    const QString memo = reopened.RunPage()->Memo()->toPlainText();
    // QString::count gives the number of occurrences; the note appears once, not once per refused
    // row.
    EXPECT_EQ(memo.count(QString::fromStdString(held)), 1) << memo.toStdString();
    const std::string log = ReadFile(work.File("again.log"));
    EXPECT_NE(log.find(held), std::string::npos) << log;
    // The failure after the last row names no record past the table's end.
    EXPECT_EQ(log.find("On record index 11"), std::string::npos) << log;
    // The refused rows were not added again: the table still holds ten.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "Ten").size(), 10u);

    const std::string cliLog = work.File("cli.log");
    const auto r =
        RunCommand("KALVERIN_MSSQL_PASSWORD=" + ShellQuote(sides->server.Password()) + " " +
                   ShellQuote(BuildDir() + "/src/kalverin") + " session=" + ShellQuote(work.File("again.ula")) +
                   test::TestServerLogonArgs(sides->server) + " dbf_database=" + ShellQuote(sides->folder.Path()) +
                   " dbf_format=dfdBaseIV logfile=" + ShellQuote(cliLog) + " </dev/null");
    // Exit status 1 from the command line, since its item did not fully succeed.
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string summary = ReadFile(cliLog);
    const size_t first = summary.find(held);
    ASSERT_NE(first, std::string::npos) << summary;
    // Searching again after the first match finds nothing, so the summary log names the held rows
    // only once.
    EXPECT_EQ(summary.find(held, first + 1), std::string::npos) << summary;
}

// A source table with a blank in its name is paired with the table its creator would have made,
// with "_" for the blank, while a table without such a partner is still to be created.
TEST_F(WizardTest, AllTablesPairsASourceWithTheTableItsCreatorWouldHaveMade) {
    DestSql("create table Order_Lines (id Numeric(10), qty Numeric(10))");
    auto form = NewWizard("TableSetToTableSet");
    Choose(Page(*form), "cbbSourceSchema", "pairs");
    // Select All checks every table of the pairs schema.
    Find<QPushButton>(Page(*form), "btnSelectAll").click();
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::ItemMap) << messages.Last();
    std::map<std::string, std::string> pairs;
    // The map's rows, keyed by source name, so they can be looked up whatever their order.
    for (const auto& row : form->Wizard().ItemMap()->Rows) pairs[row.Source] = row.Dest;
    EXPECT_TRUE(SameText(pairs["Order Lines"], "Order_Lines")) << pairs["Order Lines"];
    EXPECT_EQ(pairs["Misc"], "To Be Created");
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("pairs.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    // The square brackets quote the source name with its blank; the paired table receives the
    // source's rows.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "Order_Lines"), SourceRows("select id, qty from pairs.[Order Lines]"));
}

// The source's data window from the item map: it counts the table's rows, fetches 50 at a time,
// and frees the connection when it is closed.
TEST_F(WizardTest, ViewDataShowsASourceTableOfTheChosenSchemaFiftyRowsAtATime) {
    auto form = NewWizard("TableSetToTableSet");
    Choose(Page(*form), "cbbSourceSchema", "bulk");
    CheckRows(Find<QTableWidget>(Page(*form), "grdTableList"), {"PartA"});
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::ItemMap) << messages.Last();
    auto& map = Find<QTableWidget>(*form->PageWidget(TWizardPage::ItemMap), "grdTables");
    // The view button is a child of the cell widget in column 1 of the item's row.
    auto* button = map.cellWidget(0, 1)->findChild<QPushButton*>("btnViewSource");
    ASSERT_NE(button, nullptr);

    // The modal window is looked at while it is open, then closed with its button.
    bool seen = false;
    // As with the save dialog, a zero-length timer runs inside the modal window's event loop, so
    // the window is inspected while it is open; the seen flag shows whether it was found.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<TViewDataForm*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        seen = true;
        EXPECT_EQ(window->windowTitle().toStdString(), "View Data");
        EXPECT_NE(window->Sql().find("bulk"), std::string::npos) << window->Sql();
        // The bulk table PartA holds 3000 rows; the count comes before any fetch beyond the first
        // block.
        EXPECT_EQ(window->RecordCount(), 3000);
        EXPECT_EQ(window->CountLabel()->text().toStdString(), "3000 Records");
        // Only the first block of FetchRows rows has been read.
        EXPECT_EQ(window->FetchedRows(), TViewDataForm::FetchRows);
        EXPECT_EQ(window->Grid()->model()->columnCount(), 2);
        window->NextRow();
        window->NextRow();
        EXPECT_EQ(window->CurrentRow(), 1);
        // Last fetches everything, all 3000 rows, and the window reports the end.
        window->Last();
        EXPECT_EQ(window->FetchedRows(), 3000);
        EXPECT_TRUE(window->AtEnd());
        // The last row's second column is "A3000".
        EXPECT_EQ(window->Grid()->model()->index(2999, 1).data().toString().toStdString(), "A3000");
        // No column is widened beyond MaxColumnWidth, whatever its content.
        for (int c = 0; c < 2; ++c) EXPECT_LE(window->Grid()->columnWidth(c), TViewDataForm::MaxColumnWidth);
        // Clicking Close ends the modal loop, so the click on the view button below can return.
        Find<QPushButton>(*window, "btnClose").click();
    });
    button->click();
    EXPECT_TRUE(seen);
    // No modal window is left once the click returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The connection is free again: the wizard goes on to its summary.
    Next(*form);
    EXPECT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();

    // A table the side does not hold gives the statement's error and no window.
    form->ViewSourceData("NoSuchTable");
    EXPECT_NE(messages.Last().find("NoSuchTable"), std::string::npos) << messages.Last();
}

// Records the values a progress bar takes.
class BarValues : public QObject {
public:
    // The connection uses this object as context, so Qt drops it when the recorder is destroyed.
    explicit BarValues(QProgressBar& bar) {
        connect(&bar, &QProgressBar::valueChanged, this, [this](int value) { values.push_back(value); });
    }
    // The runs of values, each starting where the bar went back to 0.
    std::vector<std::vector<int>> Items() const {
        std::vector<std::vector<int>> items;
        for (size_t i = 0; i < values.size(); ++i) {
            if (items.empty() || values[i] < values[i - 1]) items.emplace_back();
            items.back().push_back(values[i]);
        }
        return items;
    }
    std::vector<int> values;
};

// The run page draws the progress its timer samples, not every step the
// engine takes: a few drawings per tenth of a second at most, each item's
// bar ending at its row count, the counts of every item in the grid.
TEST_F(WizardTest, TheRunPageDrawsSampledProgressAndEachItemsEnd) {
    auto form = NewWizard("TableSetToTableSet");
    Choose(Page(*form), "cbbSourceSchema", "paint");
    Find<QPushButton>(Page(*form), "btnSelectAll").click();
    Next(*form);
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("paint.log"));
    // The bar is found and recorded before the run starts, so the recorder sees every value it
    // takes.
    auto& progress = Find<QProgressBar>(*form->RunPage(), "pbConvert");
    BarValues bar(progress);
    QElapsedTimer clock;
    clock.start();
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    const qint64 elapsed = clock.elapsed();
    ASSERT_NE(form->RunPage()->Memo()->toPlainText().toStdString().find("Total Convert Records: 17050"),
              std::string::npos)
        << form->RunPage()->Memo()->toPlainText().toStdString();
    // Each drawing of the timer sets the bar once; the run's start and end add one each.
    EXPECT_LE(bar.values.size(), static_cast<size_t>(elapsed / 100 + 3)) << elapsed << " ms";
    ASSERT_FALSE(bar.values.empty());
    // The bar ends at its maximum of 12000, the row count of the largest table.
    EXPECT_EQ(bar.values.back(), 12000);
    EXPECT_EQ(progress.maximum(), 12000);
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    std::multiset<std::string> counts;
    // Rows without a count item are skipped rather than read.
    for (int row = 0; row < items.rowCount(); ++row)
        if (items.item(row, 2)) counts.insert(items.item(row, 2)->text().toStdString());
    // A multiset, because the order of the items in the grid is not fixed.
    EXPECT_EQ(counts, (std::multiset<std::string>{"50", "5000", "12000"}));
}

// While an item whose total is unknown runs, its status shows the rows so
// far as the lower bound of the total.
TEST_F(WizardTest, AnItemWithoutAKnownTotalShowsItsCountAsTheLowerBound) {
    // Its own sides with a large table, so the query below runs long enough to be watched.
    TUiSides many({Fixture("many_rows.sql")});
    many.LogonDirectly();
    many.dest.GetConnection()->ExecSQL("create table COUNTED (ID Numeric(10))");
    auto form = std::make_unique<TConvertWizardForm>(many.source, many.dest, "QueryToTable");
    form->Start();
    form->show();
    auto* editor = Page(*form).findChild<QWidget*>("edtSql");
    // A query the row count cannot wrap: the server takes a common table
    // expression only at a statement's start, not inside the count's brackets.
    QMetaObject::invokeMethod(
        editor, "setText",
        Q_ARG(QString, "with m as (select id from dbo.ManyRows) select a.id from m a cross join m b"));
    Next(*form);
    Choose(*form->PageWidget(TWizardPage::Dest), "cbbDestTable", "COUNTED");
    Next(*form);
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("count.log"));
    auto& status = Find<QLabel>(*form->RunPage(), "lblMessage");
    Next(*form);
    // The back-reference \1 makes both numbers the same, for example "4000 records / > 4000
    // records": the rows so far shown as the lower bound of the total.
    const std::regex lowerBound("([1-9][0-9]*) records / > \\1 records");
    EXPECT_TRUE(WaitFor([&] { return std::regex_search(status.text().toStdString(), lowerBound); }, 60000))
        << status.text().toStdString();
    // The long query is stopped rather than run to the end.
    form->ButtonNamed("btnStop")->click();
    ASSERT_TRUE(WaitForRun(*form));
}

// Only a field whose type takes a format keeps one: a date does, a character field does not.
TEST_F(WizardTest, AFormatIsStoredOnlyForAFieldWhoseTypeTakesOne) {
    DestSql("create table JOINERS (NAME Char(80), JOINED Date)");
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "Customers");
    Next(*form);
    auto* dest = form->PageWidget(TWizardPage::Dest);
    Choose(*dest, "cbbDestTable", "JOINERS");
    const TFieldMapRows rows = Find<TFieldMapGrid>(*dest, "grdFields").Rows();
    // Map row 1 is the source's Name onto NAME and row 6 its Joined onto JOINED, both matched by
    // name.
    ASSERT_EQ(rows[1].DestField, "NAME");
    ASSERT_EQ(rows[6].DestField, "JOINED");
    EXPECT_TRUE(rows[1].FormatChoices.empty());
    // The date field offers formats and has one chosen; the text field offers none.
    ASSERT_FALSE(rows[6].FormatChoices.empty());
    Next(*form);
    const std::string file = work.File("joiners.uld");
    saveAnswers = {file};
    ASSERT_TRUE(form->SaveSession()) << messages.Last();
    form.reset();

    // A file that gives the text field a format too: loading keeps it, storing the page drops it.
    std::string text = ReadFile(file);
    // "DestFields=NAME;;;" is 18 characters long, so the replacement puts a format in NAME's third
    // slot and keeps the rest of the line.
    const auto at = text.find("DestFields=NAME;;;");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 18, "DestFields=NAME;;yyyy-mm-dd;");
    WriteFile(file, text);
    TConvertWizardForm reopened(sides->source, sides->dest, "TableToTable");
    ASSERT_TRUE(reopened.OpenSessionFile(file)) << messages.Last();
    reopened.show();
    // Loading keeps the format written in the file, even for the text field.
    EXPECT_EQ(reopened.Wizard().Session().DestSet().Current().Fields.at(0).Format, "yyyy-mm-dd");
    // Saved from the summary page, the pages are stored as they are.
    saveAnswers = {work.File("again.uld")};
    ASSERT_TRUE(reopened.SaveSession()) << messages.Last();
    // Saving from the summary page writes the stored pages: NAME's format is dropped and JOINED
    // keeps the one chosen.
    EXPECT_NE(ReadFile(work.File("again.uld")).find("DestFields=NAME;;;NULL|JOINED;;" + rows[6].Format + ";NULL"),
              std::string::npos)
        << ReadFile(work.File("again.uld"));
    // And so they are after a visit of the destination page.
    reopened.ButtonNamed("btnBack")->click();
    reopened.ButtonNamed("btnNext")->click();
    ASSERT_EQ(reopened.CurrentKind(), TWizardPage::Summary) << messages.Last();
    const auto& fields = reopened.Wizard().Session().DestSet().Current().Fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].FieldName, "NAME");
    EXPECT_EQ(fields[0].Format, "");
    EXPECT_EQ(fields[1].FieldName, "JOINED");
    EXPECT_EQ(fields[1].Format, rows[6].Format);
    EXPECT_FALSE(fields[1].Format.empty());
}

// Stopping a run of three tables while the first is being written, through a close the user
// confirms: the window stays open until the run ends, the first item completes, the third never
// starts.
TEST_F(WizardTest, StopEndsTheSecondOfThreeItemsAndClosingWaitsForTheRun) {
    for (const char* table : {"PartA", "PartB", "PartC"}) {
        // Each bulk table gets an empty destination table of the same name.
        DestSql(std::string("create table ") + table + " (id Numeric(10), code Char(12))");
    }
    auto form = NewWizard("TableSetToTableSet");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "bulk");
    Find<QPushButton>(page, "btnSelectAll").click();
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::ItemMap) << messages.Last();
    Next(*form);
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("stop.log"));
    Next(*form);
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    // Waits until the first item has a status and the run page a message, so the run is under way
    // before it is closed.
    ASSERT_TRUE(WaitFor(
        [&] {
            return items.item(0, 1) && !items.item(0, 1)->text().isEmpty() &&
                   !Find<QLabel>(*form->RunPage(), "lblMessage").text().isEmpty();
        },
        60000));
    ASSERT_TRUE(form->RunPage()->Running());
    // Back and Close are disabled while the run is going.
    EXPECT_FALSE(form->ButtonNamed("btnBack")->isEnabled());
    EXPECT_FALSE(form->ButtonNamed("btnClose")->isEnabled());

    // Closing while it runs asks to stop first and closes once the run has ended.
    messages.answer = true;
    form->close();
    // The window does not go at once; it is still on the convert page.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Convert");
    // It closes by itself once the run has stopped, within 60000 ms.
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }, 60000));
    EXPECT_FALSE(form->RunPage()->Running());
    EXPECT_EQ(items.item(0, 1)->text().toStdString(), "Success");
    // The second item, which was running when the stop came, did not succeed; it may have no
    // status item at all.
    EXPECT_NE(items.item(1, 1) ? items.item(1, 1)->text().toStdString() : "", "Success");
    // The third item never started, so it has no status or an empty one.
    EXPECT_TRUE(!items.item(2, 1) || items.item(2, 1)->text().isEmpty());
    EXPECT_NE(form->RunPage()->Memo()->toPlainText().toStdString().find("Stopped"), std::string::npos);
    // PartA was written in full, 3000 rows, and PartC stays empty.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "PartA").size(), 3000u);
    EXPECT_TRUE(DbfRows(sides->folder.Path(), "PartC").empty());
}

// A stop must not wait for the rows being fetched: the server here is slowed down to one row each
// 100 ms.
TEST_F(WizardTest, StopDoesNotWaitForTheBlockOfRowsBeingFetched) {
    // Each row of this server takes 100 ms, so the first block of rows takes
    // far longer than the stop may.
    TUiSides slow({Fixture("many_rows.sql")}, {"--row-delay-ms", "100"});
    slow.LogonDirectly();
    // The destination table takes the name of the source table, so the page chooses it without
    // being told.
    slow.dest.GetConnection()->ExecSQL("create table ManyRows (id Numeric(10), label Char(20))");
    auto form = std::make_unique<TConvertWizardForm>(slow.source, slow.dest, "TableToTable");
    form->Start();
    form->show();
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "ManyRows");
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Dest) << messages.Last();
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(*form->PageWidget(TWizardPage::Summary), "edtLogFile", work.File("slow.log"));
    Next(*form);
    ASSERT_TRUE(form->RunPage()->Running());
    // Well into the fetch of the first block.
    QTest::qWait(1500);
    ASSERT_TRUE(form->RunPage()->Running());
    const auto stopped = std::chrono::steady_clock::now();
    form->ButtonNamed("btnStop")->click();
    ASSERT_TRUE(WaitFor([&] { return !form->RunPage()->Running(); }, 60000));
    // The run is over less than 5 seconds after Stop was clicked.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    const std::string memo = form->RunPage()->Memo()->toPlainText().toStdString();
    EXPECT_NE(memo.find("Stopped"), std::string::npos) << memo;
    // A stop is reported as "Stopped", not as an exception, and no message box was shown.
    EXPECT_EQ(memo.find("Convert Has Exception"), std::string::npos) << memo;
    EXPECT_TRUE(messages.messages.empty()) << messages.Last();
    // The table is left whole: another program reads it.
    EXPECT_LT(DbfRows(slow.folder.Path(), "ManyRows").size(), 2500u);
}

// Measures how late a timer of the window's thread fires while it runs.
class TEventLoopLag {
public:
    // The timer starts with the object and stops when the object is destroyed, so the measure
    // covers just the scope it lives in.
    TEventLoopLag() {
        timer_.setInterval(Tick);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            // Lateness is the gap between two firings minus the interval: firings at 100 ms and
            // 145 ms give 145 - 100 - 20 = 25 ms. The first firing only records its time.
            if (last_ >= 0) worst_ = std::max(worst_, now - last_ - Tick);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    qint64 WorstMs() const { return worst_; }

private:
    // The timer interval in milliseconds.
    static constexpr int Tick = 20;
    QTimer timer_;
    QElapsedTimer clock_;
    // -1 until the first firing, when there is no earlier one to compare with.
    qint64 last_ = -1;
    qint64 worst_ = 0;
};

// Tens of millions of rows from a fast source: the window keeps up with the run (its
// event loop is never half a second late), a Stop shows the stopped run
// within a second, "Stopped" once, and Esc's question stops and closes it.
TEST_F(WizardTest, TheRunPageKeepsUpWithAFastSourceAndShowsAStopAtOnce) {
    TUiSides fast({Fixture("many_rows.sql")});
    fast.LogonDirectly();
    fast.dest.GetConnection()->ExecSQL("create table PAIRS (A Numeric(10), B Numeric(10))");
    auto form = std::make_unique<TConvertWizardForm>(fast.source, fast.dest, "QueryToTable");
    form->Start();
    form->show();
    auto* editor = Page(*form).findChild<QWidget*>("edtSql");
    editor->setFocus();
    // 2500 x 2500 x 8 rows: more than the run can write in the seconds the
    // test watches it.
    QTest::keyClicks(editor,
                     "select a.id as a, b.id as b from dbo.ManyRows a cross join dbo.ManyRows b"
                     " cross join dbo.ManyRows c where c.id <= 8");
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Dest) << messages.Last();
    Choose(Page(*form), "cbbDestTable", "PAIRS");
    QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    Type(Page(*form), "edtLogFile", work.File("fast.log"));

    auto& bar = Find<QProgressBar>(*form->RunPage(), "pbConvert");
    // Starts the run and waits until the bar has passed 100000 rows. An ASSERT in this lambda only
    // leaves the lambda, so the test goes on after its failure.
    auto runUntilRowsFlow = [&] {
        QTest::mouseClick(form->ButtonNamed("btnNext"), Qt::LeftButton);
        ASSERT_TRUE(form->RunPage()->Running());
        ASSERT_TRUE(WaitFor([&] { return bar.value() > 100000; }, 60000)) << bar.value();
    };
    runUntilRowsFlow();
    {
        // The lag is measured only during the three seconds below; the object is destroyed at the
        // closing brace and its timer with it.
        TEventLoopLag lag;
        const int before = bar.value();
        QTest::qWait(3000);
        ASSERT_TRUE(form->RunPage()->Running())
            << "the run ended before it could be watched: " << form->StatusText().toStdString() << " at " << bar.value()
            << "; " << form->RunPage()->Memo()->toPlainText().toStdString();
        // The bar moved while the window was watched, so the run was writing rows.
        EXPECT_GT(bar.value(), before);
        // No timer tick came half a second or more late.
        EXPECT_LT(lag.WorstMs(), 500);
    }
    QElapsedTimer sinceStop;
    sinceStop.start();
    QTest::mouseClick(form->ButtonNamed("btnStop"), Qt::LeftButton);
    // The run is over and the status line says "Stopped".
    ASSERT_TRUE(WaitFor([&] { return !form->RunPage()->Running() && form->StatusText() == "Stopped"; }, 30000));
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_EQ(form->windowTitle(), "Convert");
    // "Stopped" appears exactly once in the memo.
    EXPECT_EQ(form->RunPage()->Memo()->toPlainText().count("Stopped"), 1)
        << form->RunPage()->Memo()->toPlainText().toStdString();

    // Run again; Esc asks, and OK stops the run and closes the wizard.
    QTest::mouseClick(form->ButtonNamed("btnBack"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary);
    runUntilRowsFlow();
    messages.answer = true;
    // The number of messages before Esc; Esc must add exactly one, its question.
    const size_t asked = messages.messages.size();
    sinceStop.restart();
    // Esc asks whether to stop; the answer set above is yes, so the run stops and the window
    // closes.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_EQ(messages.messages.size(), asked + 1);
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }, 30000));
    // The window is gone less than a second after Esc.
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_FALSE(form->RunPage()->Running());
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

// With an empty DBF folder, each kind of destination page shows a note saying there are no tables
// yet and naming what makes one.
TEST_F(WizardTest, AnEmptyTargetFolderSaysWhatMakesItsTables) {
    // The folder is empty (SetUp); both kinds of destination page say so.
    const struct {
        const char* type;
        TWizardPage page;
        const char* says;
    } cases[] = {
        {"TableSetToTableSet", TWizardPage::DestSet, "To Be Created"},
        {"TableToTable", TWizardPage::Dest, "New Table"},
    };
    for (const auto& c : cases) {
        // The failures of each case carry its wizard kind.
        SCOPED_TRACE(c.type);
        auto form = NewWizard(c.type);
        QWidget& page = Page(*form);
        Choose(page, "cbbSourceSchema", "dbo");
        // A single-table wizard chooses Ten; a table-set wizard checks it in the list.
        if (std::string(c.type) == "TableToTable") Choose(page, "cbbSourceTable", "Ten");
        else CheckRows(Find<QTableWidget>(page, "grdTableList"), {"Ten"});
        Next(*form);
        ASSERT_EQ(form->CurrentKind(), c.page) << messages.Last();
        auto& note = Find<QLabel>(*form->PageWidget(c.page), "lblNoTables");
        EXPECT_TRUE(note.isVisible());
        EXPECT_TRUE(note.text().contains("no tables yet")) << note.text().toStdString();
        EXPECT_TRUE(note.text().contains(c.says)) << note.text().toStdString();
    }
    // With a table in the folder the note goes.
    DestSql("create table Ten (id Numeric(10), name Char(20))");
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "Ten");
    Next(*form);
    EXPECT_FALSE(Find<QLabel>(*form->PageWidget(TWizardPage::Dest), "lblNoTables").isVisible());
}

// Where the save dialog starts: with no name in the documents folder, a bare name inside it, a
// full path left as it is.
TEST_F(WizardTest, TheSaveDialogOpensInTheSessionsFolder) {
    EXPECT_EQ(SaveDialogStart(""), UserDocumentsFolder());
    EXPECT_EQ(SaveDialogStart("nightly.uld"), UserDocumentsFolder() + "nightly.uld");
    EXPECT_EQ(SaveDialogStart(work.File("x.uld")), work.File("x.uld"));
    // The real dialog, with nothing proposed yet.
    SetSaveSessionDialog(nullptr);
    DestSql("create table Ten (id Numeric(10), name Char(20))");
    auto form = NewWizard("TableToTable");
    Choose(Page(*form), "cbbSourceSchema", "dbo");
    Choose(Page(*form), "cbbSourceTable", "Ten");
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->CurrentKind(), TWizardPage::Summary) << messages.Last();
    // The dialog is read and dismissed from the event loop it runs in; any
    // other window that comes up instead is closed, so the test cannot hang.
    QString folder;
    // A timer checks every 20 ms for the file dialog, reads its folder and rejects it. After 250
    // checks, about five seconds, it closes whatever other modal window is up, so the test cannot
    // hang.
    QTimer answer;
    int tries = 0;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            folder = dialog->directory().absolutePath();
            // Rejecting the dialog is a cancel, so SaveSession returns false.
            dialog->reject();
        } else if (++tries > 250 && modal) {
            modal->close();
        }
    });
    answer.start(20);
    EXPECT_FALSE(form->SaveSession());
    answer.stop();
    // absolutePath has no trailing separator while UserDocumentsFolder ends with one, so "/" is
    // added before comparing.
    EXPECT_EQ(folder.toStdString() + "/", UserDocumentsFolder());
}

// The summary page of a many-to-many session offers how many tables run at
// once; the run then converts them side by side (its lines tagged by item),
// the number is saved as the session's Jobs and shown again when it is
// reopened.
TEST_F(WizardTest, TablesAtOnceOnTheSummaryPageRunTheItemsSideBySideAndAreSaved) {
    auto form = NewWizard("TableSetToTableSet");
    QWidget& page = Page(*form);
    Choose(page, "cbbSourceSchema", "sales");
    CheckRows(Find<QTableWidget>(page, "grdTableList"), {"Orders", "OrderLines"});
    Next(*form);
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Map") << messages.Last();
    Next(*form);
    ASSERT_EQ(form->windowTitle().toStdString(), "Summary") << messages.Last();
    QWidget& summary = *form->PageWidget(TWizardPage::Summary);
    auto& jobs = Find<QSpinBox>(summary, "spnJobs");
    EXPECT_TRUE(jobs.isVisible());
    // The spin box starts at one job and allows up to 16.
    EXPECT_EQ(jobs.value(), 1);
    EXPECT_EQ(jobs.maximum(), 16);
    jobs.setValue(2);
    Type(summary, "edtLogFile", work.File("jobs.log"));
    Next(*form);
    ASSERT_TRUE(WaitForRun(*form));
    auto& items = Find<QTableWidget>(*form->RunPage(), "grdTables");
    const std::string memo = form->RunPage()->Memo()->toPlainText().toStdString();
    for (int row : {0, 1}) EXPECT_EQ(items.item(row, 1)->text().toStdString(), "Success") << memo;
    // Lines are tagged "[#1 " and "[#2 ", one tag per item, so both items ran.
    EXPECT_NE(memo.find("[#1 "), std::string::npos) << memo;
    EXPECT_NE(memo.find("[#2 "), std::string::npos) << memo;
    EXPECT_NE(memo.find("Succeeded 2 tables"), std::string::npos) << memo;
    // OrderLines holds its six rows and Orders is not empty.
    EXPECT_EQ(DbfRows(sides->folder.Path(), "OrderLines").size(), 6u);
    EXPECT_FALSE(DbfRows(sides->folder.Path(), "Orders").empty());

    saveAnswers = {work.File("jobs.ula")};
    ASSERT_TRUE(form->SaveSession());
    // The newlines on both sides make sure "Jobs=2" is a whole line of the file.
    EXPECT_NE(ReadFile(work.File("jobs.ula")).find("\nJobs=2\n"), std::string::npos) << ReadFile(work.File("jobs.ula"));
    TConvertWizardForm reopened(sides->source, sides->dest, "TableSetToTableSet");
    ASSERT_TRUE(reopened.OpenSessionFile(work.File("jobs.ula"))) << messages.Last();
    reopened.show();
    // Reopened, the summary page shows two jobs again.
    EXPECT_EQ(Find<QSpinBox>(*reopened.PageWidget(TWizardPage::Summary), "spnJobs").value(), 2);
}

}  // namespace
}  // namespace kalverin::test
