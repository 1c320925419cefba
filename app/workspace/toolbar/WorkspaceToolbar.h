#pragma once

// The workspace window's toolbar: sidebar button, the centred title of the selection, refresh,
// inspector button. It belongs to the workspace view (it comes and goes with it) and is fed a
// fresh content value on every render of the window.

#include <QWidget>

#include "app/ui/ElidedLabel.h"
#include "app/workspace/toolbar/WorkspaceToolbarTitle.h"

#include <functional>

class QLabel;
class QToolButton;

namespace tandril {


struct WorkspaceToolbarContent {
    WorkspaceToolbarTitle title;
    bool isRefreshingDisabled = false;
    bool inspectorVisible = true;
    bool sidebarVisible = true;
};

class WorkspaceToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceToolbar(QWidget* parent = nullptr);

    void update(const WorkspaceToolbarContent& content);

    QToolButton* sidebarButton() const { return sidebarButton_; }
    QToolButton* refreshButton() const { return refreshButton_; }
    QToolButton* inspectorButton() const { return inspectorButton_; }
    // The centred title item: its symbol and two lines.
    QWidget* titleItem() const { return titleItem_; }
    QLabel* titleIcon() const { return titleIcon_; }
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }

protected:
    void changeEvent(QEvent* event) override;

signals:
    void toggleSidebarRequested();
    void refreshRequested();
    void toggleInspectorRequested();

private:
    void renderTitleIcon();

    QToolButton* sidebarButton_;
    QWidget* titleItem_;
    QLabel* titleIcon_;
    QString titleSymbol_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
    QToolButton* refreshButton_;
    QToolButton* inspectorButton_;
};

} // namespace tandril
