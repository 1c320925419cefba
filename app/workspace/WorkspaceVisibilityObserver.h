#pragma once

// Decides whether the workspace window can be seen and reports each change of that judgement.
// The live-update monitors run only while it says true. The platform's events arrive through
// WorkspaceVisibilityPlatform; several events in one event-loop turn give one evaluation, made
// with the state as it is when the evaluation runs, and an unchanged judgement is not reported
// again.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;
class QWindow;

namespace tandril {

// The window facts the judgement reads, and the events after which they may have changed.
class WorkspaceVisibilityPlatform : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool hasWindow() const = 0;
    virtual bool isWindowExposed() const = 0; // some part of the window can be seen
    virtual bool isWindowMinimized() const = 0;

signals:
    void windowChanged();     // the observed view entered, changed or left a window
    void visibilityChanged(); // exposure or window state may have changed
    void willSleep();         // the session is about to sleep
    void didWake();
};

class WorkspaceVisibilityObserver : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(bool)>;

    // Takes ownership of `platform`.
    explicit WorkspaceVisibilityObserver(WorkspaceVisibilityPlatform* platform, Handler onChange = {},
                                         QObject* parent = nullptr);

    void setOnChange(Handler onChange) { onChange_ = std::move(onChange); }
    // Ends observation for good: no evaluation is pending and nothing is reported afterwards.
    void dismantle();

    std::optional<bool> lastVisibility() const { return lastVisibility_; }
    bool isSleeping() const { return isSleeping_; }
    bool isVisibleNow() const;

signals:
    void visibilityReported(bool visible);

private:
    void scheduleDelivery();
    void deliver(std::uint64_t ticket);

    WorkspaceVisibilityPlatform* platform_;
    Handler onChange_;
    bool isSleeping_ = false;
    std::optional<bool> lastVisibility_;
    std::uint64_t deliveryTicket_ = 0;
    bool dismantled_ = false;
};

// The live platform: follows the top-level window of `view` (re-attaching when the view moves
// to another window) and the session's sleep announcements from logind on the system bus.
// Without a system bus the session never counts as sleeping.
class QtWorkspaceVisibilityPlatform : public WorkspaceVisibilityPlatform {
    Q_OBJECT

public:
    explicit QtWorkspaceVisibilityPlatform(QWidget* view, QObject* parent = nullptr);

    bool hasWindow() const override;
    bool isWindowExposed() const override;
    bool isWindowMinimized() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void prepareForSleep(bool start);

private:
    void attach();
    QWindow* windowHandle() const;

    QPointer<QWidget> view_;
    QPointer<QWidget> topLevel_;
    QPointer<QWindow> handle_;
};

// What the window publishes to its content: its visibility and the shown repository's
// git-metadata revision, which hosting views take into the key of their loads.
struct WorkspaceEnvironmentValues {
    bool workspaceIsVisible = false;
    std::uint64_t gitMetadataRevision = 0;

    bool operator==(const WorkspaceEnvironmentValues&) const = default;
};

} // namespace tandril
