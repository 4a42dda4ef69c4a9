#include "ui/wizard/WizardLauncher.h"

#include <QFileDialog>
#include <filesystem>

#include "base/Error.h"
#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "session/SessionObjectFactory.h"
#include "ui/DBObjectView.h"
#include "ui/MainForm.h"
#include "ui/SqlForm.h"
#include "ui/UiMessages.h"
#include "ui/wizard/ConvertWizardForm.h"

namespace kalverin {

std::string ConvertTypeOfWizardKind(int kind) {
    static const char* types[] = {"TableToTable", "QueryToTable", "TableSetToTableSet", "TableSetToTable"};
    if (kind < 0 || kind > 3) throw EKalverinError("Unknown kind of conversion: " + std::to_string(kind));
    return types[kind];
}

void RunConversionWizard(TMainForm& window, int kind, bool openFile, const std::string& file) {
    std::unique_ptr<TConvertWizardForm> made;
    try {
        made = std::make_unique<TConvertWizardForm>(window.SourceFactory(), window.DestFactory(),
                                                    ConvertTypeOfWizardKind(kind), &window);
    } catch (const std::exception& e) {
        ShowError(&window, e.what());
        return;
    }
    TConvertWizardForm& wizard = *made;
    // The wizard is modal: what it shows opens in front of it, modal too.
    auto showModal = [&wizard](TDBObjectFactory& side, const std::string& caption, const std::string& sql) {
        TSqlForm form(side);
        form.setWindowTitle(QString::fromStdString(caption));
        form.SetSqlText(sql);
        form.RunModal(&wizard);
    };
    wizard.OnShowTable = [&window, showModal](bool source, const std::string& schema, const std::string& table,
                                              bool count) {
        TDBObjectFactory& side = source ? window.SourceFactory() : window.DestFactory();
        TDBDictionary& dictionary = *side.GetDBDictionary();
        const std::string sql =
            count ? dictionary.GetCountSQL(schema, table) : dictionary.GetSelectAllSQL(schema, table);
        showModal(side, window.SidePrefix(source) + ": " + sql, sql);
    };
    wizard.SetBatchFileCreator(&window.BatchFileCreator());
    wizard.OnRunQuery = [&window, showModal](const std::string& sql) {
        showModal(window.SourceFactory(), window.SidePrefix(true) + ": Query", sql);
    };
    if (openFile) {
        std::string name = file;
        if (name.empty()) {
            const std::string filter =
                CurrentSessionObjectFactory().GetSessionFileSetting(ConvertTypeOfWizardKind(kind)).Filter;
            name = QFileDialog::getOpenFileName(&window, "Open Session", {},
                                                QString::fromStdString(filter.substr(0, filter.find('|'))))
                       .toStdString();
            if (name.empty()) return;
        }
        if (!wizard.OpenSessionFile(name)) return;
    } else {
        wizard.Start();
    }
    wizard.exec();
    // Closing the wizard, by Cancel or any other way, lets go of what was read
    // from the catalogues: the object trees read their lists again, so tables
    // the wizard made are listed.
    window.SourceView()->Refresh();
    window.TargetView()->Refresh();
}

void OpenSessionFileInWizard(TMainForm& window, const std::string& file) {
    const std::string type = ConvertTypeOfExtension(std::filesystem::path(file).extension().string());
    for (int kind = 0; kind < 4; ++kind) {
        if (!type.empty() && ConvertTypeOfWizardKind(kind) == type) {
            RunConversionWizard(window, kind, true, file);
            return;
        }
    }
    ShowError(&window, "invalid session file: " + file);
}

}  // namespace kalverin
