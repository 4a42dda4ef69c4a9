#pragma once
// Finding the wizard's widgets by object name and choosing list entries as a
// user would, for the wizard suites.

#include <QComboBox>
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace kalverin::test {

// The child widget of that object name and type; raises naming it when there is none.
template <class T>
T& Find(QWidget& parent, const char* name) {
    T* widget = parent.findChild<T*>(name);
    if (!widget) throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
}

// Chooses an entry of a list as a user would.
inline void Choose(QWidget& page, const char* name, const std::string& text) {
    auto& combo = Find<QComboBox>(page, name);
    combo.setCurrentText(QString::fromStdString(text));
    emit combo.textActivated(QString::fromStdString(text));
}

}  // namespace kalverin::test
