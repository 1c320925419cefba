/*
 * Fits a path to the label's width by measuring its text. shownLines works out the lines, layOut
 * joins them into the QLabel's text, and heightForWidth counts them to ask for the height, so the
 * height matches what is drawn. A new path and a resize both run layOut again from path_, which
 * stays whole while the label's own text may be shortened.
 */
#include "app/ui/PathLabel.h"

#include "app/ui/PlainText.h"

#include <QFontDatabase>
#include <QResizeEvent>

namespace tandril {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// The most characters, taken by `part(count)`, that fit: a search by halves, since measuring
// every length in turn shapes a long path's text once per character, at every layout pass.
template <class Part>
int fittingCount(int available, const QFontMetrics& metrics, int width, Part part)
{
    // `fits` is a count known to fit (0 is taken for granted, never measured) and `over` one that
    // is too many. The search needs a width that does not shrink as the count grows.
    int fits = 0;
    int over = available + 1;
    while (over - fits > 1) {
        const int middle = fits + (over - fits) / 2;
        if (metrics.horizontalAdvance(part(middle)) <= width) {
            fits = middle;
        } else {
            over = middle;
        }
    }
    return fits;
}

} // namespace

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setWordWrap(false);
    // Ignored keeps a long path's width hint from widening the layout; the height then depends on
    // the width given.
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
    // The floor leaves room for some text beside the ellipsis even when the width is zero or
    // negative, as before the first layout.
    width = std::max(width, metrics.horizontalAdvance(QStringLiteral("MM") + ellipsis));
    if (metrics.horizontalAdvance(path) <= width) return {path};
    // With 10 pixels for every character and a width of 100, a path of 25 characters gives a head
    // of 10. The remaining 15 do not fit, so the second line is the ellipsis and the last 9.
    const int head =
        std::max(1, fittingCount(static_cast<int>(path.size()), metrics, width, [&](int count) { return path.left(count); }));
    const QString rest = path.mid(head);
    if (metrics.horizontalAdvance(rest) <= width) return {path.left(head), rest};
    // The end keeps as much as fits after the ellipsis.
    const int tail = fittingCount(static_cast<int>(rest.size()), metrics, width,
                                  [&](int count) { return ellipsis + rest.right(count); });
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
    // Setting a QLabel's text asks for a new layout, so unchanged lines are left alone during a
    // resize.
    if (text() != shown) setText(shown);
}

} // namespace tandril
