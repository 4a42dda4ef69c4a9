#pragma once
// The wizard's last page: rows window, errors to allow, log file, the items
// run at once, verification, and the session's description and preview.
// Main thread only.

#include <string>

#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TConvertSession;

// Rows window, errors to allow, log file, the items run at once (offered for
// a many-to-many session only); the session description and preview.
class TSummaryController : public TDataConvertController {
public:
    struct TView {
        std::string Summary;
        std::string RowsType = "All";  // "All" or "Part"
        std::string Rows = "0";
        std::string SkipRows = "0";
        std::string ErrorsToAllow = "50";
        std::string LogFile;
        std::string Verify = "None";  // "None", "Count" or "Full"
        bool JobsOffered = false;
        int Jobs = 1;
        TSampleGrid Preview;
    };
    std::string ClassName() const override { return "TConvertMiscController"; }
    void Attach(TConvertSession& session) override { session_ = &session; }
    TView View;
    // The description and, for one destination table, the preview of the sample rows.
    void FillSummary();
    // Checks that the log file can be created; empties the field when not.
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    TConvertSession* session_ = nullptr;
};

}  // namespace kalverin
