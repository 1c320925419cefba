#pragma once

// One timer for every relative date a window shows ("5 min ago", "yesterday"): it runs only
// while the window can be seen and at least one of the followed widgets is visible, and each
// tick asks the visible ones to redraw their dates. Nothing ticks while the window is hidden or
// minimised; when it shows again the visible widgets redraw at once.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace tandril {

class RelativeDateTicker : public QObject {
    Q_OBJECT
public:
    // Half a minute, so that a text counted in minutes is never more than 30 s late.
    static constexpr std::chrono::milliseconds defaultInterval{30'000};

    explicit RelativeDateTicker(QObject* parent = nullptr);

    // Calls `redraw` on every tick while `widget` is visible, until the widget is destroyed.
    void follow(QWidget* widget, std::function<void()> redraw);
    // Whether the window can be seen (not hidden, minimised or asleep).
    void setWindowVisible(bool visible);
    void setInterval(std::chrono::milliseconds interval);

    bool isRunning() const { return timer_.isActive(); }
    int followedCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        std::function<void()> redraw;
    };
    void update();
    void tick();

    std::vector<Entry> entries_;
    QTimer timer_;
    bool windowVisible_ = false;
};

} // namespace tandril
