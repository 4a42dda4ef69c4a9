// kalverin-ui-shots: renders the main window and the dialogs offscreen into
// PNG files of a folder, for the help pages.
//
//   kalverin-ui-shots OUTDIR [--server HOST:PORT --user U --password P
//                             --database DB] [--dbf FOLDER]
//
// With a server and a DBF folder the main window is shown logged on, with a
// SQL window holding a query's rows, and the conversion wizard's pages of
// each kind are rendered (the table conversion runs, into a table it makes in
// the DBF folder). Exit status 1 when a picture could not be written.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "base/NameValueList.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "session/BatchFileCreator.h"
#include "db/catalogue/DBDictionary.h"
#include "values/TableInfo.h"
#include "db/creators/DestTableCreator.h"
#include "ui/BatchFileDlg.h"
#include "ui/CreateTableDlg.h"
#include "ui/DBLogonForm.h"
#include "ui/DBObjectView.h"
#include "ui/InfoDialogs.h"
#include "ui/MainForm.h"
#include "ui/MeridolLogonForm.h"
#include "ui/SqlForm.h"
#include "ui/StartTaskDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/ConvertWizardForm.h"
#include "ui/wizard/RunPage.h"
#include "ui/wizard/ViewDataForm.h"
#include "ui/wizard/WizardPages.h"

using namespace kalverin;

namespace {

// Set by any picture that cannot be saved, and by the table-structure failure; main turns it into
// exit status 1.
bool failed = false;
// Set in main before any Shoot; every PNG goes here.
QString outDir;

// An invalid default size leaves the widget's own size. A save failure is reported and recorded
// but does not stop the run, so the other pictures are still written.
void Shoot(QWidget& widget, const char* name, QSize size = {}) {
    if (size.isValid()) widget.resize(size);
    widget.show();
    // Twenty rounds of event processing let layouts and paints settle after show(), so grab() does
    // not capture a half-laid-out widget.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const QString file = outDir + "/" + name + ".png";
    if (!widget.grab().save(file)) {
        std::fprintf(stderr, "kalverin-ui-shots: cannot write %s\n", file.toUtf8().constData());
        failed = true;
    }
    // Hidden afterwards so the same widget (the wizard form, the logon dialog) can be shown again
    // for its next picture.
    widget.hide();
}

// Polls for at most 2000 rounds of up to 10 ms each, about 20 seconds. On timeout it simply
// returns and the picture is taken as things stand.
void WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The wizard's pages of every kind, built on the demo database; the table
// conversion also runs, into a table it makes in the DBF folder.
void ShootWizards(TDBObjectFactory& source, TDBObjectFactory& dest) {
    struct Kind {
        const char* type;
        const char* prefix;
    };
    for (const Kind& kind : {Kind{"TableToTable", "wizard_table"}, Kind{"QueryToTable", "wizard_query"},
                             Kind{"TableSetToTable", "wizard_similar"}, Kind{"TableSetToTableSet", "wizard_all"}}) {
        // A fresh form for each kind on the same two factories. It is destroyed at the end of the
        // iteration.
        TConvertWizardForm form(source, dest, kind.type);
        form.resize(900, 600);
        form.Start();
        TConvertWizard& wizard = form.Wizard();
        // A failure while choosing the source is reported, but the pages are still shot.
        try {
            if (wizard.TableSource()) {
                wizard.TableSource()->ChooseSchema("dbo");
                wizard.TableSource()->ChooseTable("Customers");
            } else if (wizard.QuerySource()) {
                wizard.QuerySource()->View.Sql =
                    "select OrderID, Total, Status\nfrom sales.Orders\nwhere Status = 'open'";
                wizard.QuerySource()->ShowData();
            } else {
                wizard.SourceSet()->ChooseSchema("sales");
                wizard.SourceSet()->SelectAll(true);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kalverin-ui-shots: %s\n", e.what());
        }
        // Bounded by the page count. `page` numbers the pictures; the page actually shown is read
        // from the form.
        for (size_t page = 0; page < wizard.Pages().size(); ++page) {
            const TWizardPage shown = form.CurrentKind();
            if (auto* widget = form.PageWidget(shown)) widget->ShowView();
            // Only when no destination table is chosen yet.
            if (shown == TWizardPage::Dest && wizard.Dest()->View.Table.empty()) {
                // "New Table" opens the create-table dialog filled from the source; it is shot and confirmed.
                auto* destPage = static_cast<TSetTablePage*>(form.PageWidget(shown));
                // The hook captures `kind` by reference and is used only during NewTable. It is
                // cleared afterwards so the page keeps no lambda that outlives this loop's locals.
                destPage->RunCreateTable = [&](TCreateTableDlg& dialog) {
                    Shoot(dialog, (std::string(kind.prefix) + "_new_table").c_str(), {640, 420});
                    return dialog.ConfirmAndCreate();
                };
                destPage->NewTable();
                destPage->RunCreateTable = nullptr;
            }
            // The data view uses the "sales" schema and the first mapped row's source, whatever
            // the kind.
            if (shown == TWizardPage::ItemMap && !wizard.ItemMap()->Rows.empty()) {
                try {
                    TViewDataForm data(source, "sales", wizard.ItemMap()->Rows.front().Source);
                    Shoot(data, (std::string(kind.prefix) + "_view_data").c_str(), {640, 360});
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "kalverin-ui-shots: %s\n", e.what());
                }
            }
            // Cell widgets replaced by ShowView go before the picture is taken.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Names run from 1, e.g. wizard_table_1, wizard_table_2.
            Shoot(form, (std::string(kind.prefix) + "_" + std::to_string(page + 1)).c_str());
            const std::string type = kind.type;
            // For the query and similar-tables kinds the capture ends at Summary; the other two go
            // on to the Convert page.
            if (shown == TWizardPage::Summary && type != "TableToTable" && type != "TableSetToTableSet") break;
            // If Next does not move (for example, the page refused to advance), the loop stops
            // rather than writing the same page again under a new number.
            const size_t before = form.CurrentPage();
            form.Next();
            if (form.CurrentPage() == before) break;
            // 12000 rounds of 5 ms is 60 seconds. The Convert picture takes number page + 2
            // because it is the page after the one just shot, and the kind is then done.
            if (form.CurrentKind() == TWizardPage::Convert) {
                // The run goes on a worker thread: wait for it, a minute at most.
                for (int i = 0; i < 12000 && form.RunPage()->Running(); ++i) {
                    QApplication::processEvents();
                    QThread::msleep(5);
                }
                // Several items: the first is selected, so that "View" is offered for it.
                if (QTableWidget* items = form.RunPage()->ItemGrid(); items && items->rowCount() > 0)
                    items->selectRow(0);
                Shoot(form, (std::string(kind.prefix) + "_" + std::to_string(page + 2)).c_str());
                break;
            }
        }
    }
}

}  // namespace

// Exit status: 2 for usage, 1 for a failed logon or a failed picture, otherwise 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: kalverin-ui-shots OUTDIR [--server HOST:PORT --user U --password P --database DB] [--dbf FOLDER]\n");
        return 2;
    }
    std::map<std::string, std::string> options;
    // Options are read from argv[2] on in pairs, e.g. "--dbf /tmp/d" gives options["--dbf"] =
    // "/tmp/d". A trailing unpaired argument is ignored, and a repeated option keeps its last
    // value.
    for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    // A platform already set in the environment is kept, otherwise offscreen. This must happen
    // before QApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // Message boxes never wait for a click here.
    SetMessageHandler([](const TMessageRequest&, std::string&) { return false; });
    RegisterDBClasses();

    TDBObjectFactory source("MsSql");
    TDBObjectFactory dest("Dbf");
    // Both the server and the DBF folder are needed. Without them the not-logged-on pictures are
    // taken and the wizard is skipped.
    const bool logOn = options.count("--server") && options.count("--dbf");
    try {
        if (logOn) {
            const std::string server = options["--server"];
            TNameValueList params;
            // "dbhost:1444" gives server "dbhost" and port "1444". Without a colon, find returns
            // npos, so substr keeps the whole text and the port is 1433.
            params.SetValue("mssql_server", server.substr(0, server.find(':')));
            params.SetValue("mssql_port",
                            server.find(':') == std::string::npos ? "1433" : server.substr(server.find(':') + 1));
            params.SetValue("mssql_username", options["--user"]);
            params.SetValue("mssql_password", options["--password"]);
            params.SetValue("mssql_database", options["--database"]);
            params.SetValue("mssql_auth", "server");
            source.GetDBLogon()->LogonFromParams(params);
            TNameValueList dbf;
            dbf.SetValue("dbf_database", options["--dbf"]);
            dest.GetDBLogon()->LogonFromParams(dbf);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalverin-ui-shots: %s\n", e.what());
        return 1;
    }

    {
        // The inner block destroys every form before the logons are disconnected below.
        TMainForm window(source, dest);
        window.SetLogonOnShow(false);
        if (logOn) {
            window.LoggedOnBothSides();
            window.SourceView()->SelectObject("Customers", false);
            // ViewTableData may return null. Otherwise the wait lets the query's rows appear in
            // the picture.
            if (TSqlForm* form = window.ViewTableData(true)) WaitUntil([form] { return !form->IsRunning(); });
        } else {
            window.setWindowTitle("Kalverin -- Not Logged On");
        }
        Shoot(window, "main_window", {1100, 700});

        TMeridolLogonForm& logon = *window.LogonDialog();
        logon.Tabs()->setCurrentIndex(0);
        Shoot(logon, "logon_mssql", {520, 460});
        // The inner tab widget of the source form is switched to its second tab for the extra
        // picture, then set back to the first.
        if (auto* tabs = logon.SourceForm()->findChild<QTabWidget*>()) {
            tabs->setCurrentIndex(1);
            Shoot(logon, "logon_ssh", {520, 460});
            tabs->setCurrentIndex(0);
        }
        logon.Tabs()->setCurrentIndex(1);
        Shoot(logon, "logon_dbf", {520, 460});

        TSqlForm sql(source);
        sql.SetSqlText(
            "DEFINE country = DE\nselect Name, City, Country\nfrom dbo.Customers\nwhere Country = '&&country'");
        if (logOn) {
            sql.Run();
            WaitUntil([&sql] { return !sql.IsRunning(); });
        }
        Shoot(sql, "sql_window", {900, 560});

        // The session file path is shown in the dialog only; nothing here writes it.
        TBatchFileDlg batch(window.BatchFileCreator());
        batch.SetSessionFile(QDir::homePath().toStdString() + "/Documents/Kalverin/customers.uld");
        Shoot(batch, "batch_file");

        // One creator serves both the editable and the read-only dialogs, and must outlive them
        // both.
        auto creator = CreateDestTableCreator(source);
        TCreateTableDlg create;
        create.SetTableCreator(creator.get(), creator->TypeNames());
        if (logOn) create.SetSchemaList(*source.GetDBDictionary(), "dbo");
        create.SetTableName("Suppliers");
        // The row just inserted is read back from currentRow each time. Only row 0, SupplierID,
        // gets NOT NULL and PRIMARY KEY ticked.
        const char* const columns[][2] = {{"SupplierID", "int"}, {"Name", "nvarchar(255)"}, {"Country", "char(255)"}};
        for (const auto& [name, type] : columns) {
            create.InsertColumnRow();
            const int row = create.ColumnsGrid()->currentRow();
            create.ColumnsGrid()->item(row, TCreateTableDlg::colName)->setText(name);
            qobject_cast<QComboBox*>(create.ColumnsGrid()->cellWidget(row, TCreateTableDlg::colType))
                ->setEditText(type);
        }
        create.ColumnsGrid()->item(0, TCreateTableDlg::colNotNull)->setCheckState(Qt::Checked);
        create.ColumnsGrid()->item(0, TCreateTableDlg::colPrimaryKey)->setCheckState(Qt::Checked);
        Shoot(create, "create_table", {760, 420});
        // The same dialog is shot twice: first its column grid, then after ViewSQL.
        create.ViewSQL();
        Shoot(create, "create_table_sql", {760, 420});

        // Unlike the other caught errors, a failure here also sets `failed`, so the run exits with
        // 1.
        if (logOn) {
            // "View Table Struct": the same dialog, read only.
            TCreateTableDlg structure;
            structure.SetViewOnly();
            structure.SetTableCreator(creator.get(), creator->TypeNames());
            try {
                structure.SetSchemaList(*source.GetDBDictionary(), "dbo");
                structure.FillFromTableInfo(*source.GetDBDictionary()->GetTableInfo("dbo", "Customers"));
                structure.setWindowTitle("Table Structure: Customers (read only)");
                Shoot(structure, "table_structure", {760, 420});
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kalverin-ui-shots: %s\n", e.what());
                failed = true;
            }
        }

        // No-op callbacks are passed, since only the dialog's look is needed.
        TStartTaskDlg start([](int) {}, [](int, const std::string&) {});
        Shoot(start, "start_dialog");

        TTextDialog info("Database Information", QString::fromStdString(window.DatabaseInformation()), true);
        Shoot(info, "database_information", {480, 300});

        QMessageBox about(QMessageBox::NoIcon, "About Kalverin", QString::fromStdString(AboutText()));
        Shoot(about, "about");

        // The wizard comes last because the table conversion really runs and makes a table in the
        // DBF folder.
        if (logOn) ShootWizards(source, dest);
    }
    // Reached only after the block above has destroyed every form that uses the connections.
    source.GetDBLogon()->Disconnect();
    dest.GetDBLogon()->Disconnect();
    return failed ? 1 : 0;
}
