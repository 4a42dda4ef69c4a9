#pragma once
// Making the bad file of a conversion item (where failed rows are copied).
// The maker is set by whoever links the bad file writer (the application, or
// a test); without one an item runs without a bad file and failed rows are
// only counted and logged.

#include <functional>
#include <memory>

namespace kalverin {

class TBadRowSink;

void SetBadFileMaker(std::function<std::unique_ptr<TBadRowSink>()> maker);
std::unique_ptr<TBadRowSink> MakeBadFile();

}  // namespace kalverin
