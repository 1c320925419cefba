/*
 * Draws the sidebar outline's rows by hand and turns mouse events on them into button clicks and
 * tooltips. The variant held in a node's spec picks the painter: repository header, section
 * header, worktree or error. Painting and hit testing take their rectangles from the same
 * headerLayout and errorLayout, so a button answers where it is drawn, and the error row's height
 * comes from errorLayout too. Hover is an index with a button, set through setHovered and read
 * while painting; a press is kept the same way until its release.
 */
#include "app/workspace/sidebar/SidebarDelegate.h"

#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeView>

#include <cmath>

namespace tandril {
namespace {

using Node = SidebarOutlineModel::Node;

// Sizes are the design's points, drawn as pixels one larger: Linux fonts at the same pixel
// size read smaller.
QFont sized(const QFont& base, int points, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont font = base;
    // A request for 11 gives 12 pixels whatever the size of the base font, which passes on its
    // family and other traits.
    font.setPixelSize(points + 1);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

bool isKeyWindow(const QStyleOptionViewItem& option)
{
    // Qt drops State_Active whenever the view itself lacks the focus; the highlight follows
    // the window, whichever of its controls has the focus.
    if (option.widget != nullptr) return option.widget->isActiveWindow();
    // Without a widget there is no window to ask, so the state flag decides.
    return option.state.testFlag(QStyle::State_Active);
}

bool isSelected(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_Selected);
}

bool isEmphasized(const QStyleOptionViewItem& option)
{
    return isSelected(option) && isKeyWindow(option);
}

QColor primary(const QPalette& palette)
{
    // Naming the Active group keeps the text colour the same when the palette's current group is
    // the inactive one.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // Derived from the text colour by transparency, so it suits light and dark palettes alike.
    color.setAlphaF(0.55f);
    return color;
}

QColor emphasis(const QPalette& palette)
{
    // Meant for text and symbols on the accent fill, so callers use it for rows that are selected
    // in the key window.
    return palette.color(QPalette::Active, QPalette::HighlightedText);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

void drawSymbol(QPainter& painter, const QString& symbol, const QRect& square, int size, const QColor& color)
{
    const QPixmap pixmap = tintedSymbolPixmap(symbol, size, color, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // A symbol that gives no pixmap leaves its square empty; the layout around it doesn't move.
    if (pixmap.isNull()) return;
    // QRect's center rounds down for an even width, which the added 1 makes up for. A 14-pixel
    // symbol in a 24-pixel square at x 0 starts at 11 - 7 + 1 = 5 and leaves 5 free on both sides.
    // The final - 1 + 1 cancels out.
    const QRect target(square.center().x() - size / 2 + (square.width() % 2 == 0 ? 1 : 0) - 1 + 1,
                       square.center().y() - size / 2, size, size);
    painter.drawPixmap(target, pixmap);
}

// A disclosure chevron: pointing down over an expanded repository, to the right over a
// collapsed one.
void paintChevron(QPainter& painter, const QRect& square, bool expanded, const QColor& color)
{
    const QPointF center = QRectF(square).center();
    // Half the chevron's long side. The two shapes have the same proportions with width and height
    // swapped: 7 by 3.5 pointing down, 3.5 by 7 pointing right.
    const double half = 3.5;
    QPainterPath path;
    if (expanded) {
        path.moveTo(center + QPointF(-half, -half / 2));
        path.lineTo(center + QPointF(0, half / 2));
        path.lineTo(center + QPointF(half, -half / 2));
    } else {
        path.moveTo(center + QPointF(-half / 2, -half));
        path.lineTo(center + QPointF(half / 2, 0));
        path.lineTo(center + QPointF(-half / 2, half));
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

// The outline's selection: the accent in the key window, a quiet grey elsewhere.
void paintSelection(QPainter& painter, const QStyleOptionViewItem& option)
{
    if (!isSelected(option)) return;
    // One pixel is left free at the top and bottom, so the fills of neighbouring selected rows
    // stay two apart.
    const QRectF area = QRectF(option.rect).adjusted(4, 1, -4, -1);
    QPainterPath shape;
    shape.addRoundedRect(area, 5, 5);
    const QColor fill = isKeyWindow(option) ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                            : withAlpha(primary(option.palette), 0.1);
    painter.fillPath(shape, fill);
}

// Header layout: one line of 23 points for the chevron, the book, the name and the buttons,
// the badge line below. Only the chevron toggles the repository; the book is the row's, and a
// click on it selects.
struct HeaderLayout {
    // spinner stays a null rectangle unless the repository is refreshing, so it may be used under
    // that condition alone.
    QRect line, chevron, book, disclosure, name, spinner, newWorktree, moreActions;
    QPoint badge;
};

HeaderLayout headerLayout(const QRect& rowRect, const RepositoryHeaderRowSpec& spec)
{
    HeaderLayout layout;
    const QRect content = rowRect.adjusted(9 + 4, 6, -8, -6);
    layout.line = QRect(content.left(), content.top(), content.width(), 23);
    layout.chevron = QRect(content.left(), layout.line.center().y() - 5, 10, 10);
    // QRect's right is left + width - 1, hence the + 1 before each gap. In a row at x 0 the
    // chevron covers 13 to 22 and the book starts at 27.
    layout.book = QRect(layout.chevron.right() + 1 + 4, layout.line.center().y() - 7, 14, 14);
    // Wider than the chevron for easier clicking, yet it ends before the book: in a row at x 0 it
    // reaches 25, and the book begins at 27.
    layout.disclosure = layout.chevron.adjusted(-3, -4, 3, 4);
    layout.moreActions = QRect(content.right() - 22, layout.line.top(), 23, 23);
    layout.newWorktree = QRect(layout.moreActions.left() - 6 - 23, layout.line.top(), 23, 23);
    // The right side is laid out from the edge inwards and the name gets what is left. In a row
    // 300 wide at x 0 the content ends at 291, the two buttons start at 269 and 240, and the name
    // runs from 47 to 234, which makes 187. While refreshing, the spinner takes 220 onwards and
    // the name shrinks to 167.
    int nameRight = layout.newWorktree.left() - 6;
    if (spec.isRefreshing) {
        layout.spinner = QRect(layout.newWorktree.left() - 6 - 14, layout.line.center().y() - 7, 14, 14);
        nameRight = layout.spinner.left() - 6;
    }
    const int nameLeft = layout.book.right() + 1 + 6;
    // In a very narrow sidebar the buttons would overtake the name's start, so the width stops at
    // zero.
    layout.name = QRect(nameLeft, layout.line.top(), std::max(0, nameRight - nameLeft), 23);
    layout.badge = QPoint(nameLeft, layout.line.bottom() + 1 + 3);
    return layout;
}

// The message broken into at most `maximum` lines (between words where it can), the last one
// elided when the rest does not fit.
QStringList messageLines(const QString& text, const QFont& font, int width, int maximum)
{
    // Does its own line breaking so that measuring and painting agree on the lines. maximum has to
    // be at least 1: with 0 the test for the last line would not match and nothing would limit the
    // count.
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaking anywhere is the fallback for a long path or word that has no boundary within the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    const QFontMetrics metrics(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just its own part, so the
        // ellipsis shows that something was cut. Text that needs five lines with a maximum of
        // three gives two full lines and an elided third. simplified turns line breaks within the
        // rest into spaces.
        if (lines.size() == maximum - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// messageLines is the count the message rectangle was sized for; paintError passes it back as the
// maximum when it breaks the text.
struct ErrorLayout {
    QRect card, title, message, retry, reselect;
    int messageLines = 1;
};

// From the top of the card: the title, the message in the lines it takes (three at most), and
// the two buttons on lines of their own. The row is measured with this same layout
// (errorRowHeight); a row not yet measured at its width shows the lines it has room for.
ErrorLayout errorLayout(const QRect& rowRect, const ErrorRowSpec& spec, const QFont& base)
{
    ErrorLayout layout;
    layout.card = rowRect.adjusted(4 + 2, 2, -8, -2);
    const int spacing = 6;
    const QRect content = layout.card.adjusted(8, 8, -8, -8);
    const QFont messageFont = sized(base, 11);
    const QFontMetrics titleMetrics(sized(base, 12, QFont::DemiBold));
    const QFontMetrics messageMetrics(messageFont);
    const QFontMetrics buttonMetrics(sized(base, 11, QFont::Medium));
    layout.title = QRect(content.left(), content.top(), content.width(), titleMetrics.height());
    const int top = layout.title.bottom() + 1 + spacing;
    const int needed = static_cast<int>(messageLines(spec.message, messageFont, content.width(), 3).size());
    // What is left after the title once two buttons, each with a gap above, are set aside. In a
    // row 115 high with a title of 17 and buttons and message lines of 15, the message starts at
    // 33 and the content ends at 105, so (105 - 33 - 42) / 15 gives two lines.
    const int room = (content.bottom() + 1 - top - 2 * (spacing + buttonMetrics.height())) / messageMetrics.lineSpacing();
    // One line is kept even when the room comes out as zero or negative, as it does in a row that
    // is still too low.
    layout.messageLines = std::clamp(std::min(needed, room), 1, 3);
    layout.message = QRect(content.left(), top, content.width(), layout.messageLines * messageMetrics.lineSpacing());
    // The rectangle follows the text's width plus 4, so the rest of the line beside the button
    // isn't clickable.
    layout.retry = QRect(content.left(), layout.message.bottom() + 1 + spacing,
                         buttonMetrics.horizontalAdvance(spec.retryTitle) + 4, buttonMetrics.height());
    layout.reselect = QRect(content.left(), layout.retry.bottom() + 1 + spacing,
                            buttonMetrics.horizontalAdvance(spec.reselectTitle) + 4, buttonMetrics.height());
    return layout;
}

// The height of an error row `width` wide: its card holds the lines of its message.
int errorRowHeight(const ErrorRowSpec& spec, int width, const QFont& base)
{
    // The height is large enough that the room never limits the message, so the layout uses every
    // line the text needs, up to three.
    const QRect unbounded(0, 0, width, 10'000);
    const auto layout = errorLayout(unbounded, spec, base);
    // Adds back the card's inner padding of 8 and its outer margin of 2. With the heights of the
    // example in errorLayout the second button ends at 104, which gives 115, and painting at that
    // height finds room for the same two lines.
    return layout.reselect.bottom() + 1 + 8 + 2;
}

} // namespace

SidebarDelegate::SidebarDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void SidebarDelegate::setHovered(const QModelIndex& index, Button button)
{
    // Mouse moves arrive in quick succession; staying on the same button or the same bare part of
    // a row ends here without a signal.
    if (QModelIndex(hoveredIndex_) == index && hoveredButton_ == button) return;
    // Remembered before it is overwritten, because the row that loses the hover has to be redrawn
    // as well as the one that gains it. An invalid index clears the hover and reports just the old
    // row.
    const QModelIndex previous = hoveredIndex_;
    hoveredIndex_ = index;
    hoveredButton_ = button;
    if (previous.isValid()) emit hoverChanged(previous);
    if (index.isValid()) emit hoverChanged(index);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = index.data(Qt::SizeHintRole).toSize();
    // An error row is as tall as the lines its message takes at the row's width.
    const auto* model = qobject_cast<const SidebarOutlineModel*>(index.model());
    const Node* node = model ? model->node(index) : nullptr;
    if (const auto* error = node ? std::get_if<ErrorRowSpec>(&node->spec) : nullptr) {
        const auto* tree = qobject_cast<const QTreeView*>(option.widget);
        // The text wraps at the column's width, so the tree is asked for it first; the option's
        // rectangle is the fallback without a tree. With no width yet, the height from the model
        // stays.
        const int width = tree != nullptr ? tree->columnWidth(index.column()) : option.rect.width();
        if (width > 0) size.setHeight(errorRowHeight(*error, width, option.font));
    }
    // An index without a size hint gives an invalid size of -1 by -1, which becomes width 0 and
    // the default row height.
    return {std::max(size.width(), 0), size.height() > 0 ? size.height() : SidebarRowHeight::other};
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& givenOption, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SidebarOutlineModel*>(index.model());
    const Node* node = model ? model->node(index) : nullptr;
    // An index of another model, or one without a node, has no spec to draw, so its row stays
    // blank.
    if (node == nullptr) return;
    // The view does not fill in the option's index; hover and expansion are read through it.
    QStyleOptionViewItem option = givenOption;
    option.index = index;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* header = std::get_if<RepositoryHeaderRowSpec>(&node->spec)) {
        paintSelection(*painter, option);
        paintHeader(*painter, option, *node, *header);
    } else if (const auto* section = std::get_if<SectionHeaderRowSpec>(&node->spec)) {
        paintSection(*painter, option, *section);
    } else if (const auto* row = std::get_if<WorktreeRowSpec>(&node->spec)) {
        paintSelection(*painter, option);
        // Selection is known to the view's option and not to the model, so it is written into a
        // copy; the title's weight and the badge read it from there.
        WorktreeRowSpec selected = *row;
        selected.isSelected = isSelected(option);
        paintWorktree(*painter, option, selected);
    } else if (const auto* error = std::get_if<ErrorRowSpec>(&node->spec)) {
        paintError(*painter, option, *error);
    }
    painter->restore();
}

// The leading spoke comes from the fraction of a second: at 2.5 seconds it is spoke 6. With
// reduced motion it stays at spoke 0, so the spinner is a still picture.
void SidebarDelegate::paintSpinner(QPainter& painter, const QRectF& square, const QColor& color) const
{
    // Twelve spokes fading behind the leading one, turning once a second.
    const int lead = reduceMotion_ ? 0 : static_cast<int>(std::fmod(animationTime_, 1.0) * 12);
    const QPointF center = square.center();
    const double outer = square.width() / 2;
    painter.save();
    for (int spoke = 0; spoke < 12; ++spoke) {
        // Spoke 0 points up, and since y grows downwards the following ones go clockwise.
        const double angle = spoke * M_PI / 6 - M_PI / 2;
        // How many steps a spoke lies behind the leading one; the added 12 keeps the remainder
        // from going negative. With the lead at 2, spoke 11 has age (2 - 11 + 12) % 12 = 3 and an
        // opacity of 0.79. The oldest, at 11, still has 0.23.
        const int age = (lead - spoke + 12) % 12;
        QPen pen(withAlpha(color, 1.0 - age * 0.07), std::max(1.2, outer * 0.22), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(center + QPointF(std::cos(angle), std::sin(angle)) * outer * 0.45,
                         center + QPointF(std::cos(angle), std::sin(angle)) * outer * 0.95);
    }
    painter.restore();
}

void SidebarDelegate::paintHeader(QPainter& painter, const QStyleOptionViewItem& option, const Node& node,
                                  const RepositoryHeaderRowSpec& spec) const
{
    const auto& palette = option.palette;
    const bool emphasized = isEmphasized(option);
    const auto layout = headerLayout(option.rect, spec);
    const QColor symbolColor = emphasized ? emphasis(palette) : secondary(palette);

    // A collapsed repository keeps a chevron pointing at its hidden rows, so it never looks
    // like one without worktrees.
    const auto* tree = qobject_cast<const QTreeView*>(option.widget);
    // A repository without child rows gets no chevron. Without a tree to ask, it is drawn as
    // expanded.
    if (option.index.model() != nullptr && option.index.model()->hasChildren(option.index)) {
        paintChevron(painter, layout.chevron, tree == nullptr || tree->isExpanded(option.index), symbolColor);
    }
    drawSymbol(painter, QStringLiteral("book.closed"), layout.book, 13, symbolColor);

    const QFont nameFont = sized(option.font, 12, QFont::DemiBold);
    painter.setFont(nameFont);
    painter.setPen(emphasized ? emphasis(palette) : primary(palette));
    painter.drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(nameFont).elidedText(spec.repositoryName, Qt::ElideMiddle, layout.name.width()));

    // The condition is the one under which headerLayout sets the spinner's rectangle.
    if (spec.isRefreshing) paintSpinner(painter, QRectF(layout.spinner).adjusted(2, 2, -2, -2), secondary(palette));

    const bool hoveredRow = QModelIndex(hoveredIndex_) == option.index;
    // A disabled button shows no hover ground, and its symbol's opacity is set to 0.35. This
    // replaces the opacity and doesn't multiply it, so the secondary colour goes from 0.55 to
    // 0.35.
    auto paintButton = [&](const QRect& rect, const QString& symbol, int symbolSize, bool hovered, bool disabled) {
        if (hovered && !disabled) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect), 5, 5);
            painter.fillPath(shape, emphasized ? withAlpha(Qt::white, 0.12) : withAlpha(primary(palette), 0.12));
        }
        drawSymbol(painter, symbol, rect, symbolSize, disabled ? withAlpha(symbolColor, 0.35) : symbolColor);
    };
    paintButton(layout.newWorktree, QStringLiteral("plus"), 12, hoveredRow && hoveredButton_ == Button::newWorktree,
                spec.isPreparingWorktree);
    paintButton(layout.moreActions, QStringLiteral("ellipsis"), 13, hoveredRow && hoveredButton_ == Button::moreActions,
                false);

    if (spec.isBrakel) {
        // Selection and key window reach the badge as separate values, unlike the header's text,
        // which uses the two combined.
        WorktreeStatusBadge badge{RepositoryHeaderRowSpec::brakelBadgeTitle(), SystemColors::green(palette), isSelected(option)};
        BadgeEnvironment environment{isKeyWindow(option), isDarkPalette(palette), increasedContrast_};
        badge.paint(painter, layout.badge, option.font, palette, environment);
    }
    (void)node;
}

void SidebarDelegate::paintSection(QPainter& painter, const QStyleOptionViewItem& option,
                                   const SectionHeaderRowSpec& spec) const
{
    const auto& palette = option.palette;
    const QRect content = option.rect.adjusted(9 + 4, 0, -9 - 8, 0);
    const QFont font = sized(option.font, 10, QFont::DemiBold);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    const QColor color = secondary(palette);
    // x moves right past each part that is drawn, so a missing symbol takes no room and the title
    // starts at the edge.
    int x = content.left();
    const int middle = content.center().y();
    if (!spec.symbol.isEmpty()) {
        const QColor symbolColor = spec.section == WorktreeSection::agents
                                       ? (isDarkPalette(palette) ? QColor(94, 92, 230) : QColor(88, 86, 214)) // indigo
                                       : color;
        drawSymbol(painter, spec.symbol, QRect(x, middle - 6, 12, 12), 11, symbolColor);
        x += 12 + 5;
    }
    int titleWidth = metrics.horizontalAdvance(spec.title);
    painter.setPen(color);
    painter.drawText(QRect(x, content.top(), titleWidth + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter, spec.title);
    x += titleWidth + 5;
    if (!spec.countText.isEmpty()) {
        // The count gets 5 pixels on each side and one above and below. A radius of half the
        // height makes the capsule's ends round.
        const QRect capsule(x, middle - metrics.height() / 2 - 1, metrics.horizontalAdvance(spec.countText) + 10,
                            metrics.height() + 2);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(capsule), capsule.height() / 2.0, capsule.height() / 2.0);
        painter.fillPath(shape, withAlpha(primary(palette), 0.08));
        painter.drawText(capsule, Qt::AlignCenter, spec.countText);
    }
    if (!spec.staleText.isEmpty()) {
        // Placed from the right edge of the row, independent of x and of the parts before it.
        painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, spec.staleText);
    }
}

void SidebarDelegate::paintWorktree(QPainter& painter, const QStyleOptionViewItem& option, const WorktreeRowSpec& spec) const
{
    const auto& palette = option.palette;
    // A selected row in a window that isn't active keeps the ordinary colours; its bold title and
    // the grey fill still mark it.
    const bool highlighted = spec.isSelected && isKeyWindow(option);
    const QRect content = option.rect.adjusted(8 + 4, 5, -8 - 6, -5);
    const QColor foreground = highlighted ? emphasis(palette) : primary(palette);
    const QColor dimmed = highlighted ? withAlpha(emphasis(palette), 0.7) : secondary(palette);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);

    // The icon tile: a house for the primary worktree, a branch for the others.
    const QRect tile(content.left(), content.center().y() - 12, 24, 24);
    QPainterPath tileShape;
    tileShape.addRoundedRect(QRectF(tile), 6, 6);
    QColor tileFill;
    QColor tileSymbol;
    // Tested before the root, because the accent symbol of a primary worktree would vanish on the
    // accent fill of a highlighted row.
    if (highlighted) {
        tileFill = withAlpha(Qt::white, 0.24);
        tileSymbol = Qt::white;
    } else if (spec.isRoot) {
        tileFill = withAlpha(accent, 0.16);
        tileSymbol = accent;
    } else {
        tileFill = withAlpha(primary(palette), 0.06);
        tileSymbol = secondary(palette);
    }
    painter.fillPath(tileShape, tileFill);
    drawSymbol(painter, spec.isRoot ? QStringLiteral("house") : QStringLiteral("arrow.triangle.branch"), tile, 14, tileSymbol);

    // The trailing accessory, right-aligned.
    int textRight = content.right();
    // The accessory comes before the text because it decides where the text must end. Each kind
    // sets textRight to its own left side less a gap of 9: with the content ending at 285, a badge
    // 60 wide starts at 226 and the text stops at 217.
    const auto& accessory = spec.accessory;
    const QFont captionFont = sized(option.font, 10);
    switch (accessory.kind) {
    case WorktreeRowAccessory::Kind::staleBadge: {
        // The reason is dereferenced unchecked, so a spec of this kind has to carry one; the same
        // holds for the setup state below.
        WorktreeStatusBadge badge{accessory.badgeTitle, color(*accessory.staleReason, palette), spec.isSelected};
        const QSize size = badge.sizeHint(option.font);
        const QPoint origin(content.right() + 1 - size.width(), content.center().y() - size.height() / 2);
        badge.paint(painter, origin, option.font, palette, {isKeyWindow(option), isDarkPalette(palette), increasedContrast_});
        textRight = origin.x() - 9;
        break;
    }
    case WorktreeRowAccessory::Kind::setup: {
        const QRect square(content.right() - 13, content.center().y() - 7, 14, 14);
        switch (*accessory.setup) {
        case WorktreeSetupRowState::running:
            paintSpinner(painter, QRectF(square).adjusted(1, 1, -1, -1), dimmed);
            break;
        case WorktreeSetupRowState::failed:
            drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), square, 14, SystemColors::orange(palette));
            break;
        case WorktreeSetupRowState::cancelled:
            drawSymbol(painter, QStringLiteral("stop.circle.fill"), square, 14, dimmed);
            break;
        }
        textRight = square.left() - 9;
        break;
    }
    case WorktreeRowAccessory::Kind::running: {
        // The pulsing dot: 7 points at full strength breathing to 9 at 0.55.
        const double phase = reduceMotion_ ? 0 : (1 - std::cos(animationTime_ * 2 * M_PI / 1.6)) / 2;
        // phase swings from 0 to 1 and back within 1.6 seconds. At 0.4 seconds it is 0.5, so the
        // dot is 8 wide with an opacity of 0.775; at 0.8 seconds it reaches 9 and 0.55. Reduced
        // motion holds it at 7 and full strength.
        const double diameter = 7 + 2 * phase;
        const QPointF center(content.right() - 3.5, content.center().y() + 0.5);
        painter.setPen(Qt::NoPen);
        // On the accent of a highlighted row the dot takes the row's text colour.
        painter.setBrush(withAlpha(highlighted ? foreground : accent, 1.0 - 0.45 * phase));
        painter.drawEllipse(center, diameter / 2, diameter / 2);
        // Uses the resting width of 7 and not the current diameter, so the elided text doesn't
        // shift with the pulse.
        textRight = content.right() - 7 - 9;
        break;
    }
    case WorktreeRowAccessory::Kind::behind: {
        const QFontMetrics metrics(captionFont);
        const int width = metrics.horizontalAdvance(accessory.behindText);
        painter.setFont(captionFont);
        painter.setPen(dimmed);
        painter.drawText(QRect(content.right() + 1 - width, content.top(), width, content.height()),
                         Qt::AlignRight | Qt::AlignVCenter, accessory.behindText);
        textRight = content.right() - width - 9;
        break;
    }
    case WorktreeRowAccessory::Kind::none:
        break;
    }

    // Two lines: the folder and the branch, each elided in the middle.
    const int textLeft = tile.right() + 1 + 9;
    // On a narrow row the accessory can reach past the start of the text; the width then stops at
    // zero.
    const int width = std::max(0, textRight - textLeft);
    // The metrics below are built from this font, so the title is elided at the width of the
    // weight it is drawn in.
    const QFont titleFont = sized(option.font, 13, spec.isSelected ? QFont::DemiBold : QFont::Normal);
    const QFont branchFont = sized(option.font, 11, QFont::Normal, spec.isSubtitleItalic);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics branchMetrics(branchFont);
    const int total = titleMetrics.height() + 1 + branchMetrics.height();
    // Centres the two lines and the pixel between them as one block: heights of 16 and 14 make 31,
    // which around a middle of 20 starts at 20 - 15 + 1 = 6.
    const int top = content.center().y() - total / 2 + 1;
    painter.setFont(titleFont);
    painter.setPen(foreground);
    painter.drawText(QRect(textLeft, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(spec.title, Qt::ElideMiddle, width));
    painter.setFont(branchFont);
    painter.setPen(dimmed);
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 1, width, branchMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, branchMetrics.elidedText(spec.subtitle, Qt::ElideMiddle, width));
}

void SidebarDelegate::paintError(QPainter& painter, const QStyleOptionViewItem& option, const ErrorRowSpec& spec) const
{
    const auto& palette = option.palette;
    // Laid out in the row's actual rectangle, so a row that is still too low shows fewer message
    // lines.
    const auto layout = errorLayout(option.rect, spec, option.font);
    QPainterPath card;
    card.addRoundedRect(QRectF(layout.card), 6, 6);
    painter.fillPath(card, namedColor(QStringLiteral("CardBackground"), palette));

    const QColor deepAccent = namedColor(QStringLiteral("DeepAccent"), palette);
    drawSymbol(painter, QStringLiteral("exclamationmark.triangle"), QRect(layout.title.left(), layout.title.top(), 14, layout.title.height()),
               12, deepAccent);
    painter.setFont(sized(option.font, 12, QFont::DemiBold));
    painter.setPen(deepAccent);
    // The 18 covers the symbol's 14 pixels and a gap of 4.
    painter.drawText(layout.title.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, spec.title);

    const QFont messageFont = sized(option.font, 11);
    painter.setFont(messageFont);
    painter.setPen(secondary(palette));
    // The lines are broken again with the font and width that errorLayout used, which gives the
    // same breaks. Joined by newlines and drawn without word wrap, they stay as they were counted.
    painter.drawText(layout.message, Qt::AlignLeft | Qt::AlignTop,
                     messageLines(spec.message, messageFont, layout.message.width(), layout.messageLines)
                         .join(QLatin1Char('\n')));

    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const bool hoveredRow = QModelIndex(hoveredIndex_) == option.index;
    painter.setFont(sized(option.font, 11, QFont::Medium));
    for (auto [rect, title, button] : {std::tuple{layout.retry, spec.retryTitle, Button::retry},
                                       std::tuple{layout.reselect, spec.reselectTitle, Button::reselect}}) {
        QFont font = sized(option.font, 11, QFont::Medium);
        // Set for each button in turn, so the underline appears under the hovered one alone.
        font.setUnderline(hoveredRow && hoveredButton_ == button);
        painter.setFont(font);
        painter.setPen(accent);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, title);
    }
}

// Gives an empty rectangle for a button that this kind of row doesn't have. base has to be the
// font the row is painted with, since an error row's buttons move with its text metrics.
QRect SidebarDelegate::buttonRect(const Node& node, const QRect& rowRect, Button button, const QFont& base) const
{
    if (const auto* header = std::get_if<RepositoryHeaderRowSpec>(&node.spec)) {
        const auto layout = headerLayout(rowRect, *header);
        switch (button) {
        case Button::disclosure: return layout.disclosure;
        case Button::newWorktree: return layout.newWorktree;
        case Button::moreActions: return layout.moreActions;
        default: return {};
        }
    }
    if (const auto* error = std::get_if<ErrorRowSpec>(&node.spec)) {
        const auto layout = errorLayout(rowRect, *error, base);
        if (button == Button::retry) return layout.retry;
        if (button == Button::reselect) return layout.reselect;
    }
    return {};
}

// Tries each button in turn; an empty rectangle contains no point, so buttons of other row kinds
// drop out without a check of the kind.
SidebarDelegate::Button SidebarDelegate::buttonAt(const Node& node, const QRect& rowRect, const QPoint& point,
                                                  const QFont& base) const
{
    for (auto button : {Button::disclosure, Button::newWorktree, Button::moreActions, Button::retry, Button::reselect}) {
        if (buttonRect(node, rowRect, button, base).contains(point)) return button;
    }
    return Button::none;
}

// Returning true keeps the event from the view's own handling, false lets the view select, drag or
// toggle as usual. Hover, press and click all find their button through buttonAt.
bool SidebarDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    const auto* outline = qobject_cast<const SidebarOutlineModel*>(model);
    const Node* node = outline ? outline->node(index) : nullptr;
    if (node == nullptr) return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Button button = buttonAt(*node, option.rect, mouse->position().toPoint(), option.font);
    if (type == QEvent::MouseMove) {
        // Runs for Button::none too, which takes the hover off a button once the pointer is on
        // another part of its row.
        setHovered(index, button);
        return false;
    }
    if (mouse->button() != Qt::LeftButton || button == Button::none) return false;
    const auto* header = std::get_if<RepositoryHeaderRowSpec>(&node->spec);
    // Checked before a press is stored, so the release that follows finds no press on this button
    // and sends no click.
    if (button == Button::newWorktree && header && header->isPreparingWorktree) return true; // disabled: swallowed
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // A double click arrives in place of the second press, so storing it as a press lets two
        // quick clicks on a button count as two.
        pressedIndex_ = index;
        pressedButton_ = button;
        return true; // a press on a button neither selects the row nor starts a drag
    }
    // A click needs its release on the button and row that took the press; a release on another
    // button does nothing.
    const bool same = QModelIndex(pressedIndex_) == index && pressedButton_ == button;
    // Cleared before the signal, so a slot that opens a menu or changes the rows starts with no
    // press pending.
    pressedIndex_ = QPersistentModelIndex();
    pressedButton_ = Button::none;
    if (same) emit buttonClicked(index, button, buttonRect(*node, option.rect, button, option.font));
    return true;
}

bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    const auto* outline = qobject_cast<const SidebarOutlineModel*>(index.model());
    const Node* node = outline ? outline->node(index) : nullptr;
    if (node == nullptr || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString text;
    // The part of the row the tip belongs to: it goes once the pointer leaves that part, so a
    // button never shows the row's tip, nor the row a button's.
    QRect part = option.rect;
    const Button button = buttonAt(*node, option.rect, event->pos(), option.font);
    switch (button) {
    case Button::newWorktree: text = RepositoryHeaderRowSpec::newWorktreeTitle(); break;
    case Button::moreActions: text = RepositoryHeaderRowSpec::moreActionsTitle(); break;
    // The disclosure area and an error row's buttons have no tip of their own and show the row's.
    default: text = index.data(Qt::ToolTipRole).toString(); break;
    }
    if (const auto* header = std::get_if<RepositoryHeaderRowSpec>(&node->spec)) {
        const auto layout = headerLayout(option.rect, *header);
        const QRect& row = option.rect;
        // Everything left of the first button, at the full height of the row. It overlaps the part
        // below the line and is tested first, so the lower left belongs to it.
        const QRect beside(row.left(), row.top(), layout.newWorktree.left() - row.left(), row.height());
        const QRect below(row.left(), layout.line.bottom() + 1, row.width(), row.bottom() - layout.line.bottom());
        if (button == Button::newWorktree) {
            part = layout.newWorktree;
        } else if (button == Button::moreActions) {
            part = layout.moreActions;
        } else if (beside.contains(event->pos())) {
            part = beside;
        } else if (below.contains(event->pos())) {
            part = below;
        } else {
            // A single pixel ends the tip at the next move, before it could stay on over a
            // neighbouring button.
            part = QRect(event->pos(), QSize(1, 1)); // between the buttons
        }
    }
    // Hiding takes away a tip still showing from another part, and returning true marks the event
    // as handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // The tip is placed in global coordinates, but part is in the viewport's, so the viewport has
    // to be passed along with it.
    QToolTip::showText(event->globalPos(), text, view->viewport(), part);
    return true;
}

} // namespace tandril
