/*
 * Reduces window exposure, minimizing and session sleep to one boolean and hands it on when it
 * differs from the last one handed on. A platform signal carries no verdict: it leads to
 * scheduleDelivery(), which queues deliver(), and deliver() asks the platform for its state at
 * that moment. The Qt platform watches the view, its top-level widget and the native window
 * through event filters, and attach() brings the last two up to date as they change.
 */
#include "app/workspace/WorkspaceVisibilityObserver.h"

#include <QDBusConnection>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tandril {

WorkspaceVisibilityObserver::WorkspaceVisibilityObserver(WorkspaceVisibilityPlatform* platform, Handler onChange,
                                                         QObject* parent)
    : QObject(parent), platform_(platform), onChange_(std::move(onChange))
{
    // As a child object the platform is destroyed with the observer, so platform_ stays usable for
    // the observer's whole life.
    platform_->setParent(this);
    connect(platform_, &WorkspaceVisibilityPlatform::windowChanged, this,
            &WorkspaceVisibilityObserver::scheduleDelivery);
    connect(platform_, &WorkspaceVisibilityPlatform::visibilityChanged, this,
            &WorkspaceVisibilityObserver::scheduleDelivery);
    // The flag is set at once but read when the queued evaluation runs, so a sleep and a wake in
    // the same turn cancel out and report nothing.
    connect(platform_, &WorkspaceVisibilityPlatform::willSleep, this, [this] {
        isSleeping_ = true;
        scheduleDelivery();
    });
    connect(platform_, &WorkspaceVisibilityPlatform::didWake, this, [this] {
        isSleeping_ = false;
        scheduleDelivery();
    });
    // The first judgement is always reported, false or true.
    scheduleDelivery();
}

// A queued deliver() may still arrive after this. It finds the flag set and its ticket outdated,
// and returns.
void WorkspaceVisibilityObserver::dismantle()
{
    dismantled_ = true;
    deliveryTicket_ += 1;
    disconnect(platform_, nullptr, this, nullptr);
    onChange_ = {};
}

bool WorkspaceVisibilityObserver::isVisibleNow() const
{
    return platform_->hasWindow() && platform_->isWindowExposed() && !platform_->isWindowMinimized() && !isSleeping_;
}

void WorkspaceVisibilityObserver::scheduleDelivery()
{
    if (dismantled_) {
        return;
    }
    // A newer ticket supersedes the pending one: one evaluation per burst of events.
    const auto ticket = ++deliveryTicket_;
    // Queued even on the same thread, so no report comes from inside the constructor and a handler
    // given through setOnChange() right afterwards still gets the first one. With tickets 4, 5 and
    // 6 queued, 4 and 5 return early and 6 evaluates.
    QMetaObject::invokeMethod(this, [this, ticket] { deliver(ticket); }, Qt::QueuedConnection);
}

void WorkspaceVisibilityObserver::deliver(std::uint64_t ticket)
{
    if (dismantled_ || ticket != deliveryTicket_) {
        return;
    }
    const bool visible = isVisibleNow();
    // An empty optional equals neither true nor false, so the first evaluation passes this check
    // even when the answer is false.
    if (lastVisibility_ == visible) {
        return;
    }
    // Stored before the handler runs, so a handler that calls lastVisibility() reads the new
    // value.
    lastVisibility_ = visible;
    if (onChange_) {
        onChange_(visible);
    }
    emit visibilityReported(visible);
}

QtWorkspaceVisibilityPlatform::QtWorkspaceVisibilityPlatform(QWidget* view, QObject* parent)
    : WorkspaceVisibilityPlatform(parent), view_(view)
{
    view->installEventFilter(this);
    attach();
    auto bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        // The string-based SLOT() form finds prepareForSleep by name and signature at run time:
        // renaming it or changing its parameter still compiles but ends the sleep signals.
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    }
}

void QtWorkspaceVisibilityPlatform::prepareForSleep(bool start)
{
    if (start) {
        emit willSleep();
    } else {
        emit didWake();
    }
}

QWindow* QtWorkspaceVisibilityPlatform::windowHandle() const
{
    return topLevel_ ? topLevel_->windowHandle() : nullptr;
}

// Can be called repeatedly. The top-level widget and its native window are compared separately
// because the widget can exist first: its handle is null until the native window is created, and a
// later call picks it up.
void QtWorkspaceVisibilityPlatform::attach()
{
    QWidget* topLevel = view_ ? view_->window() : nullptr;
    if (topLevel != topLevel_) {
        if (topLevel_) {
            topLevel_->removeEventFilter(this);
        }
        topLevel_ = topLevel;
        if (topLevel_ && topLevel_ != view_) {
            topLevel_->installEventFilter(this);
        }
    }
    QWindow* handle = windowHandle();
    if (handle != handle_) {
        if (handle_) {
            handle_->removeEventFilter(this);
            disconnect(handle_, nullptr, this, nullptr);
        }
        handle_ = handle;
        if (handle_) {
            // Expose events reach the native window, not the widget.
            handle_->installEventFilter(this);
            connect(handle_, &QWindow::visibilityChanged, this, &WorkspaceVisibilityPlatform::visibilityChanged);
            connect(handle_, &QWindow::windowStateChanged, this, &WorkspaceVisibilityPlatform::visibilityChanged);
        }
    }
}

bool QtWorkspaceVisibilityPlatform::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (watched == view_) {
            attach();
            emit windowChanged();
        }
        break;
    case QEvent::Show:
    case QEvent::WinIdChange:
        attach();
        emit visibilityChanged();
        break;
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        emit visibilityChanged();
        break;
    default:
        break;
    }
    // Events are observed and never consumed, so the watched objects still handle them.
    return false;
}

bool QtWorkspaceVisibilityPlatform::hasWindow() const
{
    return view_ && topLevel_ && windowHandle() != nullptr;
}

bool QtWorkspaceVisibilityPlatform::isWindowExposed() const
{
    auto* handle = windowHandle();
    // A non-null handle was reached through topLevel_, so topLevel_ needs no check of its own
    // here.
    return handle && handle->isExposed() && topLevel_->isVisible();
}

bool QtWorkspaceVisibilityPlatform::isWindowMinimized() const
{
    return topLevel_ && (topLevel_->windowState() & Qt::WindowMinimized);
}

} // namespace tandril
