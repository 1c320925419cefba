#pragma once

// The worktree status badge (the tinted capsule of the sidebar and the worktree table) as a
// widget of its own, for places that lay it out beside other widgets: the repository page's
// "Brakel" mark. It is drawn exactly as the sidebar draws it, never selected.

#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QWidget>

namespace tandril {

class WorktreeStatusBadgeView : public QWidget {
public:
    explicit WorktreeStatusBadgeView(QWidget* parent = nullptr);

    void setBadge(const QString& title, const QColor& color);
    const WorktreeStatusBadge& badge() const { return badge_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WorktreeStatusBadge badge_;
};

} // namespace tandril
