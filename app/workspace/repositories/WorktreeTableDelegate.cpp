/*
 * Draws a cell in one of three layouts, picked by the roles its index answers, and leaves other
 * cells to the base delegate. paint tests the roles in a fixed order, the branch line, then the
 * stale title or blocker, then the link, so a cell with several gets the first match. sizeHint
 * repeats the arithmetic of the first two layouts with the same fonts and gaps, so a change to one
 * of them has to be made in both methods.
 */
#include "app/workspace/repositories/WorktreeTableDelegate.h"

#include "app/ui/NamedColors.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace tandril {

namespace {

bool hasText(const QModelIndex& index, int role)
{
    return !index.data(role).toString().isEmpty();
}

// The cell's background (hover, alternating rows) as the style draws it, without its text.
void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Text, icon and check box are taken out of a copy, so the style paints just the ground and
    // paint can draw its own lines over it.
    QStyleOptionViewItem background = option;
    background.index = index;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

} // namespace

QFont WorktreeTableDelegate::captionFont(const QFont& base)
{
    QFont font = base;
    // Needs a base font sized in points, since pointSizeF is -1 for one sized in pixels. A
    // 10-point base gives 9 points.
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

QFont WorktreeTableDelegate::branchFont(const QFont& base)
{
    // The system's fixed font supplies the family; its own size is replaced, so the branch matches
    // the caption.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

void WorktreeTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A branch line counts as soon as it is valid, even when empty, so such a row keeps the
    // two-line layout; the other roles need some text.
    const bool nameAndBranch = index.data(branchLineRole).isValid();
    const bool status = hasText(index, staleTitleRole) || hasText(index, blockerTextRole);
    const bool link = hasText(index, linkRole);
    if (!nameAndBranch && !status && !link) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintBackground(painter, option, index);
    // Font, pen and clip are changed below; without the restore at the end they would carry over
    // into cells painted later.
    painter->save();
    const QRect box = option.rect.adjusted(4, verticalPadding, -4, -verticalPadding);
    const QFontMetrics nameMetrics(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    if (nameAndBranch) {
        const QFont branch = branchFont(option.font);
        const QFontMetrics branchMetrics(branch);
        const int height = nameMetrics.height() + lineSpacing + branchMetrics.height();
        // Centres both lines as one block: 33 pixels of text in a box of 40 start 3 down. In a box
        // that is too short the block starts at its top.
        const int top = box.top() + std::max(0, (box.height() - height) / 2);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(box.left(), top, box.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, box.width()));
        painter->setFont(branch);
        painter->setPen(SharedColors::secondaryText());
        painter->drawText(QRect(box.left(), top + nameMetrics.height() + lineSpacing, box.width(), branchMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          branchMetrics.elidedText(index.data(branchLineRole).toString(), Qt::ElideMiddle, box.width()));
    } else if (status) {
        const QString title = index.data(staleTitleRole).toString();
        const QString blocker = index.data(blockerTextRole).toString();
        const WorktreeStatusBadge badge{title, index.data(staleColorRole).value<QColor>(), false};
        const int badgeHeight = title.isEmpty() ? 0 : badge.sizeHint(option.font).height();
        // The wrapped height is measured at the cell's width and capped at two lines, so a
        // one-line blocker is centred as one line. The 1000 just leaves room for wrapping.
        const int blockerHeight = blocker.isEmpty() ? 0 : std::min(2 * captionMetrics.lineSpacing(),
            captionMetrics.boundingRect(QRect(0, 0, box.width(), 1000), Qt::TextWordWrap, blocker).height());
        const int height = badgeHeight + blockerHeight + (badgeHeight && blockerHeight ? lineSpacing : 0);
        int top = box.top() + std::max(0, (box.height() - height) / 2);
        if (!title.isEmpty()) {
            BadgeEnvironment environment;
            environment.isKeyWindow = option.state.testFlag(QStyle::State_Active);
            environment.isDark = isDarkPalette(option.palette);
            badge.paint(*painter, QPoint(box.left(), top), option.font, option.palette, environment);
            top += badgeHeight + lineSpacing;
        }
        if (!blocker.isEmpty()) {
            // At most two lines, broken between words; the tooltip has the whole text.
            painter->setFont(caption);
            painter->setPen(SharedColors::secondaryText());
            // The clip ends at the measured height, so a third wrapped line doesn't show.
            painter->setClipRect(QRect(box.left(), top, box.width(), blockerHeight));
            painter->drawText(QRect(box.left(), top, box.width(), 2 * captionMetrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, blocker);
        }
    } else {
        QFont font = option.font;
        // The underline is the hover feedback.
        font.setUnderline(option.state.testFlag(QStyle::State_MouseOver));
        painter->setFont(font);
        painter->setPen(SharedColors::accent());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, box.width()));
    }
    painter->restore();
}

QSize WorktreeTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics nameMetrics(option.font);
    const QFontMetrics captionMetrics(captionFont(option.font));
    int height = size.height();
    if (index.data(branchLineRole).isValid()) {
        const QFontMetrics branchMetrics(branchFont(option.font));
        height = nameMetrics.height() + lineSpacing + branchMetrics.height() + 2 * verticalPadding;
        // The 8 is the 4 pixels that paint leaves free on the left and on the right.
        size.setWidth(asksForTextWidth_ ? std::max(nameMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
                                                   branchMetrics.horizontalAdvance(index.data(branchLineRole).toString())) + 8
                                        : 0);
    } else if (hasText(index, staleTitleRole) || hasText(index, blockerTextRole)) {
        const QString title = index.data(staleTitleRole).toString();
        const QString blocker = index.data(blockerTextRole).toString();
        const int badgeHeight = title.isEmpty() ? 0 : WorktreeStatusBadge{title, {}, false}.sizeHint(option.font).height();
        // Two lines are reserved whatever the blocker's length, because the wrapping isn't
        // measured here. With a badge of 18 and a caption spacing of 14 the row asks for 18 + 28 +
        // 3 + 12 = 61.
        const int blockerHeight = blocker.isEmpty() ? 0 : 2 * captionMetrics.lineSpacing();
        height = badgeHeight + blockerHeight + (badgeHeight && blockerHeight ? lineSpacing : 0) + 2 * verticalPadding;
    }
    // The base delegate's height and the set minimum are both floors, so neither short text nor a
    // small font shrinks a row below them.
    size.setHeight(std::max({height, size.height(), minimumRowHeight_}));
    return size;
}

} // namespace tandril
