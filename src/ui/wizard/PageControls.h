#pragma once
// The building blocks of the wizard's pages: controls made with the object
// names the wizard's packages look for, lists filled without signals, and
// the rows the source pages share. Main thread only; nothing here raises.

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace kalverin {

// What the wizard says wherever a watermark is chosen.
extern const QString WatermarkNote;

// The widest a sample grid's column starts.
constexpr int MaxColumnWidth = 200;

QString Q(const std::string& text);

// The widget with its object name set.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption);
// Fills the list and selects `current` (the edit text of an editable list) without signals.
void FillCombo(QComboBox& combo, const std::vector<std::string>& items, const std::string& current);
QTableWidgetItem* ReadOnly(const std::string& text);
QTableWidgetItem* Check(bool checked);
QTableWidget* Grid(QWidget* parent, const char* name, const QStringList& headers);
QComboBox* Combo(QWidget* parent, const char* name, bool editable);
// "Select All" and "Select None" in a row under a grid.
std::pair<QPushButton*, QPushButton*> AddSelectButtons(QWidget* parent, QVBoxLayout* layout);
// The "Schema" list and "Show Views" box of the source pages.
void AddSourceSchemaRows(QWidget* parent, QFormLayout* form, bool editable, QLabel*& label, QComboBox*& schema,
                         QCheckBox*& showViews);
void ShowSourceSchemaRows(QLabel& label, QComboBox& schema, QCheckBox& showViews, bool hasSchemas,
                          const std::vector<std::string>& schemas, const std::string& current, bool views);

}  // namespace kalverin
