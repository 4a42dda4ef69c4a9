/*
 * Binds the query page to the session's current query source options. Loading copies the stored
 * query into the view, and only a non-blank query is run there for sample rows. Saving copies the
 * text back. Show Data stores the edited text and prepares a conversion to fill the sample grid.
 */
#include "ui/wizard/QuerySourceController.h"

#include "base/TextUtil.h"
#include "session/ConvertSession.h"
#include "session/SessionValues.h"
#include "session/SourceOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

void TQuerySourceController::Attach(TConvertSession& session) {
    // A reference dynamic_cast throws std::bad_cast when the current source is not query options.
    model_ = &dynamic_cast<TQuerySourceOptions&>(session.SourceSet().Current());
}

void TQuerySourceController::ShowData() {
    View.Data = {};
    // Both sides are trimmed and line-break-normalized, so only a real edit, not whitespace,
    // clears the model's selection.
    const bool changed = NormalizeLineBreaks(Trim(View.Sql)) != NormalizeLineBreaks(Trim(model_->Sql));
    model_->Sql = View.Sql;
    if (changed) model_->ClearSelection();
    model_->PrepareConvert();
    View.Data = SampleGridOf(*model_, false);
}

void TQuerySourceController::Validate() {
    if (Trim(View.Sql).empty()) throw EWizardCheck("Please input query.", "edtSql");
}

void TQuerySourceController::DoLoad() {
    View = {};
    View.Sql = model_->Sql;
    if (!Trim(View.Sql).empty()) {
        model_->PrepareConvert();
        View.Data = SampleGridOf(*model_, false);
    }
}

void TQuerySourceController::DoSave() { model_->Sql = View.Sql; }

}  // namespace kalverin
