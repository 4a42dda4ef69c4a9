#pragma once
// The base of the conversion wizard's page controllers: each knows one
// option model of the session and one view (a plain struct with what the
// page shows), copies one into the other, checks the view and does the
// page's work, so that every rule is tested without a window. Errors of a
// load or save come back naming the controller. Main thread only.

#include <string>
#include <vector>

#include "base/RttiUtil.h"

namespace kalverin {

class TConvertSession;
class TDBDictionary;

// A grid of sample rows: a header of column names and at most 10 rows.
struct TSampleGrid {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

class TDataConvertController : public TObject {
public:
    static constexpr const char* StaticClassName = "TDataConvertController";
    // Takes the controller's model (or models) from the session; called once,
    // right after the controller is made by its registered class name.
    virtual void Attach(TConvertSession& session) = 0;
    // Model into view; errors come back as "Class: <name>.LoadSessionOptions, <message>".
    void LoadSessionOptions();
    // View into model; errors as "Class: <name>.SaveSessionOptions, <message>".
    void SaveSessionOptions();
    // Raises EWizardCheck for the first thing the page must not pass with.
    virtual void Validate() {}
    // Messages the last load gave (names stored in the session that the
    // catalogue no longer lists); shown by the page, they stop nothing.
    std::vector<std::string> LoadNotes;

protected:
    virtual void DoLoad() {}
    virtual void DoSave() {}
};

// The source and destination catalogue readers of the published context.
TDBDictionary& SourceDictionary();
TDBDictionary& DestDictionary();

}  // namespace kalverin
