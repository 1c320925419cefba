#include "app/ui/PathLabel.h"

#include "app/ui/PlainText.h"

#include <QFontDatabase>
#include <QResizeEvent>

namespace tandril {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// The longest start of `text` that fits.
int fittingPrefix(const QString& text, const QFontMetrics& metrics, int width)
{
    int length = 0;
    while (length < text.size() && metrics.horizontalAdvance(text.left(length + 1)) <= width) ++length;
    return length;
}

} // namespace

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PathLabel::setPath(const QString& path)
{
    if (path == path_ && !path.isEmpty()) return;
    path_ = path;
    setToolTip(plainToolTip(path));
    layOut();
    updateGeometry();
}

QStringList PathLabel::shownLines(const QString& path, const QFontMetrics& metrics, int width)
{
    width = std::max(width, metrics.horizontalAdvance(QStringLiteral("MM") + ellipsis));
    if (metrics.horizontalAdvance(path) <= width) return {path};
    const int head = std::max(1, fittingPrefix(path, metrics, width));
    const QString rest = path.mid(head);
    if (metrics.horizontalAdvance(rest) <= width) return {path.left(head), rest};
    // The end keeps as much as fits after the ellipsis.
    int tail = 0;
    while (tail < rest.size() && metrics.horizontalAdvance(ellipsis + rest.right(tail + 1)) <= width) ++tail;
    return {path.left(head), ellipsis + rest.right(tail)};
}

int PathLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = static_cast<int>(shownLines(path_, fontMetrics(), width - margins.left() - margins.right()).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize PathLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(path_) + margins.left() + margins.right(),
            heightForWidth(std::max(width(), 1))};
}

QSize PathLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("MM") + ellipsis), fontMetrics().lineSpacing()};
}

void PathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    layOut();
}

void PathLabel::layOut()
{
    const QString shown = shownLines(path_, fontMetrics(), contentsRect().width()).join(QLatin1Char('\n'));
    if (text() != shown) setText(shown);
}

} // namespace tandril
