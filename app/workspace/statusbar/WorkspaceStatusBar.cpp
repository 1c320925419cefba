/*
 * Turns the window's inputs and the clock into short texts and shows each in its own segment of a
 * one-row bar, beside an update pill. Both setInputs and tick end in render, which lets
 * WorkspaceStatusBarTexts::make decide what is said and then fills, shows and hides the widgets.
 * The constructor builds the widgets once and renders the empty inputs, so the segments start
 * hidden. A click on the pill leaves as a signal; the bar does nothing else with it.
 */
#include "app/workspace/statusbar/WorkspaceStatusBar.h"

#include "app/ui/AppText.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace tandril {

QString elapsedText(Date reference, Date now)
{
    double interval = (now - reference).count();
    // NaN has to be caught before the cast below, where converting it to an integer would be
    // undefined.
    if (std::isnan(interval) || interval < 60) return appText("elapsedJustNow");
    // Units are rounded down: 3599 seconds are 59 minutes, 3600 are 60 minutes and so 1 hour, and
    // 172800 are 2880 minutes and so 2 days.
    auto minutes = static_cast<std::int64_t>(interval / 60);
    if (minutes < 60) return appText("elapsedMinutesAgo", {minutes});
    if (minutes < 1440) return appText("elapsedHoursAgo", {minutes / 60});
    return appText("elapsedDaysAgo", {minutes / 1440});
}

WorkspaceStatusBarTexts WorkspaceStatusBarTexts::make(const WorkspaceStatusBarInputs& inputs, Date now)
{
    WorkspaceStatusBarTexts texts;
    // An import takes the place of the refresh time, so at most one of the two texts is set; with
    // neither input both stay absent. The task and the pill don't depend on this choice.
    if (inputs.importingRepositoryName) {
        texts.importText = appText("repositoryImportingStatus", {*inputs.importingRepositoryName});
    } else if (inputs.lastRefreshedAt) {
        texts.refreshText = appText("workspaceRefreshedStatus",
                                    {elapsedText(*inputs.lastRefreshedAt, now).toStdString()});
    }
    if (inputs.runningTask) {
        texts.runningTaskText = appText("workspaceTaskRunningStatus",
                                        {inputs.runningTask->commandName, inputs.runningTask->worktreeName});
    }
    texts.showsUpdatePill = inputs.showsUpdateAvailable;
    return texts;
}

namespace {

// Plain text keeps a string with angle brackets from being read as markup, which a QLabel would
// otherwise guess at. The label has no parent until segment puts it in a layout.
QLabel* oneLineLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

// One line shortened at its end when the bar has no room for it.
ElidedLabel* truncatingLabel()
{
    auto* label = new ElidedLabel(Qt::ElideRight);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

// Joins an icon, spinner or dot with its text, so that hiding the returned widget hides both. The
// layout makes the two its children, and the text gets the stretch and so the spare width.
QWidget* segment(QWidget* lead, QLabel* text, int spacing)
{
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(lead, 0, Qt::AlignVCenter);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return widget;
}

void setColor(QWidget* widget, QColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

WorkspaceStatusBar::WorkspaceStatusBar(Clock now, QWidget* parent)
    : QWidget(parent)
    , now_(std::move(now))
    , refreshLabel_(oneLineLabel())
    , importLabel_(truncatingLabel())
    , runningLabel_(truncatingLabel())
    , updatePill_(new QPushButton)
{
    setObjectName(QStringLiteral("workspaceStatusBar"));
    setMinimumHeight(28);
    QFont small = font();
    // Two points smaller, but not below 8: 13 gives 11, 9 gives 8.
    small.setPointSizeF(std::max(8.0, small.pointSizeF() - 2));
    setFont(small);
    setForegroundRole(QPalette::PlaceholderText);

    auto* refreshIcon = new QLabel;
    refreshIcon->setPixmap(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath")).pixmap(12, 12));
    refreshSegment_ = segment(refreshIcon, refreshLabel_, 4);
    // The refresh text keeps its full width, while the other two labels may be shortened.
    refreshSegment_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0); // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    // Reduced motion: the text alone says that something is being added.
    spinner->setVisible(!PulsingDot::systemPrefersReducedMotion());
    importSegment_ = segment(spinner, importLabel_, 6);
    setColor(importLabel_, palette().color(QPalette::Highlight));

    // The running dot: 6 points in its own orange, fading between full and 0.35 opacity, 1.2 s
    // each way.
    PulsingDot::Appearance running;
    running.restingDiameter = running.pulsedDiameter = runningDotSize;
    running.restingOpacity = 1.0;
    running.pulsedOpacity = 0.35;
    running.breath = std::chrono::milliseconds(1200);
    running.color = QColor::fromRgbF(0.91f, 0.46f, 0.16f);
    runningDot_ = new PulsingDot(running);
    runningSegment_ = segment(runningDot_, runningLabel_, 6);
    setColor(runningLabel_, QColor::fromRgbF(0.76f, 0.37f, 0.08f));
    runningSegment_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    updatePill_->setText(appText("updateAvailableTitle"));
    updatePill_->setIcon(symbolIcon(QStringLiteral("arrow.down.circle.fill")));
    updatePill_->setToolTip(appText("updatesOpenHelp"));
    updatePill_->setAccessibleDescription(appText("updatesOpenAccessibilityHint"));
    updatePill_->setCursor(Qt::PointingHandCursor);
    updatePill_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: 600; background: rgb(10,122,92); border: none;"
        " border-radius: 9px; padding: 3px 9px; }"
        "QPushButton:hover { background: rgb(26,138,108); }"));
    connect(updatePill_, &QPushButton::clicked, this, &WorkspaceStatusBar::checkForUpdatesRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 3, 10, 3);
    layout->setSpacing(14);
    layout->addWidget(refreshSegment_);
    layout->addWidget(importSegment_);
    // With a task, this segment takes the spare width; without one it is hidden, and the stretch
    // after it pushes the pill to the right edge.
    layout->addWidget(runningSegment_, 1);
    layout->addStretch(0);
    layout->addWidget(updatePill_);

    // Needs the segments above to exist and now_ to hold a callable, as render calls the clock at
    // once.
    render();
}

void WorkspaceStatusBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The divider along the top edge, a faint line in the text's colour.
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

void WorkspaceStatusBar::setInputs(const WorkspaceStatusBarInputs& inputs)
{
    // Equal inputs skip the rendering, so pushing them often is cheap. They also leave the
    // relative time as it was; tick moves that on.
    if (inputs == inputs_) return;
    inputs_ = inputs;
    render();
}

void WorkspaceStatusBar::tick()
{
    render();
}

void WorkspaceStatusBar::render()
{
    auto texts = WorkspaceStatusBarTexts::make(inputs_, now_());
    refreshSegment_->setVisible(texts.refreshText.has_value());
    if (texts.refreshText) refreshLabel_->setText(*texts.refreshText);
    auto show = [](QWidget* segment, ElidedLabel* label, const std::optional<QString>& text) {
        // A hidden segment's label keeps its old text, which is replaced here before the segment
        // is shown again.
        if (text) label->setFullText(*text);
        segment->setVisible(text.has_value());
    };
    show(importSegment_, importLabel_, texts.importText);
    show(runningSegment_, runningLabel_, texts.runningTaskText);
    updatePill_->setVisible(texts.showsUpdatePill);
}

} // namespace tandril
