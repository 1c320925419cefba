#include "app/ui/StableGutterScrollView.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace tandril {

StableGutterScrollView::StableGutterScrollView(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(content);
    // The content's height follows its own changes too, not only the scroll view's size:
    // otherwise new rows are squeezed into the height of the old ones.
    content->installEventFilter(this);
    layOut();
}

bool StableGutterScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        const bool handled = QScrollArea::eventFilter(watched, event);
        layOut();
        return handled;
    }
    return QScrollArea::eventFilter(watched, event);
}

int StableGutterScrollView::gutterWidth() const
{
    if (style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) return 0;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int StableGutterScrollView::contentWidth(int offeredWidth, int gutter)
{
    return std::max(0, offeredWidth - gutter);
}

void StableGutterScrollView::layOut()
{
    QWidget* content = widget();
    if (!content) return;
    // The scroll bar floats over the gutter we keep free, so showing it never moves the content.
    setVerticalScrollBarPolicy(gutterWidth() == 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    int width = contentWidth(frameRect().width() - 2 * frameWidth(), gutterWidth());
    content->setFixedWidth(width);
    content->resize(width, std::max(content->heightForWidth(width), content->sizeHint().height()));
}

void StableGutterScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layOut();
}

void StableGutterScrollView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::StyleChange) layOut();
}

} // namespace tandril
