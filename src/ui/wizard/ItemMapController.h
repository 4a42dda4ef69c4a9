#pragma once
// The wizard page of a many-to-many session's pairs of source and
// destination tables and their field maps. Catalogue errors propagate.
// Main thread only.

#include <string>
#include <vector>

#include "ui/wizard/DataConvertController.h"
#include "ui/wizard/FieldMap.h"

namespace kalverin {

class TConvertSession;
class TNItemSourceSetOptions;
class TNItemDestSetOptions;
class TNToNItemMapOptions;

// The pairs of a many-to-many session and their field maps.
class TItemMapController : public TDataConvertController {
public:
    struct TRow {
        bool Include = true;
        std::string Source;
        std::string Dest;
        std::string Watermark;  // the item's watermark column; empty: none
    };
    std::string ClassName() const override { return "TNToNItemMapController"; }
    void Attach(TConvertSession& session) override;
    std::vector<TRow> Rows;
    // The destination schema's tables followed by "To Be Created".
    std::vector<std::string> DestChoices;

    // Rows for the chosen source tables; a table without a stored pair gets
    // the destination of its name (a dotted name cut at its last dot), else
    // the one named as the destination's table creator would name a table
    // made for it, else "To Be Created"; pairs with an existing table and no
    // field map are mapped automatically.
    void Enter();
    void SelectAll(bool include);
    // The "Map Fields" rows of row `row`: its stored field map, else mapped
    // automatically. Refuses a row whose destination is "To Be Created".
    TFieldMapRows FieldsOf(size_t row, std::vector<std::string>* destFields = nullptr);
    // The format choices of the destination fields of the last FieldsOf.
    TFormatChoicesOf FieldChoices;
    void StoreFields(size_t row, const TFieldMapRows& rows);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    bool DestExists(const std::string& name) const;
    std::vector<std::string> SourceColumns(const std::string& table) const;
    TNToNItemMapOptions* model_ = nullptr;
    TNItemSourceSetOptions* sources_ = nullptr;
    TNItemDestSetOptions* dests_ = nullptr;
};

}  // namespace kalverin
