#pragma once

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QWidget>

#include "app/workspace/sidebar/SidebarOverlayState.h"

#include <functional>

class QLabel;
class QPushButton;

namespace tandril {

// What covers the outline when there is nothing to list: no repositories (with a button that
// adds one) or no match for the filter. The `none` state shows nothing and takes no space.
class SidebarEmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarEmptyStateView(QWidget* parent = nullptr);

    void setState(SidebarOverlayState state);
    SidebarOverlayState state() const { return state_; }
    // Each press starts the add flow once, after the press has returned.
    void setOnAddRepository(std::function<void()> action) { onAddRepository_ = std::move(action); }

    QString title() const;
    QString description() const;
    QPushButton* addButton() const { return addButton_; }

private:
    SidebarOverlayState state_ = SidebarOverlayState::none;
    std::function<void()> onAddRepository_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* addButton_;
};

} // namespace tandril
