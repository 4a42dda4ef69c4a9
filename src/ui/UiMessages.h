#pragma once
// The message boxes and small questions of the desktop program, in one place.
// Each goes through a replaceable handler so that Qt Test suites can answer
// them without a modal loop; by default they are ordinary QMessageBox and
// QInputDialog windows. Main thread only.

#include <functional>
#include <string>

class QWidget;

namespace kalverin {

enum class TMessageKind { Information, Error, Question, TextInput, Text };

// One request: kind, window title, text, and for TextInput the proposed value.
struct TMessageRequest {
    TMessageKind Kind = TMessageKind::Information;
    std::string Title;
    std::string Text;
    std::string Value;
};

// Returns true for OK/Yes; a TextInput answer goes into `value`.
using TMessageHandler = std::function<bool(const TMessageRequest& request, std::string& value)>;

// Replaces the handler (an empty one restores the message boxes); returns the old one.
TMessageHandler SetMessageHandler(TMessageHandler handler);

void ShowInformation(QWidget* parent, const std::string& text, const std::string& title = "Kalverin");
void ShowError(QWidget* parent, const std::string& text, const std::string& title = "Error");
// OK/Cancel question; true for OK.
bool AskOkCancel(QWidget* parent, const std::string& text, const std::string& title = "Confirm");
// Shows a longer text (a file's content) read-only in a window of its own.
void ShowText(QWidget* parent, const std::string& title, const std::string& text);
// Asks for one text; false when cancelled (`value` then stays as it was).
bool AskText(QWidget* parent, const std::string& title, const std::string& label, std::string& value);

}  // namespace kalverin
