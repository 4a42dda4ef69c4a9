#pragma once
// The wizard page of a many-to-many session's destination schema and load
// type. Catalogue errors propagate. Main thread only.

#include <string>
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TConvertSession;
class TNItemDestSetOptions;

// The destination schema and load type of a many-to-many session.
class TDestSetController : public TDataConvertController {
public:
    struct TView : TSchemaTableLists {
        std::string LoadType = "Append";  // "Replace" or "Append"
    };
    std::string ClassName() const override { return "TNItemDestSetController"; }
    void Attach(TConvertSession& session) override;
    TView View;
    void FillLists();
    void ChooseSchema(const std::string& schema);

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TNItemDestSetOptions* model_ = nullptr;
};

}  // namespace kalverin
