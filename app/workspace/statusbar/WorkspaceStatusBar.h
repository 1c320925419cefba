#pragma once

// The thin bar below the window's panes: when the selected worktree was last refreshed (or
// which repository is being added), which command runs there, and an update pill. It owns no
// data; the window pushes its inputs on every render, and calls tick() from its relative-date
// ticker to keep the relative time current while the refresh segment can be seen.

// Qt first: moc misreads the standard library when it meets it before Qt's own headers.
#include <QWidget>

#include "app/ui/ElidedLabel.h"
#include "core/Json.h"

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tandril {

class PulsingDot;

struct WorkspaceStatusRunningTask {
    std::string commandName;
    std::string worktreeName;
    Date startedAt;
    bool operator==(const WorkspaceStatusRunningTask&) const = default;
};

struct WorkspaceStatusBarInputs {
    std::optional<Date> lastRefreshedAt;
    std::optional<std::string> importingRepositoryName;
    std::optional<WorkspaceStatusRunningTask> runningTask;
    bool showsUpdateAvailable = false;
    bool operator==(const WorkspaceStatusBarInputs&) const = default;
};

// What the bar shows for its inputs at `now`; an absent text hides its segment.
struct WorkspaceStatusBarTexts {
    std::optional<QString> refreshText;
    std::optional<QString> importText;
    std::optional<QString> runningTaskText;
    bool showsUpdatePill = false;

    static WorkspaceStatusBarTexts make(const WorkspaceStatusBarInputs& inputs, Date now);
};

// "Just now", "5 minutes ago", ... from `reference` to `now`; a future reference is "just now".
QString elapsedText(Date reference, Date now);

class WorkspaceStatusBar : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<Date()>;
    static constexpr qreal runningDotSize = 6.0;

    explicit WorkspaceStatusBar(Clock now, QWidget* parent = nullptr);

    void setInputs(const WorkspaceStatusBarInputs& inputs);
    const WorkspaceStatusBarInputs& inputs() const { return inputs_; }
    // Re-renders against the clock.
    void tick();

    // The segment that shows the relative refresh time (hidden while there is none).
    QWidget* refreshSegment() const { return refreshSegment_; }
    QLabel* refreshLabel() const { return refreshLabel_; }
    ElidedLabel* importLabel() const { return importLabel_; }
    ElidedLabel* runningTaskLabel() const { return runningLabel_; }
    PulsingDot* runningDot() const { return runningDot_; }
    QPushButton* updatePill() const { return updatePill_; }

signals:
    void checkForUpdatesRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    Clock now_;
    WorkspaceStatusBarInputs inputs_;
    QWidget* refreshSegment_;
    QLabel* refreshLabel_;
    QWidget* importSegment_;
    ElidedLabel* importLabel_;
    QWidget* runningSegment_;
    ElidedLabel* runningLabel_;
    PulsingDot* runningDot_;
    QPushButton* updatePill_;
};

} // namespace tandril
