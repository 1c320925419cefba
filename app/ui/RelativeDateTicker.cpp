/*
 * Keeps a list of widgets with their redraw callbacks and runs one timer for them. Following a
 * widget, its show, hide or destruction, and a change of the window's visibility all go through
 * update(), which decides whether the timer should run. The window counts as hidden until
 * setWindowVisible(true) is called.
 */
#include "app/ui/RelativeDateTicker.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace tandril {

RelativeDateTicker::RelativeDateTicker(QObject* parent) : QObject(parent), timer_(this)
{
    timer_.setInterval(defaultInterval);
    connect(&timer_, &QTimer::timeout, this, &RelativeDateTicker::tick);
}

void RelativeDateTicker::follow(QWidget* widget, std::function<void()> redraw)
{
    // Entries are not merged: a widget followed twice is redrawn and counted twice.
    entries_.push_back({widget, std::move(redraw)});
    widget->installEventFilter(this);
    // A widget announces its end before its guards are cleared: it is told apart by address.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        std::erase_if(entries_, [widget](const Entry& entry) { return entry.widget.isNull() || entry.widget.data() == widget; });
        update();
    });
    update();
}

void RelativeDateTicker::setWindowVisible(bool visible)
{
    if (windowVisible_ == visible) return;
    windowVisible_ = visible;
    update();
}

void RelativeDateTicker::setInterval(std::chrono::milliseconds interval)
{
    timer_.setInterval(interval);
}

int RelativeDateTicker::followedCount() const
{
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.widget; }));
}

bool RelativeDateTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) update();
    return QObject::eventFilter(watched, event);
}

void RelativeDateTicker::update()
{
    const bool anyVisible = std::any_of(entries_.begin(), entries_.end(),
                                        [](const Entry& entry) { return entry.widget && entry.widget->isVisible(); });
    const bool run = windowVisible_ && anyVisible;
    // An unchanged decision leaves the timer alone, so frequent show and hide events do not keep
    // pushing the next tick back.
    if (run == timer_.isActive()) return;
    if (!run) {
        timer_.stop();
        return;
    }
    // The timer starts before the tick, so a redraw that leads back into update() finds it active
    // and does not tick again.
    timer_.start();
    // Time went by while nothing ticked.
    tick();
}

void RelativeDateTicker::tick()
{
    // A redraw may follow or drop widgets: work on a copy.
    const auto entries = entries_;
    for (const auto& entry : entries) {
        // Checked for each entry at its turn, since an earlier redraw may have hidden or destroyed
        // this widget.
        if (entry.widget && entry.widget->isVisible() && entry.redraw) entry.redraw();
    }
}

} // namespace tandril
