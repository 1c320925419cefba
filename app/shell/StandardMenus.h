#pragma once

// The desktop's own menus around Tandril's: Edit (undo, redo, cut, copy, paste and select all,
// acting on the focused text field), View (full screen) and Window (minimize, zoom and the main
// window). Edit items are enabled only for what the focused field can do: a disabled item
// ignores its shortcut, so the keys keep reaching lists and other widgets that handle them
// themselves. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tandril {

class StandardMenus : public QObject {
    Q_OBJECT
public:
    // `window`: the window whose menu bar holds the menus (minimized, zoomed, full screen);
    // `showMainWindow`: brings the main window forward.
    StandardMenus(QWidget* window, std::function<void()> showMainWindow, QObject* parent = nullptr);
    ~StandardMenus() override;

    QMenu* editMenu() const { return edit_; }
    QMenu* viewMenu() const { return view_; }
    QMenu* windowMenu() const { return windowMenu_; }
    // The item whose title key is `titleKey`.
    QAction* action(const std::string& titleKey) const;

    // Re-reads the focused field and the window: enabled states and titles.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // In this order: the text fields' helpers take the position.
    enum class Edit { undo, redo, cut, copy, paste, selectAll };
    struct Item {
        std::string key;
        QAction* action;
    };

    QAction* addEdit(const char* key, Edit edit, int standardKey);
    void perform(Edit edit);
    bool can(Edit edit) const;
    void followFocus(QWidget* now);

    QPointer<QWidget> window_;
    std::function<void()> showMainWindow_;
    QMenu* edit_;
    QMenu* view_;
    QMenu* windowMenu_;
    std::vector<Item> items_;
    std::vector<std::pair<Edit, QAction*>> edits_;
    QAction* fullScreen_ = nullptr;
    QAction* zoom_ = nullptr;
    // The text field whose changes re-enable the Edit items.
    QPointer<QWidget> field_;
    std::vector<QMetaObject::Connection> fieldConnections_;
};

} // namespace tandril
