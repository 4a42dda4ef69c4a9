#pragma once
// The wizard page of one source query: its text and, on "Show Data", the
// columns and sample rows it returns. Query errors propagate. Main thread only.

#include <string>

#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TConvertSession;
class TQuerySourceOptions;

// The result of one query.
class TQuerySourceController : public TDataConvertController {
public:
    struct TView {
        std::string Sql;
        TSampleGrid Data;
    };
    std::string ClassName() const override { return "TQuerySourceController"; }
    void Attach(TConvertSession& session) override;
    TView View;
    // "Show Data": runs the query for its columns and sample rows.
    void ShowData();
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TQuerySourceOptions* model_ = nullptr;
};

}  // namespace kalverin
