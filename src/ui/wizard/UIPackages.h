#pragma once
// The wizard's user-interface packages: each binds the named controls of one
// page ("cbbSourceSchema", "grdFields", ...) so that the page's contract with
// its controller, the tests and the picture tool is checked when the wizard
// is built. Packages are registered in the class registry under the names
// the session object factory's tables give their roles and are made by those
// names. Binding fails with "Can not find '<control>' in '<form>'". Main
// thread only; a package does not own the controls it binds.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/RttiUtil.h"

class QWidget;

namespace kalverin {

class TUIPackage : public TObject {
public:
    static constexpr const char* StaticClassName = "TUIPackage";
    // Finds every control of the package on `page`; the controls of the
    // wizard's button row are found on `window` (the page itself when null).
    void InitByForm(QWidget& page, QWidget* window = nullptr);
    // A bound control, or null.
    QWidget* Control(const std::string& name) const;
    // The names the package binds on its page and on the window.
    virtual std::vector<std::string> ControlNames() const = 0;
    virtual std::vector<std::string> WindowControlNames() const { return {}; }

private:
    std::map<std::string, QWidget*> controls_;
};

#define KALVERIN_UI_PACKAGE(Name, Base, ...)                                           \
    class Name : public Base {                                                         \
        KALVERIN_CLASS(Name)                                                           \
        std::vector<std::string> ControlNames() const override { return __VA_ARGS__; } \
    };

KALVERIN_UI_PACKAGE(TTableSourceUIPackage, TUIPackage,
                    {"lblSourceSchema", "cbbSourceSchema", "chkShowViews", "lblSourceTable", "cbbSourceTable",
                     "btnShowSourceTableData"})
KALVERIN_UI_PACKAGE(TQuerySourceUIPackage, TUIPackage, {"edtSql", "btnGetFields", "btnRun"})
KALVERIN_UI_PACKAGE(TSchemaChoiceUIPackage, TUIPackage,
                    {"lblSourceSchema", "cbbSourceSchema", "chkShowViews", "grdTableList", "btnSelectAll",
                     "btnSelectNone"})
KALVERIN_UI_PACKAGE(TTableDestUIPackage, TUIPackage,
                    {"lblDestSchema", "cbbDestSchema", "cbbDestTable", "btnNewTable", "btnRefreshTables", "cbbLoadType",
                     "lblUpdateKey", "cbbUpdateKey", "btnShowTableData", "btnShowTableCount", "grdFields",
                     "btnSelectAll", "btnSelectNone"})
KALVERIN_UI_PACKAGE(TSchemaContainUIPackage, TUIPackage,
                    {"lblDestSchema", "cbbDestSchema", "grdTableList", "rgConvertType"})
KALVERIN_UI_PACKAGE(TItemMapUIPackage, TUIPackage, {"grdTables", "btnSelectAll", "btnSelectNone"})
KALVERIN_UI_PACKAGE(TConvertRowsSelectUIPackage, TUIPackage,
                    {"cbbConvertRows", "edtConvertRows", "edtSkipRows", "lblSkipRows"})
KALVERIN_UI_PACKAGE(TConvertMiscUIPackage, TUIPackage, {"edtErrorsToAllow", "edtLogFile", "cbbVerify"})
KALVERIN_UI_PACKAGE(TGridPreviewUIPackage, TUIPackage, {"grdPreview"})
KALVERIN_UI_PACKAGE(TOutputUIPackage, TUIPackage, {"pbConvert", "lblMessage", "lblNotify", "lblPercent", "memOutput"})

#undef KALVERIN_UI_PACKAGE

// The run page of one item: its output and the window's "View".
class TConvertExecuteUIPackage : public TOutputUIPackage {
    KALVERIN_CLASS(TConvertExecuteUIPackage)
    std::vector<std::string> WindowControlNames() const override { return {"btnView"}; }
};

// The run page of several items: also the item grid and the second bar.
class TNItemConvertExecuteUIPackage : public TConvertExecuteUIPackage {
    KALVERIN_CLASS(TNItemConvertExecuteUIPackage)
    std::vector<std::string> ControlNames() const override;
};

// A source package with the data grid of the source's sample rows added.
class TShowDataSourceUIPackage : public TUIPackage {
    KALVERIN_CLASS(TShowDataSourceUIPackage)
public:
    void SetWrapped(std::unique_ptr<TUIPackage> wrapped) { wrapped_ = std::move(wrapped); }
    std::vector<std::string> ControlNames() const override;

private:
    std::unique_ptr<TUIPackage> wrapped_;
};

// Registers the packages under their unit names ("UTableDestUIPackage.
// TTableDestUIPackage", ...); registering again is harmless.
void RegisterWizardUIPackages();

// The package registered as `name` (without "T"); fails with the class
// registry's message when there is none.
std::unique_ptr<TUIPackage> NewUIPackage(const std::string& name);

}  // namespace kalverin
