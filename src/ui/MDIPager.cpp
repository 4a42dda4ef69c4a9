#include "ui/MDIPager.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>

#include "base/TextUtil.h"
#include "ui/UiMessages.h"

namespace kalverin {

TMDIPager::TMDIPager(QMdiArea& area) : QObject(&area), area_(area) {
    area_.setViewMode(QMdiArea::TabbedView);
    area_.setTabsClosable(true);
    area_.setTabsMovable(true);
    area_.setDocumentMode(true);
    if (auto* bar = area_.findChild<QTabBar*>()) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QTabBar::customContextMenuRequested, this, &TMDIPager::ShowTabMenu);
    }
}

QMdiSubWindow* TMDIPager::Open(QWidget* window, const std::string& caption) {
    window->setWindowTitle(QString::fromStdString(caption));
    QMdiSubWindow* child = area_.addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->showMaximized();
    area_.setActiveSubWindow(child);
    return child;
}

bool TMDIPager::Rename(QMdiSubWindow* child, const std::string& name) {
    if (!child || Trim(name).empty()) return false;
    child->widget()->setWindowTitle(QString::fromStdString(name));
    child->setWindowTitle(QString::fromStdString(name));
    return true;
}

void TMDIPager::CloseAll() {
    const auto children = area_.subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->close();
    }
}

int TMDIPager::Count() const { return area_.subWindowList().size(); }

void TMDIPager::UseTabs() { area_.setViewMode(QMdiArea::TabbedView); }

void TMDIPager::UseWindows() { area_.setViewMode(QMdiArea::SubWindowView); }

void TMDIPager::ShowTabMenu(const QPoint& at) {
    auto* bar = area_.findChild<QTabBar*>();
    if (!bar) return;
    const int tab = bar->tabAt(at);
    const auto children = area_.subWindowList(QMdiArea::CreationOrder);
    if (tab < 0 || tab >= children.size()) return;
    QMdiSubWindow* child = children[tab];
    QMenu menu;
    menu.addAction(tr("Close"), child, &QMdiSubWindow::close);
    menu.addAction(tr("Rename"), this, [this, child] {
        std::string name = child->windowTitle().toStdString();
        if (AskText(&area_, "Rename Tab Name", "Tab name:", name)) Rename(child, name);
    });
    menu.exec(bar->mapToGlobal(at));
}

}  // namespace kalverin
