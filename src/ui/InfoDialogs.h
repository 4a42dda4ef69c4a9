#pragma once
// The small windows of the Help and Database menus: "Database Information"
// (with "Copy"), the log viewer of "Show Log" and the about box.

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace kalverin {

// "[Source DB]" CR LF source CR LF CR LF "[Target DB]" ...; a block is left
// out when its description is empty.
std::string DatabaseInformationText(const std::string& source, const std::string& target);

// A read-only text with "Copy" (optional) and "Close".
class TTextDialog : public QDialog {
    Q_OBJECT
public:
    TTextDialog(const QString& title, const QString& text, bool withCopy, QWidget* parent = nullptr);
    QPlainTextEdit* Text() const { return text_; }

private:
    QPlainTextEdit* text_;
};

// The about box text: product name and version.
std::string AboutText();

}  // namespace kalverin
