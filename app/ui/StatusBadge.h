#pragma once

#include "core/GitStatus.h"

#include <QColor>
#include <QWidget>

namespace tandril {

// The compact git-status capsule: green when the worktree is known to be clean and in step
// with its upstream, orange otherwise (an unknown status included).
class StatusBadge : public QWidget {
public:
    explicit StatusBadge(GitStatus status = {}, QWidget* parent = nullptr);

    void setStatus(const GitStatus& status);
    const GitStatus& status() const { return status_; }

    static bool isCleanBadge(const GitStatus& status);
    QColor tint() const;
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont badgeFont() const;

    GitStatus status_;
};

} // namespace tandril
