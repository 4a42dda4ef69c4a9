#pragma once
// The object tree of one database side (the "Source DB" or "Target DB" tab):
// a schema list shown where the side has schemas, a tree of the chosen
// schema's tables and views, and its popup menu ("Refresh", "Create Table",
// "Drop Table", "View Table Struct", then the main window's own items).
// Bound to a side's database object factory while the side is logged on;
// the factory is not owned. Main thread only.

#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QMenu;
class QTreeView;
class QAction;

namespace kalverin {

class TCatalogModel;
class TDBObjectFactory;

class TDBObjectView : public QWidget {
    Q_OBJECT
public:
    explicit TDBObjectView(QWidget* parent = nullptr);

    // Shows the side's objects; the schema list only for kinds with schemas.
    void Bind(TDBObjectFactory* factory);
    // Forgets the side and empties the tree.
    void Clear();
    // Lists the objects of the chosen schema again.
    void Refresh();
    TDBObjectFactory* Factory() const { return factory_; }

    // The current schema ("" for kinds without schemas).
    std::string Schema() const { return schema_; }
    // The selected table or view; false when the selection is neither.
    bool SelectedObject(std::string& name, bool& isView) const;
    bool SelectObject(const std::string& name, bool isView);

    // Adds the main window's items after the tree's own ones.
    void AddMenuActions(const QList<QAction*>& actions);

    QTreeView* Tree() const { return tree_; }
    QComboBox* SchemaList() const { return schemas_; }
    TCatalogModel* Model() const { return model_; }
    QMenu* PopupMenu() const { return menu_; }

    // "Drop Table": asks, drops the selected table and lists the objects again.
    void DropSelectedTable();

signals:
    void objectActivated();
    void createTableRequested();
    void viewTableStructRequested();

private:
    void SchemaChosen(const QString& schema);
    void UpdateActions();

    TDBObjectFactory* factory_ = nullptr;
    std::string schema_;
    std::string rootName_;
    QLabel* schemaLabel_ = nullptr;
    QComboBox* schemas_ = nullptr;
    QTreeView* tree_ = nullptr;
    TCatalogModel* model_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* create_ = nullptr;
    QAction* drop_ = nullptr;
    QAction* viewStruct_ = nullptr;
    bool filling_ = false;
};

}  // namespace kalverin
