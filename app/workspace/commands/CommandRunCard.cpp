/*
 * Builds the card's widgets once and afterwards only refreshes them. The constructor creates the
 * children and ends with setInputs, which stores the inputs and calls render; later changes take
 * the same path. render derives a Display from the inputs, pushes it into the widgets and, while
 * the console is open, has showConsoleText edit the document from the text it holds to the new
 * one. Clicks go out through the callbacks in inputs_ and change nothing here themselves.
 * paintEvent reads the same inputs_ and display_ for the fill and the border.
 */
#include "app/workspace/commands/CommandRunCard.h"

#include "app/ui/AppText.h"
#include "app/ui/CallbackCopy.h"
#include "app/ui/ConsoleLineEnds.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/commands/CommandRunOutputAccumulator.h"
#include "app/workspace/commands/LibraryText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {

namespace {

// The card's rounded shape lies inside its rectangle: room for the shadow below and beside it.
constexpr QMargins shapeInset(2, 1, 2, 3);
// Shared by the outline, the shadow rings (each enlarged by its spread) and the console footer
// (one less), so that the curves stay parallel when it changes.
constexpr qreal cornerRadius = 8;
// The chevron symbol at the size of its 11-point font.
constexpr int chevronSize = 14;

// A flat button that holds labels: it is as tall as its labels need at its width, so a word-
// wrapped one shows all its lines (a push button sizes itself by a text of its own).
class LabelButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // The text lives in child labels and the button's own text stays empty, so the layout gives
    // the size; without a layout the plain button's sizes apply.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
    // Lets the parent layout ask for a height at a given width, which only a layout holding a
    // word-wrapped label needs.
    bool hasHeightForWidth() const override { return layout() ? layout()->hasHeightForWidth() : false; }
    // The total height includes the layout's margins; -1 is Qt's answer for a widget whose height
    // does not depend on its width.
    int heightForWidth(int width) const override
    {
        return layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
    }
};

// The console: 14 points from its sides to the text, 10 above and below.
class ConsoleView : public QPlainTextEdit {
public:
    // The side distance is 4 of viewport margin plus 10 of document margin, 14 in all; above and
    // below only the 10 count. The viewport margins are protected in the base class, hence this
    // subclass.
    explicit ConsoleView(QWidget* parent) : QPlainTextEdit(parent)
    {
        setViewportMargins(4, 0, 4, 0);
        document()->setDocumentMargin(10);
        // The 4-point side strips lie outside the viewport, so the widget fills itself with the
        // Base colour; otherwise they would show another background than the text.
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }
};

// The footer's under-page background, its bottom corners rounded as the card's are.
class ConsoleFooter : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws square top corners, where the footer meets the console, and curves only the bottom
    // two, each with the box's corner as the control point.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The footer sits 1 inside the card's shape, so its radius is 8 - 1 = 7.
        const qreal radius = cornerRadius - 1;
        const QRectF box = rect();
        QPainterPath shape;
        shape.moveTo(box.topLeft());
        shape.lineTo(box.topRight());
        shape.lineTo(box.right(), box.bottom() - radius);
        shape.quadTo(box.bottomRight(), QPointF(box.right() - radius, box.bottom()));
        shape.lineTo(box.left() + radius, box.bottom());
        shape.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - radius));
        shape.closeSubpath();
        painter.fillPath(shape, SharedColors::underPageBackground());
    }
};

// Shared by the title and the detail beside it: text too long for the row is cut at its right end,
// and the tooltip with the full text is turned off.
ElidedLabel* oneLineLabel(QWidget* parent)
{
    auto* label = new ElidedLabel(Qt::ElideRight, QString(), parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setToolTipShowsFullText(false);
    return label;
}

// The switch has no default, so a compiler can warn about an enumerator added without a case; none
// leaves it and takes the primary text colour.
QColor statusColor(CommandRunCard::Display::StatusColor color)
{
    switch (color) {
    case CommandRunCard::Display::StatusColor::accent: return SharedColors::accent();
    case CommandRunCard::Display::StatusColor::green: return SharedColors::success();
    case CommandRunCard::Display::StatusColor::red: return SharedColors::failure();
    case CommandRunCard::Display::StatusColor::secondary: return SharedColors::secondaryText();
    case CommandRunCard::Display::StatusColor::none: break;
    }
    return SharedColors::primaryText();
}

} // namespace

// Always keeps the one decimal, so 3 seconds read "3.0" in an English locale. The locale also
// chooses the decimal sign.
QString CommandRunCard::formattedDuration(double seconds)
{
    return QLocale().toString(seconds, 'f', 1);
}

// Starts from the card without a run (run title, no status, closed console) and lets the run's
// state override that. It touches no widget, so equal inputs give equal results within one locale
// and language.
CommandRunCard::Display CommandRunCard::display(const Inputs& inputs)
{
    Display result;
    result.actionTitle = appText("runAction");
    const auto& run = inputs.run;
    if (run) {
        // A state that matches none of the branches keeps the defaults set above, with an empty
        // status that render hides.
        std::visit(
            [&](const auto& state) {
                using State = std::decay_t<decltype(state)>;
                if constexpr (std::is_same_v<State, CommandRunSnapshot::Running>) {
                    result.statusText = appText("jobRunningStatus");
                    result.statusColor = Display::StatusColor::accent;
                    result.actionTitle = appText("stopAction");
                    // The click handler reads this flag to choose between onStop and onRun, so it
                    // must change together with the title.
                    result.actionRuns = false;
                    result.prominent = false;
                    result.accentBorder = true;
                } else if constexpr (std::is_same_v<State, CommandRunSnapshot::Finished>) {
                    const auto duration = formattedDuration(state.duration).toStdString();
                    result.statusText = state.succeeded
                                            ? appText("jobSucceededDuration", {duration})
                                            : appText("jobFailedDuration", {duration});
                    result.statusColor = state.succeeded ? Display::StatusColor::green : Display::StatusColor::red;
                    result.actionTitle = appText("runAgainAction");
                } else if constexpr (std::is_same_v<State, CommandRunSnapshot::Cancelled>) {
                    result.statusText = appText("jobStoppedDuration",
                                                {formattedDuration(state.duration).toStdString()});
                    result.statusColor = Display::StatusColor::secondary;
                    result.actionTitle = appText("runAgainAction");
                }
            },
            run->state);
        // Only a run can open the console; without one it stays closed whatever its text is.
        result.consoleOpen = run->isConsoleOpen;
    }
    // Until output arrives the console shows the command as a prompt line: "make test" gives "$
    // make test". The first output replaces that line rather than following it.
    result.consoleText = run && !run->output.empty() ? QString::fromStdString(run->output)
                                                     : QStringLiteral("$ ") + QString::fromStdString(inputs.command.command);
    return result;
}

// Creates every child before the first render, which uses them without null checks. The parents
// given here own the widgets, so the raw pointer members need no deletion.
CommandRunCard::CommandRunCard(Inputs inputs, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CommandRunCard"));
    auto* outer = new QVBoxLayout(this);
    // Inside the outline (up to 1.5 wide), so the console never covers it.
    outer->setContentsMargins(shapeInset.left() + 1, shapeInset.top() + 1, shapeInset.right() + 1, shapeInset.bottom() + 1);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    chevron_ = new QToolButton(header);
    chevron_->setAutoRaise(true);
    chevron_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    chevron_->setIconSize(QSize(chevronSize, chevronSize));
    // The callback is looked up in inputs_ at the click, so setInputs can replace it without a new
    // connection. The title, the detail and the collapse button toggle the console in the same
    // way.
    connect(chevron_, &QToolButton::clicked, this, [this] { callCopy(inputs_.onToggleConsole); });
    row->addWidget(chevron_);

    titleButton_ = new LabelButton(header);
    titleButton_->setFlat(true);
    titleButton_->setCursor(Qt::PointingHandCursor);
    auto* titleLayout = new QVBoxLayout(titleButton_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // The title and the command beside it keep to one line: what does not fit before the
    // action button is cut with an ellipsis at the end.
    titleButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_ = oneLineLabel(titleButton_);
    title_->setFont(systemFont(13, QFont::Medium));
    // The labels cover the button, so they let mouse events through; without this a click on the
    // text might not reach the button.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_ = new QLabel(titleButton_);
    // Plain text keeps a badge that contains markup characters from being read as rich text; the
    // status, detail and directory labels do the same.
    badge_->setTextFormat(Qt::PlainText);
    auto badgeFont = systemFont(9.5, QFont::DemiBold, true);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    badge_->setFont(badgeFont);
    badge_->setContentsMargins(6, 1, 6, 1);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(0,0,0,13); border: 1px solid "
                                         "rgba(0,0,0,20); border-radius: 5px; }")
                              .arg(namedColor(QStringLiteral("TaskRunnerText")).name()));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    besideDetail_ = oneLineLabel(titleButton_);
    besideDetail_->setFont(systemFont(11, QFont::Normal, true));
    setTextColor(besideDetail_, SharedColors::secondaryText());
    besideDetail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(title_);
    titleRow->addWidget(badge_);
    // Takes the spare width, so the title and badge stay together at the left.
    titleRow->addStretch(1);
    titleLayout->addLayout(titleRow);
    // The command beside the title takes the whole width up to the status.
    titleLayout->addWidget(besideDetail_);
    connect(titleButton_, &QPushButton::clicked, this, [this] { callCopy(inputs_.onToggleConsole); });
    row->addWidget(titleButton_, 1);

    status_ = new QLabel(header);
    status_->setTextFormat(Qt::PlainText);
    row->addWidget(status_);
    action_ = new QPushButton(header);
    // Reads display_ at the click, so the callback matches the title shown at that moment: a
    // running command stops, any other state runs.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (display_.actionRuns) {
            callCopy(inputs_.onRun);
        } else {
            callCopy(inputs_.onStop);
        }
    });
    row->addWidget(action_);
    headerLayout->addLayout(row);

    detailButton_ = new LabelButton(header);
    detailButton_->setFlat(true);
    // As tall as the wrapped detail needs: a push button's fixed height would hold the lines
    // its size hint guessed at some other width.
    detailButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    detailButton_->setCursor(Qt::PointingHandCursor);
    auto* detailLayout = new QHBoxLayout(detailButton_);
    // Under the title rather than under the chevron.
    detailLayout->setContentsMargins(chevron_->sizeHint().width() + row->spacing(), 0, 0, 0);
    detailLabel_ = new QLabel(detailButton_);
    detailLabel_->setTextFormat(Qt::PlainText);
    // Wrapping makes the label's height depend on its width; LabelButton passes that on through
    // its layout, so the card grows with a long detail.
    detailLabel_->setWordWrap(true);
    detailLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(detailLabel_, SharedColors::secondaryText());
    detailLayout->addWidget(detailLabel_);
    connect(detailButton_, &QPushButton::clicked, this, [this] { callCopy(inputs_.onToggleConsole); });
    headerLayout->addWidget(detailButton_);
    outer->addWidget(header);

    consoleBlock_ = new QWidget(this);
    auto* consoleLayout = new QVBoxLayout(consoleBlock_);
    consoleLayout->setContentsMargins(0, 0, 0, 0);
    consoleLayout->setSpacing(0);
    auto* divider = new QFrame(consoleBlock_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    consoleLayout->addWidget(divider);
    console_ = new ConsoleView(consoleBlock_);
    console_->setReadOnly(true);
    // Has to follow setReadOnly, which resets the interaction flags to selection by mouse only.
    console_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    console_->setFont(systemFont(11.5, QFont::Normal, true));
    console_->setFrameShape(QFrame::NoFrame);
    // Between 88 and 180 the console takes the height its layout gives; longer output scrolls
    // inside it instead of stretching the card.
    console_->setMinimumHeight(88);
    console_->setMaximumHeight(180);
    console_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Output only ever arrives: an undo history would keep every piece of it.
    console_->setUndoRedoEnabled(false);
    QPalette consolePalette = console_->palette();
    consolePalette.setColor(QPalette::Base, SharedColors::textBackground());
    consolePalette.setColor(QPalette::Text, SharedColors::consoleText());
    console_->setPalette(consolePalette);
    consoleLayout->addWidget(console_);
    auto* footer = new ConsoleFooter(consoleBlock_);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 6, 12, 6);
    workingDirectory_ = new QLabel(footer);
    workingDirectory_->setTextFormat(Qt::PlainText);
    workingDirectory_->setFont(systemFont(11));
    setTextColor(workingDirectory_, SharedColors::secondaryText());
    workingDirectory_->setMinimumWidth(40);
    // The label's own width hint is ignored, so a long path cannot widen the card; resizeEvent
    // cuts the text to the room there is. The minimum of 40 equals the floor used there.
    workingDirectory_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footerLayout->addWidget(workingDirectory_, 1);
    collapse_ = new QPushButton(footer);
    collapse_->setFlat(true);
    collapse_->setFont(systemFont(11));
    collapse_->setText(escapedMnemonics(appText("consoleCollapseAction")));
    connect(collapse_, &QPushButton::clicked, this, [this] { callCopy(inputs_.onToggleConsole); });
    footerLayout->addWidget(collapse_);
    consoleLayout->addWidget(footer);
    outer->addWidget(consoleBlock_);

    // Comes last because rendering reaches every widget created above.
    setInputs(std::move(inputs));
}

// Replaces all inputs at once, callbacks included, and renders even if nothing changed; the
// console's text and scroll position are then left alone.
void CommandRunCard::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

// Brings every widget in line with inputs_. Each call sets all properties again, so nothing from
// an earlier run state lingers.
void CommandRunCard::render()
{
    // Both old values are taken before display_ is overwritten; the scroll decision below compares
    // against them.
    const auto previousConsoleText = display_.consoleText;
    const bool wasOpen = display_.consoleOpen;
    display_ = display(inputs_);
    const bool below = inputs_.placesDetailBelowHeader;

    chevron_->setIcon(QIcon(tintedSymbolPixmap(display_.consoleOpen ? QStringLiteral("chevron.down")
                                                                    : QStringLiteral("chevron.right"),
                                               chevronSize, SharedColors::secondaryText(), devicePixelRatioF())));
    const auto chevronHelp = display_.consoleOpen ? appText("consoleCollapseHelp")
                                                  : appText("consoleExpandHelp");
    chevron_->setToolTip(chevronHelp);
    chevron_->setAccessibleName(chevronHelp);

    title_->setFullText(QString::fromStdString(inputs_.command.name));
    // The badge belongs to the layout with the detail below; beside the title it stays hidden even
    // when one is given.
    badge_->setVisible(below && inputs_.runnerBadge.has_value());
    if (inputs_.runnerBadge) badge_->setText(*inputs_.runnerBadge);
    // Exactly one of the two detail places is visible, but both get the text, so switching the
    // layout needs no further step.
    besideDetail_->setVisible(!below);
    besideDetail_->setFullText(inputs_.detail);
    detailButton_->setVisible(below);
    detailLabel_->setText(inputs_.detail);
    detailLabel_->setFont(systemFont(11, QFont::Normal, inputs_.detailUsesMonospacedFont));
    // Both buttons are sized by their labels: a layout that has not run yet tells no one.
    titleButton_->updateGeometry();
    detailButton_->updateGeometry();

    status_->setVisible(!display_.statusText.isEmpty());
    status_->setText(display_.statusText);
    setTextColor(status_, statusColor(display_.statusColor));
    // A push button reads "&" as the mark of a shortcut key, so the title is escaped before it is
    // set.
    action_->setText(escapedMnemonics(display_.actionTitle));
    action_->setDefault(display_.prominent);
    action_->setProperty("prominent", display_.prominent);

    consoleBlock_->setVisible(display_.consoleOpen);
    // A closed console is left as it was; its document and consoleShown_ still agree, and the next
    // opening edits it forward from there.
    if (display_.consoleOpen) {
        showConsoleText(display_.consoleText);
        // Follow the output: only a change of the text, or opening, moves the view.
        if (!wasOpen || previousConsoleText != display_.consoleText) {
            console_->verticalScrollBar()->setValue(console_->verticalScrollBar()->maximum());
        }
        // The footer may show the path shortened, so the tooltip carries it whole.
        workingDirectory_->setToolTip(QString::fromStdString(inputs_.worktree.path));
        // The directory text depends on the inputs as well as on the width, so it is computed
        // again without a real resize; the null event skips the base class.
        resizeEvent(nullptr);
    }
    // The background and the border are painted by the card itself, and no child's change would
    // repaint them.
    update();
}

// Finds a small edit that turns the shown text into the new one. It first keeps the common start
// and replaces the rest; if the new text starts with the marker, it also looks for the old text's
// tail at the start of the new body, and the cheaper edit wins. Either result yields exactly the
// new text.
CommandRunCard::ConsoleEdit CommandRunCard::consoleEdit(const QString& shown, const QString& text,
                                                       const QString& cutMarker)
{
    const QStringView from(shown);
    const QStringView to(text);
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    // The end changes: what follows the common start goes, the rest of the text comes.
    ConsoleEdit best;
    // Shown "ab10" and new "ab25" share "ab", so 2 characters go and "25" comes. Plain growth
    // removes nothing.
    best.removedAtEnd = from.size() - common;
    best.appended = text.mid(common);
    // With nothing to remove, the change is a pure append and cannot be improved; without the
    // marker at its start, the new text lost no output to the cap.
    if (best.removedAtEnd == 0 || cutMarker.isEmpty() || !to.startsWith(cutMarker)) return best;

    // The run's cap cut the start: the shown text past some point begins the new text's body.
    const QStringView body = to.mid(cutMarker.size());
    // The shown text may carry a marker from an earlier cut; it is no output, so the search skips
    // it, and the edit then removes it with the cut part.
    const qsizetype shownBody = from.startsWith(cutMarker) ? cutMarker.size() : 0;
    const QStringView oldBody = from.mid(shownBody);
    // The first 64 characters of the new body locate it in the old one; the full comparison below
    // decides whether the place is right.
    const QStringView probe = body.left(64);
    if (probe.isEmpty()) return best;
    // A few places at most: repetitive output could offer the probe on every line.
    qsizetype at = 0;
    for (int tries = 0; tries < 8; ++tries) {
        at = oldBody.indexOf(probe, at);
        if (at < 0) break;
        const qsizetype overlap = oldBody.size() - at;
        // The old text from here to its end must equal the start of the new body. With 1000 old
        // characters, no old marker, and the first 100 cut, the probe hits at 100 and the overlap
        // is 900: 100 go from the start, and only what follows the 900 is appended.
        if (overlap <= body.size() && oldBody.mid(at) == body.left(overlap)) {
            ConsoleEdit cut;
            cut.removedAtStart = shownBody + at;
            cut.insertedAtStart = cutMarker;
            cut.appended = body.mid(overlap).toString();
            // The cost is the number of characters removed and inserted, so a tiny overlap does
            // not win over a long common start.
            const auto cost = [](const ConsoleEdit& edit) {
                return edit.removedAtStart + edit.insertedAtStart.size() + edit.removedAtEnd + edit.appended.size();
            };
            return cost(cut) < cost(best) ? cut : best;
        }
        // Moves past the failed place, or the next search would find it again.
        ++at;
    }
    return best;
}

// Edits the console's document to hold the output, and keeps consoleShown_ equal to it, since the
// next call computes its positions from that string.
void CommandRunCard::showConsoleText(const QString& output)
{
    // The consoles' one rule for line ends: each character of the text is one position of the
    // document, and the run's output reads the same however it was delivered.
    const QString text = ConsoleLineEnds::shown(output);
    if (text == consoleShown_) return;
    static const QString cutMarker = QString::fromStdString(CommandRunOutputAccumulator::earlierOutputRemovedMarker());
    QTextDocument* document = console_->document();
    // The document counts one closing paragraph separator beyond its text, so an empty one has 1
    // character. If the lengths disagree, positions in consoleShown_ would miss their place, and
    // the text is set anew.
    if (document->characterCount() - 1 != consoleShown_.size()) {
        console_->setPlainText(text);
    } else {
        const auto edit = consoleEdit(consoleShown_, text, cutMarker);
        // Each change on its own (no edit block): one spanning both ends would lay the whole
        // console out again.
        QTextCursor cursor(document);
        const auto length = consoleShown_.size();
        // The end goes first: its position counts from the unchanged text, and a removal at the
        // start would shift it.
        if (edit.removedAtEnd > 0) {
            cursor.setPosition(static_cast<int>(length - edit.removedAtEnd));
            cursor.setPosition(static_cast<int>(length), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        // Inserting replaces the selection, so the cut output, any old marker included, and the
        // new marker change in one step; with nothing to remove it inserts at 0.
        if (edit.removedAtStart > 0 || !edit.insertedAtStart.isEmpty()) {
            cursor.setPosition(0);
            cursor.setPosition(static_cast<int>(edit.removedAtStart), QTextCursor::KeepAnchor);
            cursor.insertText(edit.insertedAtStart);
        }
        // The end is looked up afresh, as the steps above changed the length.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(edit.appended);
    }
    // Recorded only after the document holds the text, on both paths.
    consoleShown_ = text;
}

// Fits the working directory into the footer. It runs for real resizes and, with a null event,
// from render.
void CommandRunCard::resizeEvent(QResizeEvent* event)
{
    if (event) QFrame::resizeEvent(event);
    const auto text = appText("commandWorkingDirectory", {inputs_.worktree.path});
    // The footer's room: the card less its margins and the collapse button.
    const int width = std::max(40, this->width() - collapse_->sizeHint().width() - 40);
    // Cutting the middle keeps both the start and the last folder of the path in view as far as
    // they fit. A card 600 wide with a button of 80 leaves 480.
    workingDirectory_->setText(workingDirectory_->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
}

void CommandRunCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point shift puts a 1-wide line on whole pixels. The shadow spreads by 2 and lies 1
    // lower, so it needs 1 above, 2 beside and 3 below, which is what shapeInset leaves.
    const QRectF bounds = QRectF(rect().marginsRemoved(shapeInset)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // The shadow: black at 4 %, 1 down, softened over 2 by rings that fade outwards.
    for (int ring = 2; ring >= 0; --ring) {
        QPainterPath soft;
        soft.addRoundedRect(bounds.translated(0, 1).adjusted(-ring, -ring, ring, ring), cornerRadius + ring,
                            cornerRadius + ring);
        // The rings overlap: the outermost band gets one layer of alpha 4, the next two, and the
        // inside three, about 12 of 255. The card's fill then covers the middle.
        painter.fillPath(soft, QColor(0, 0, 0, 4));
    }
    // The fill goes under the children; the outline over it.
    painter.fillPath(outline, inputs_.backgroundColor.isValid() ? inputs_.backgroundColor
                                                                : namedColor(QStringLiteral("CardBackground")));
    // The border comes after the fill, which would otherwise hide its inner half.
    painter.setPen(QPen(display_.accentBorder ? SharedColors::accent() : namedColor(QStringLiteral("Hairline")),
                        display_.accentBorder ? 1.5 : 1.0));
    painter.drawPath(outline);
}

} // namespace tandril
