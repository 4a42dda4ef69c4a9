#pragma once
// The wizard page that picks the tables of one source schema for a
// many-to-many session. Catalogue errors propagate. Main thread only.

#include <string>
#include <vector>

#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TConvertSession;
class TNItemSourceSetOptions;

// The tables chosen from one source schema.
class TSourceSetController : public TDataConvertController {
public:
    struct TRow {
        bool Include = false;
        std::string Table;
    };
    struct TView {
        bool HasSchemas = true;
        std::vector<std::string> Schemas;
        std::string Schema;
        bool ShowViews = false;
        std::vector<TRow> Rows;
    };
    std::string ClassName() const override { return "TNItemSourceSetController"; }
    void Attach(TConvertSession& session) override;
    TView View;

    void FillSchemas();
    void ChooseSchema(const std::string& schema);
    void SetShowViews(bool show);
    void SelectAll(bool include);
    void Validate() override;
    // The checked table names, in grid order.
    std::vector<std::string> CheckedTables() const;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    void RefreshRows(const std::vector<std::string>& checked);
    TNItemSourceSetOptions* model_ = nullptr;
};

}  // namespace kalverin
