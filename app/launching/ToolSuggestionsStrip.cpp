/*
 * Draws the suggestions as a sideways-scrolling row of chips beside an add button. selectedIDs_ is
 * the one source of the selection: a chip's click goes to toggle, which changes the set, and
 * render then copies the set's state to the chips and the button. New data enters through
 * setSuggestions, which rebuilds the chips and either resets or keeps the selection; addSelected
 * passes copies of the chosen suggestions to the handler.
 */
#include "app/launching/ToolSuggestionsStrip.h"

#include "app/launching/ToolIcon.h"
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace tandril {
namespace {

constexpr int chipIconSize = 16;
constexpr int chipSpacing = 6;

std::vector<std::string> identifiers(const std::vector<ToolSuggestion>& suggestions)
{
    std::vector<std::string> ids;
    for (const auto& suggestion : suggestions) ids.push_back(suggestion.bundleIdentifier);
    return ids;
}

// Relative to the desktop's own text size: the chip's name a little smaller, the mark smaller still.
QFont chipFont(const QFont& base, double scale)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

constexpr double nameScale = 0.95;
constexpr double markScale = 0.85;

// Asks for the room of all its chips, and takes less when that is all there is: the chips it
// cannot show then stay reachable by scrolling.
class ChipScrollArea final : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        // QScrollArea's own hint is capped at a multiple of the font height, which would cut a
        // long row short; the row's full hint is used instead once there is a widget.
        if (!widget()) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return {widget()->sizeHint().width() + frame, widget()->sizeHint().height() + frame};
    }
    QSize minimumSizeHint() const override { return {0, QScrollArea::minimumSizeHint().height()}; }

protected:
    // The row only scrolls sideways, and most mice only have a vertical wheel: that wheel
    // moves it too, by the steps a scroll bar takes. At either end it goes on to the page.
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint angle = event->angleDelta();
        // Mostly sideways movement, or equal on both axes, is left to the normal scrolling.
        if (std::abs(angle.y()) <= std::abs(angle.x())) return QScrollArea::wheelEvent(event);
        QScrollBar* bar = horizontalScrollBar();
        int pixels = event->pixelDelta().y();
        // Without a pixel distance, the angle is converted: one notch of 120 with a single step of
        // 20 and 3 lines per notch gives 120 * 20 * 3 / 120 = 60 pixels. Multiplying before
        // dividing keeps small angles from rounding to nothing: 15 still gives 7.
        if (pixels == 0) pixels = angle.y() * bar->singleStep() * QApplication::wheelScrollLines() / 120;
        const int before = bar->value();
        // setValue clamps to the bar's range, so an unchanged value means the row is at its end,
        // or fits entirely, and the event is left unaccepted.
        bar->setValue(before - pixels);
        event->setAccepted(bar->value() != before);
    }
};

} // namespace

// The icon is loaded from suggestion_, not from the parameter, which has been moved from by then.
// That relies on suggestion_ being declared before icon_ in the class.
ToolSuggestionChip::ToolSuggestionChip(ToolSuggestion suggestion, QWidget* parent)
    : QAbstractButton(parent), suggestion_(std::move(suggestion)), icon_(applicationFileIcon(suggestion_.applicationPath))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(QString::fromStdString(suggestion_.name));
    setAccessibleName(text());
    setToolTip(plainToolTip(appText("toolSuggestionHelp", {suggestion_.name})));
}

void ToolSuggestionChip::setSelected(bool selected)
{
    // render calls this on every chip after each change; the early return spares the unchanged
    // ones a repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QSize ToolSuggestionChip::sizeHint() const
{
    const QFontMetrics name(chipFont(font(), nameScale));
    const QFontMetrics mark(chipFont(font(), markScale));
    // Adds up the same steps paintEvent takes from left to right, so the two must change together.
    // With a name 60 wide and a mark 14 high: 8 + 16 + 6 + 60 + 6 + 14 + 8 = 118; the icon is
    // painted at 8, the name at 30 and the mark at 96, leaving 8 at the right.
    const int width = 8 + chipIconSize + chipSpacing + name.horizontalAdvance(text()) + chipSpacing + mark.height() + 8;
    const int height = std::max({chipIconSize, name.height(), mark.height()}) + 6;
    return {width, height};
}

void ToolSuggestionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // The outline is centered on its path, so half a pixel of inset keeps the 1-wide pen inside
    // the widget instead of clipping it at the edges.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    QColor border = selected_ ? accent : namedColor(QStringLiteral("Hairline"), palette());
    if (selected_) border.setAlphaF(0.5);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(capsule, radius, radius);

    int x = 8;
    const int middle = height() / 2;
    painter.setOpacity(selected_ ? 1.0 : 0.55);
    painter.drawPixmap(QRect(x, middle - chipIconSize / 2, chipIconSize, chipIconSize),
                       icon_.pixmap(QSize(chipIconSize, chipIconSize), devicePixelRatioF()));
    // Opacity stays set on the painter; without this the name would be dimmed along with an
    // unselected chip's icon.
    painter.setOpacity(1.0);
    x += chipIconSize + chipSpacing;

    painter.setFont(chipFont(font(), nameScale));
    painter.setPen(palette().color(QPalette::WindowText));
    const int nameWidth = QFontMetrics(painter.font()).horizontalAdvance(text());
    painter.drawText(QRect(x, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    x += nameWidth + chipSpacing;

    // The mark is a square as high as a line of the smaller font, so it grows with the desktop's
    // text size.
    const int markSize = QFontMetrics(chipFont(font(), markScale)).height();
    const QIcon mark = symbolIcon(selected_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle"));
    painter.setOpacity(selected_ ? 1.0 : 0.6);
    painter.drawPixmap(QRect(x, middle - markSize / 2, markSize, markSize),
                       mark.pixmap(QSize(markSize, markSize), devicePixelRatioF()));
}

ToolSuggestionsStrip::ToolSuggestionsStrip(std::vector<ToolSuggestion> suggestions, AddHandler onAdd, QWidget* parent)
    : QWidget(parent), onAdd_(std::move(onAdd))
{
    auto* chipsHost = new QWidget;
    chipRow_ = new QHBoxLayout(chipsHost);
    chipRow_->setContentsMargins(0, 1, 0, 1);
    chipRow_->setSpacing(chipSpacing);
    auto* scroll = new ChipScrollArea;
    scroll->setWidget(chipsHost);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Hiding the bars does not stop scrolling: the horizontal bar still holds the position that
    // wheelEvent moves.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    addButton_ = new QPushButton;
    addButton_->setObjectName(QStringLiteral("addSuggestedTools"));
    addButton_->setDefault(true);
    connect(addButton_, &QPushButton::clicked, this, &ToolSuggestionsStrip::addSelected);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(chipSpacing);
    layout->addWidget(scroll, 1);
    layout->addWidget(addButton_, 0, Qt::AlignVCenter);
    scroll_ = scroll;

    // Must follow the creation of the row, the button and the scroll area, since rebuildChips and
    // render use all three.
    setSuggestions(std::move(suggestions));
    resetSelection();
}

void ToolSuggestionsStrip::setSuggestions(std::vector<ToolSuggestion> suggestions)
{
    // Every render of the library passes the suggestions again: the chips stay as they are
    // unless the suggestions changed, so a click or hover on one is never lost to a rebuild.
    if (!chips_.empty() && suggestions == suggestions_) return;
    // Compared before the move below replaces the old list. Order counts, so the same applications
    // in a new order also reset the selection; a change of only a date or path rebuilds the chips
    // and keeps it.
    const bool identifiersChanged = identifiers(suggestions) != identifiers(suggestions_);
    suggestions_ = std::move(suggestions);
    rebuildChips();
    if (identifiersChanged) {
        resetSelection();
    } else {
        render();
    }
}

void ToolSuggestionsStrip::rebuildChips()
{
    // Old chips are hidden at once but destroyed later from the event loop, so a rebuild reached
    // from a chip's own event does not delete it underway. Emptying the row afterwards deletes
    // only the layout's items, not the chips.
    for (auto* chip : chips_) {
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    while (chipRow_->count() > 0) delete chipRow_->takeAt(0);
    for (const auto& suggestion : suggestions_) {
        auto* chip = new ToolSuggestionChip(suggestion);
        // The lambda copies the id, because the suggestion it comes from is replaced with the next
        // list.
        connect(chip, &QAbstractButton::clicked, this, [this, id = suggestion.bundleIdentifier] { toggle(id); });
        chipRow_->addWidget(chip);
        chips_.push_back(chip);
    }
    // The stretch takes up spare width, keeping the chips together at the left.
    chipRow_->addStretch(1);
    // The extra 2 are the row's top and bottom margins of 1. A chip 22 high needs 24, and a button
    // 30 high makes the area 30.
    int chipHeight = chips_.empty() ? 0 : chips_.front()->sizeHint().height() + 2;
    scroll_->setFixedHeight(std::max(chipHeight, addButton_->sizeHint().height()));
    scroll_->updateGeometry();
}

void ToolSuggestionsStrip::resetSelection()
{
    selectedIDs_.clear();
    for (const auto& suggestion : ToolSuggestion::defaultSelection(suggestions_)) {
        selectedIDs_.insert(suggestion.bundleIdentifier);
    }
    render();
}

// Erasing reports 0 when the id was not selected, and it is then inserted. The id should belong to
// a shown suggestion: the set takes any id, and the button's number counts it.
void ToolSuggestionsStrip::toggle(const std::string& bundleIdentifier)
{
    if (!selectedIDs_.erase(bundleIdentifier)) selectedIDs_.insert(bundleIdentifier);
    render();
}

void ToolSuggestionsStrip::addSelected()
{
    std::vector<ToolSuggestion> selected;
    for (const auto& suggestion : suggestions_) {
        if (selectedIDs_.contains(suggestion.bundleIdentifier)) selected.push_back(suggestion);
    }
    // The handler receives a separate vector, so it may call setSuggestions without disturbing
    // what it was given. With nothing selected it is not called.
    if (!selected.empty() && onAdd_) onAdd_(selected);
}

void ToolSuggestionsStrip::render()
{
    for (auto* chip : chips_) chip->setSelected(selectedIDs_.contains(chip->suggestion().bundleIdentifier));
    addButton_->setText(appText("toolSuggestionsAddAction", {static_cast<std::int64_t>(selectedIDs_.size())}));
    addButton_->setEnabled(!selectedIDs_.empty());
}

} // namespace tandril
