/*
 * Moves the last page's run settings between the session and View, keeping every number as text so
 * the page shows exactly what was typed. DoLoad reads the rows window, skip rows, errors to allow,
 * log file, verify mode and jobs, then calls FillSummary. Validate checks the typed numbers and
 * the log file. DoSave parses the numbers again and falls back to 0 or the default wherever
 * parsing fails.
 */
#include "ui/wizard/SummaryController.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/TextUtil.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/NToNItemMapOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

void TSummaryController::FillSummary() {
    View.Summary = session_->GetDescription();
    View.Preview = {};
    // A preview is made only for a session that is not many-to-many, from the current source's
    // sample rows.
    if (!session_->ConvertType().IsNToN()) View.Preview = SampleGridOf(session_->SourceSet().Current(), true);
}

void TSummaryController::Validate() {
    long long value = 0;
    // The row count is checked only for "Part"; for "All" the field is ignored. "-5" fails here,
    // whereas errors to allow below accepts any whole number, negatives included.
    if (View.RowsType == "Part" && (!TryParseInt64(Trim(View.Rows), value) || value < 0)) {
        throw EWizardCheck("The number of rows to convert must be a whole number of 0 or more.", "edtConvertRows");
    }
    if (!TryParseInt64(Trim(View.SkipRows), value) || value < 0) {
        throw EWizardCheck("The number of rows to skip must be a whole number of 0 or more.", "edtSkipRows");
    }
    if (!TryParseInt64(Trim(View.ErrorsToAllow), value)) {
        throw EWizardCheck("Errors to allow must be a whole number.", "edtErrorsToAllow");
    }
    const std::string file = Trim(View.LogFile);
    if (file.empty()) return;
    // Append mode creates a missing file but leaves an existing file's contents alone; the probe
    // closes when it goes out of scope.
    std::ofstream probe(file, std::ios::app);
    if (!probe) {
        // strerror(errno) gives the system's reason for the failed open, and it is read before any
        // other call.
        const std::string reason = std::strerror(errno);
        View.LogFile.clear();
        throw EWizardCheck("Can not create log file \"" + file + "\": " + reason + ", please select another file.",
                           "edtLogFile");
    }
}

void TSummaryController::DoLoad() {
    View = {};
    const TConvertRowsSelectOptions& rows = session_->RowsSelect();
    View.RowsType = rows.IsPart() ? "Part" : "All";
    View.Rows = std::to_string(rows.IsPart() ? rows.LoadRows : 0);
    View.SkipRows = std::to_string(rows.SkipRows);
    View.ErrorsToAllow = std::to_string(session_->Misc().ErrorsToAllow);
    View.LogFile = session_->Misc().LogFile.empty() ? DefaultSessionLogFile() : session_->Misc().LogFile;
    View.Verify = session_->Misc().Verify.empty() ? "None" : session_->Misc().Verify;
    // Jobs are offered only when the item map is the many-to-many kind.
    View.JobsOffered = dynamic_cast<TNToNItemMapOptions*>(&session_->ItemMap()) != nullptr;
    View.Jobs = session_->Misc().Jobs;
    FillSummary();
}

void TSummaryController::DoSave() {
    long long value = 0;
    TConvertRowsSelectOptions& rows = session_->RowsSelect();
    rows.LoadRowsType = View.RowsType;
    // For "All", LoadRows is stored as 0. For example, "Part" with " 200 " is trimmed and saved as
    // 200.
    rows.LoadRows = View.RowsType == "Part" && TryParseInt64(Trim(View.Rows), value) ? value : 0;
    rows.SkipRows = TryParseInt64(Trim(View.SkipRows), value) ? value : 0;
    session_->Misc().ErrorsToAllow =
        TryParseInt64(Trim(View.ErrorsToAllow), value) ? value : TConvertMiscOptions::DefaultErrorsToAllow;
    session_->Misc().LogFile = Trim(View.LogFile);
    session_->Misc().Verify = VerifyModeName(View.Verify);
    // The count is clamped to 1..MaxJobs, so 0 becomes 1. When jobs are not offered, the stored
    // count stays as it was.
    if (View.JobsOffered) session_->Misc().Jobs = std::clamp(View.Jobs, 1, TConvertMiscOptions::MaxJobs);
}

}  // namespace kalverin
