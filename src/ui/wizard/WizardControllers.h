#pragma once
// The controllers of the conversion wizard's pages. Each knows one option
// model of the session and one view (a plain struct with what the page
// shows), copies the model into the view (LoadSessionOptions) and back
// (SaveSessionOptions), checks the view (Validate, raising EWizardCheck) and
// does the page's work (refilling lists from the catalogues, reading a
// source's columns and sample rows, mapping fields). Pages only show the
// view and forward the user's commands, so every rule is tested without a
// window. Catalogue reads go through the published convert context; their
// errors propagate. Main thread only.

#include "ui/wizard/DataConvertController.h"
#include "ui/wizard/TableSourceController.h"
#include "ui/wizard/QuerySourceController.h"
#include "ui/wizard/SourceSetController.h"
#include "ui/wizard/FieldMapController.h"
#include "ui/wizard/TableDestController.h"
#include "ui/wizard/DestSetController.h"
#include "ui/wizard/ItemMapController.h"
#include "ui/wizard/SummaryController.h"

namespace kalverin {

// Registers the controllers in the class registry under the names the
// session object factory's tables give them ("UTableSourceController.
// TTableSourceController", "USchemaChoiceController.TSchemaChoiceController",
// ...); registering again is harmless.
void RegisterWizardControllers();

}  // namespace kalverin
