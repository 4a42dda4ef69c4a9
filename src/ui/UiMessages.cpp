/*
 * Routes every message box and small question through Ask, which calls the installed handler when
 * there is one and otherwise shows a Qt dialog. The handler is a single file-level function object
 * swapped by SetMessageHandler. The public helpers only build a TMessageRequest and pass it on.
 */
#include "ui/UiMessages.h"

#include <QInputDialog>

#include "ui/InfoDialogs.h"
#include <QMessageBox>

namespace kalverin {

namespace {

TMessageHandler handler;

// Information, Error and Text return true once closed. Question uses Yes/No buttons only when
// Value is "YesNo", otherwise OK/Cancel. TextInput writes `value` only on OK, and a kind outside
// the switch returns false.
bool ShowBox(QWidget* parent, const TMessageRequest& request, std::string& value) {
    const QString title = QString::fromStdString(request.Title);
    const QString text = QString::fromStdString(request.Text);
    switch (request.Kind) {
        case TMessageKind::Information: QMessageBox::information(parent, title, text); return true;
        case TMessageKind::Error: QMessageBox::critical(parent, title, text); return true;
        case TMessageKind::Question:
            if (request.Value == "YesNo")
                return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes;
            return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        case TMessageKind::Text: {
            TTextDialog dialog(title, text, false, parent);
            dialog.exec();
            return true;
        }
        case TMessageKind::TextInput: {
            bool ok = false;
            const QString answer = QInputDialog::getText(parent, title, text, QLineEdit::Normal,
                                                         QString::fromStdString(request.Value), &ok);
            if (ok) value = answer.toStdString();
            return ok;
        }
    }
    return false;
}

// Any non-empty handler takes over completely, including the answer placed in `value`.
bool Ask(QWidget* parent, const TMessageRequest& request, std::string& value) {
    if (handler) return handler(request, value);
    return ShowBox(parent, request, value);
}

}  // namespace

TMessageHandler SetMessageHandler(TMessageHandler replacement) {
    // The current handler is moved out before the new one is stored, so the caller gets it back to
    // reinstall later.
    TMessageHandler old = std::move(handler);
    handler = std::move(replacement);
    return old;
}

void ShowInformation(QWidget* parent, const std::string& text, const std::string& title) {
    std::string unused;
    Ask(parent, {TMessageKind::Information, title, text, {}}, unused);
}

void ShowError(QWidget* parent, const std::string& text, const std::string& title) {
    std::string unused;
    Ask(parent, {TMessageKind::Error, title, text, {}}, unused);
}

void ShowText(QWidget* parent, const std::string& title, const std::string& text) {
    std::string unused;
    Ask(parent, {TMessageKind::Text, title, text, {}}, unused);
}

bool AskOkCancel(QWidget* parent, const std::string& text, const std::string& title) {
    std::string unused;
    return Ask(parent, {TMessageKind::Question, title, text, {}}, unused);
}

bool AskYesNo(QWidget* parent, const std::string& text, const std::string& title) {
    std::string unused;
    return Ask(parent, {TMessageKind::Question, title, text, "YesNo"}, unused);
}

bool AskText(QWidget* parent, const std::string& title, const std::string& label, std::string& value) {
    // The answer starts as the current value, so a handler that accepts without writing leaves the
    // text unchanged; `value` changes only when Ask returns true.
    std::string answer = value;
    if (!Ask(parent, {TMessageKind::TextInput, title, label, value}, answer)) return false;
    value = answer;
    return true;
}

}  // namespace kalverin
