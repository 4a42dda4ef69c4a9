#pragma once
// The child windows of the main window: a QMdiArea in tab mode whose tabs
// carry the windows' captions, with a popup menu to close or rename a tab.
// The arrange commands switch the area to free-floating windows. The pager
// does not own the area; the area owns its windows.

#include <QObject>
#include <string>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace kalverin {

class TMDIPager : public QObject {
    Q_OBJECT
public:
    explicit TMDIPager(QMdiArea& area);

    // Adds `window` as a maximized child with a tab named `caption`.
    QMdiSubWindow* Open(QWidget* window, const std::string& caption);
    // Renames the tab and its window; a name blank after trimming is ignored.
    bool Rename(QMdiSubWindow* child, const std::string& name);
    // Closes every child, the last first.
    void CloseAll();
    int Count() const;
    // Back to tabs (after cascade or tile).
    void UseTabs();
    void UseWindows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTabMenu(const QPoint& at);
    QMdiArea& area_;
};

}  // namespace kalverin
