#pragma once
// EWizardCheck: a refusal of a wizard page's check. It carries the message
// the user sees, the object name of the control that gets the focus and, for
// grids, the 0-based row concerned (-1 for none). Thrown by the wizard's
// controllers; the page shows it and stays open.

#include <string>

#include "base/Error.h"

namespace kalverin {

class EWizardCheck : public EKalverinError {
public:
    EWizardCheck(const std::string& message, std::string control, int row = -1)
        : EKalverinError(message), Control(std::move(control)), Row(row) {}
    std::string Control;
    int Row;
};

}  // namespace kalverin
