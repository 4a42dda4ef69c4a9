#pragma once
// The object tree's model: a root named after the database (or the chosen
// schema), with the folders "Tables" and "Views" holding the names the
// catalogue reader lists for one schema. Filled on the main thread; a
// catalogue failure leaves the folders empty and is passed on to the caller.

#include <QStandardItemModel>
#include <string>

namespace kalverin {

class TDBDictionary;

enum class TCatalogNode { Root = 1, Tables, Views, Table, View };

class TCatalogModel : public QStandardItemModel {
    Q_OBJECT
public:
    static constexpr int KindRole = Qt::UserRole + 1;

    explicit TCatalogModel(QObject* parent = nullptr) : QStandardItemModel(parent) {}

    // Lists the tables and views of `schema`; the root reads `rootName`.
    void Fill(TDBDictionary& dictionary, const std::string& schema, const std::string& rootName);

    static TCatalogNode KindOf(const QModelIndex& index);
    QModelIndex TablesFolder() const;
    QModelIndex ViewsFolder() const;
    // The index of a table or view by name (invalid when absent).
    QModelIndex FindObject(TCatalogNode kind, const QString& name) const;
};

}  // namespace kalverin
