/*
 * Keeps one process-wide maker function; MakeBadFile calls it and returns null while no maker is
 * set.
 */
#include "session/BadFileMaker.h"

#include "engine/BadRowSink.h"

namespace kalverin {

namespace {
std::function<std::unique_ptr<TBadRowSink>()> maker;
}

void SetBadFileMaker(std::function<std::unique_ptr<TBadRowSink>()> func) { maker = std::move(func); }

std::unique_ptr<TBadRowSink> MakeBadFile() { return maker ? maker() : nullptr; }

}  // namespace kalverin
