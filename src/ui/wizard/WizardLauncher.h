#pragma once
// Opens the conversion wizard from its host, the main window: a new session
// of one of the four kinds, or a saved session file (asked for when `file` is
// empty), which opens on its summary page. The wizard's "View" commands open
// SQL windows of the host's sides. Main thread only; returns when the wizard
// closes, after the host's object trees have read their lists again.

#include <string>

#include "ui/wizard/WizardHost.h"

namespace kalverin {

// 0 table to table, 1 query to table, 2 tables to tables, 3 similar tables to one table.
std::string ConvertTypeOfWizardKind(int kind);
void RunConversionWizard(TWizardHost& host, int kind, bool openFile, const std::string& file = {});
// Opens a session file in the wizard of the kind its extension names; a file
// that is no session file is refused with "invalid session file: " + path.
void OpenSessionFileInWizard(TWizardHost& host, const std::string& file);

}  // namespace kalverin
