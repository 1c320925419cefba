#include "app/ui/RenderScheduler.h"

#include <QTimer>

namespace tandril {

RenderScheduler::RenderScheduler(std::function<void()> render, QObject* parent)
    : QObject(parent)
    , render_(std::move(render))
{
}

void RenderScheduler::schedule()
{
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (scheduled_) renderNow();
    });
}

void RenderScheduler::renderNow()
{
    scheduled_ = false;
    ++renders_;
    if (render_) render_();
}

} // namespace tandril
