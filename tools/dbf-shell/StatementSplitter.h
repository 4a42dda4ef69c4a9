#pragma once
// Splits a script into statements at ";" outside quotes and comments.

#include <string>
#include <vector>

namespace kalverin {

// The statements of `script`, trimmed; empty statements are left out.
std::vector<std::string> SplitStatements(const std::string& script);

}  // namespace kalverin
