/*
 * Shows one of three stacked labels, chosen from the launch state, and animates the middle one
 * with a timer. setInputs maps the state to content_, draws the matching label and raises it, then
 * lets updateSpinner decide about the timer. Show and hide events repeat that decision, since
 * visibility changes without new inputs. Each timer tick only advances spinnerFrame_ and redraws.
 */
#include "app/workspace/commands/ToolLaunchIcon.h"

#include "app/launching/ToolIcon.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/worktrees/StepStatusSymbol.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

namespace tandril {

ToolLaunchIcon::ToolLaunchIcon(const WorkspaceTool& tool, std::optional<ToolLaunchSnapshot::State> state,
                               QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    setAccessibleName(QString()); // the launch button describes the state in words
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    icon_ = new QLabel(this);
    icon_->setFixedSize(side, side);
    spinner_ = new QLabel(this);
    spinner_->setFixedSize(side, side);
    spinner_->setAlignment(Qt::AlignCenter);
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(1000 / StepStatusSymbol::spinnerFrames); // a turn a second
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerFrame_ = (spinnerFrame_ + 1) % StepStatusSymbol::spinnerFrames;
        drawSpinner();
    });
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(side, side);
    symbol_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(icon_);
    stack_->addWidget(spinner_);
    stack_->addWidget(symbol_);
    // Needs the labels, the stack and the timer, so it comes last. The widget is not visible yet,
    // so a running launch starts turning only at the show event.
    setInputs(tool, std::move(state));
}

// No state means the tool's own icon. Whatever is neither Running nor Succeeded counts as failed,
// so a further kind of state would show the red cross until it is handled here.
ToolLaunchIcon::Content ToolLaunchIcon::content(const std::optional<ToolLaunchSnapshot::State>& state)
{
    if (!state) return Content::toolIcon;
    if (std::holds_alternative<ToolLaunchSnapshot::Running>(*state)) return Content::progress;
    if (std::holds_alternative<ToolLaunchSnapshot::Succeeded>(*state)) return Content::succeeded;
    return Content::failed;
}

void ToolLaunchIcon::setInputs(const WorkspaceTool& tool, std::optional<ToolLaunchSnapshot::State> state)
{
    content_ = content(state);
    switch (content_) {
    case Content::toolIcon:
        icon_->setPixmap(roundedIconPixmap(toolIcon(tool), side, devicePixelRatioF()));
        stack_->setCurrentWidget(icon_);
        break;
    case Content::progress:
        // Draws a frame right away rather than waiting for a tick: with reduced motion the timer
        // never starts, and the label would stay blank.
        drawSpinner();
        stack_->setCurrentWidget(spinner_);
        break;
    case Content::succeeded:
    case Content::failed: {
        // The filled symbols in the system's green and red, not the theme's own colours.
        const bool succeeded = content_ == Content::succeeded;
        // The symbol is requested at side - 2, which is 15, and centred in the 17 pixel label.
        symbol_->setPixmap(StepStatusSymbol::named(succeeded ? QStringLiteral("checkmark.circle.fill")
                                                             : QStringLiteral("xmark.circle.fill"),
                                                   succeeded ? SystemColors::green(palette()) : SystemColors::red(palette()),
                                                   side - 2, devicePixelRatioF()));
        stack_->setCurrentWidget(symbol_);
        break;
    }
    }
    // Must follow the assignment of content_, which decides whether the timer runs.
    updateSpinner();
}

bool ToolLaunchIcon::isSpinning() const { return spinnerTimer_->isActive(); }

void ToolLaunchIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSpinner();
}

// isVisible() is already false when Qt delivers this event, so updateSpinner stops the timer.
void ToolLaunchIcon::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

void ToolLaunchIcon::updateSpinner()
{
    // Nothing wakes the process while no launch runs or nobody can see it.
    if (content_ == Content::progress && isVisible() && !PulsingDot::systemPrefersReducedMotion()) {
        // Starting an active QTimer restarts its interval, so frequent setInputs calls would keep
        // putting off the next frame.
        if (!spinnerTimer_->isActive()) spinnerTimer_->start();
    } else {
        spinnerTimer_->stop();
    }
}

// spinnerFrame_ is not reset when the timer stops, so the spinner resumes at the frame it had
// reached.
void ToolLaunchIcon::drawSpinner()
{
    spinner_->setPixmap(StepStatusSymbol::pixmap(ExecutionStepRunning{}, SharedColors::secondaryText(), side - 2,
                                                 devicePixelRatioF(), spinnerFrame_));
}

} // namespace tandril
