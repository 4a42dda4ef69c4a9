#pragma once
// Warnings of the DBF store: things the store repaired on its own that a user
// should still hear about (an index file rebuilt after a killed writer). The
// store has no logger of its own; the layer above installs a handler that
// writes to its log. Without one, warnings go to standard error. Safe to use
// from several threads; a handler must not throw.

#include <functional>
#include <string>

namespace kalverin {

using TDBFWarningHandler = std::function<void(const std::string& text)>;

// Installs the handler (an empty function restores standard error).
void SetDBFWarningHandler(TDBFWarningHandler handler);
// Hands one warning to the handler.
void DBFWarning(const std::string& text);
// From inside a catch block of a clean-up that goes on after a failure:
// warns "context: cause" with the caught exception's message. Never raises.
void DBFWarningOfCaught(const std::string& context) noexcept;
// Hands `text` to the handler the first time this process warns about
// `subject` (a table file) for `kind` of repair; later calls say nothing.
void DBFWarningOnce(const std::string& subject, const std::string& kind, const std::string& text);

}  // namespace kalverin
