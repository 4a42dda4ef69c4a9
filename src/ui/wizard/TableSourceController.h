#pragma once
// The wizard page of one source table or view: the schema and table lists
// from the source catalogue and the chosen table's sample rows. Catalogue
// errors propagate. Main thread only.

#include <string>
#include <vector>

#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TConvertSession;
class TTableSourceOptions;

// One source table or view: schema, "Show Views", table and its sample rows.
class TTableSourceController : public TDataConvertController {
public:
    struct TView {
        bool HasSchemas = true;
        std::vector<std::string> Schemas;
        std::string Schema;
        bool ShowViews = false;
        std::vector<std::string> Tables;
        std::string Table;
        TSampleGrid Data;
    };
    std::string ClassName() const override { return "TTableSourceController"; }
    void Attach(TConvertSession& session) override;
    TView View;

    // Fills the schema list; the schema starts as the model's, else the catalogue's default.
    void FillSchemas();
    void ChooseSchema(const std::string& schema);
    void SetShowViews(bool show);
    // Reads the chosen table's columns and sample rows (a new table converts all its columns).
    void ChooseTable(const std::string& table);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    void RefreshTables();
    TTableSourceOptions* model_ = nullptr;
};

}  // namespace kalverin
