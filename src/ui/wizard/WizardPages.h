#pragma once
// The work areas of the wizard's pages: widgets inside the wizard's window,
// not dialogs of their own. Each page's object name is the dialog class the
// session kind names for it ("TOpenTableDlg", "TItemMapDlg", ...), which the
// wizard's messages quote. A page holds the controls by the names the
// wizard's packages look for ("cbbSourceSchema", "grdFields", ...), shows its
// controller's view (ShowView) and writes the user's entries back into it
// (PullView). Commands on a page (choosing a schema or table, "Show Data",
// "Select All") go straight to the controller; its errors are shown in a
// message box.
// Main thread only.

#include "ui/wizard/WizardPageWidget.h"
#include "ui/wizard/OpenTablePage.h"
#include "ui/wizard/OpenQueryPage.h"
#include "ui/wizard/SourceSchemaPage.h"
#include "ui/wizard/SetTablePage.h"
#include "ui/wizard/DestSchemaPage.h"
#include "ui/wizard/ItemMapPage.h"
#include "ui/wizard/SummaryPage.h"
