#pragma once
// The columns map of one source into one destination table: automatic
// mapping, the field and format of each row, and the check of the map.
// Made and owned by the destination table's controller. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "ui/wizard/DataConvertController.h"
#include "ui/wizard/FieldMap.h"

namespace kalverin {

class TConvertSession;
class TSourceOptions;
class TTableDestOptions;

// The columns map of one source into one destination table.
class TFieldMapController : public TDataConvertController {
public:
    TFieldMapController(std::function<TSourceOptions&()> source, TTableDestOptions& dest)
        : source_(std::move(source)), dest_(dest) {}
    std::string ClassName() const override { return "TTableFieldMapController"; }
    // Made by its destination controller with the models it works on.
    void Attach(TConvertSession&) override {}
    TFieldMapRows Rows;
    std::vector<std::string> DestFields;  // the field list of the destination table
    std::string UpdateKey;                // set by the destination page before a check
    TFormatChoicesOf FormatChoices;

    void AutoMap();
    void SelectAll(bool include);
    // Sets the field of row `row` (with that field's format choices).
    void SetField(size_t row, const std::string& field);
    void Validate() override;

protected:
    void DoLoad() override;
    void DoSave() override;

private:
    std::function<TSourceOptions&()> source_;
    TTableDestOptions& dest_;
};

}  // namespace kalverin
