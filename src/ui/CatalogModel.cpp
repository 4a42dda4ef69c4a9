/*
 * Fills a standard item model with one root row holding the tables folder at row 0 and the views
 * folder at row 1, then the dictionary's names; each item carries its node kind under KindRole,
 * which KindOf reads back.
 */
#include "ui/CatalogModel.h"

#include "db/catalogue/DBDictionary.h"

namespace kalverin {

namespace {

QStandardItem* MakeItem(const std::string& text, TCatalogNode kind) {
    auto* item = new QStandardItem(QString::fromStdString(text));
    item->setEditable(false);
    item->setData(static_cast<int>(kind), TCatalogModel::KindRole);
    return item;
}

}  // namespace

void TCatalogModel::Fill(TDBDictionary& dictionary, const std::string& schema, const std::string& rootName) {
    clear();
    auto* root = MakeItem(rootName, TCatalogNode::Root);
    auto* tables = MakeItem("Tables", TCatalogNode::Tables);
    auto* views = MakeItem("Views", TCatalogNode::Views);
    root->appendRow(tables);
    root->appendRow(views);
    appendRow(root);
    // The folders are in the model before the names are read, so a failing dictionary call leaves
    // them empty.
    for (const auto& name : dictionary.GetTableNames(schema)) tables->appendRow(MakeItem(name, TCatalogNode::Table));
    for (const auto& name : dictionary.GetViewNames(schema)) views->appendRow(MakeItem(name, TCatalogNode::View));
}

TCatalogNode TCatalogModel::KindOf(const QModelIndex& index) {
    // An invalid index yields TCatalogNode{}, value 0, which is none of the named kinds.
    return index.isValid() ? static_cast<TCatalogNode>(index.data(KindRole).toInt()) : TCatalogNode{};
}

QModelIndex TCatalogModel::TablesFolder() const {
    const QModelIndex root = index(0, 0);
    return root.isValid() ? index(0, 0, root) : QModelIndex();
}

QModelIndex TCatalogModel::ViewsFolder() const {
    const QModelIndex root = index(0, 0);
    return root.isValid() ? index(1, 0, root) : QModelIndex();
}

QModelIndex TCatalogModel::FindObject(TCatalogNode kind, const QString& name) const {
    // Any kind but Table searches the views folder; the first item whose text equals the name
    // exactly is returned.
    const QModelIndex folder = kind == TCatalogNode::Table ? TablesFolder() : ViewsFolder();
    for (int row = 0; row < rowCount(folder); ++row) {
        const QModelIndex child = index(row, 0, folder);
        if (child.data().toString() == name) return child;
    }
    return {};
}

}  // namespace kalverin
