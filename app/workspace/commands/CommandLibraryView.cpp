/*
 * Shows tool launch buttons, saved commands and discovered tasks on two stacked pages, with one
 * tools strip and one commands header that move between them. The constructor builds both pages
 * once. After that setInputs() replaces the whole input struct, and render() passes it to the
 * sections, refreshes the strip, moves the shared pieces and switches the page. A console request
 * waiting in the dock controller is taken up in the normal layout alone: when the view is shown,
 * when the controller signals, or when new inputs change what is listed or end editing.
 */
#include "app/workspace/commands/CommandLibraryView.h"

#include "app/dock/DockJobStatusController.h"
#include "app/launching/ToolSuggestionsStrip.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/TipViews.h"
#include "app/ui/AppText.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/FocusHold.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/StableGutterScrollView.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/commands/LibraryText.h"
#include "app/workspace/commands/ToolButtonsLayout.h"
#include "app/workspace/commands/ToolLaunchIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tandril {

namespace {

// A push button sized by the labels laid out in it: its whole name when there is room, down to
// its icon and an ellipsis when there is not.
class ToolButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton would measure its own text and icon, but this button has neither: its content is
    // child labels, so the width has to come from their layout.
    QSize sizeHint() const override { return withButtonHeight(layout() ? layout()->sizeHint() : QSize()); }
    QSize minimumSizeHint() const override { return withButtonHeight(layout() ? layout()->minimumSize() : QSize()); }

private:
    QSize withButtonHeight(QSize size) const
    {
        // The native button height is the lower limit: labels 20 high in a style whose buttons are
        // 28 high give 28. Without a layout the height passed in is -1 and the native one wins as
        // well.
        return {size.width(), std::max(size.height(), QPushButton::sizeHint().height())};
    }
};

void fillWith(QWidget* widget, const QColor& color)
{
    // Without this flag a plain widget does not paint its Window colour, and the palette change
    // below would not show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// Names what this view can currently show, saved commands and tasks alike, for the controller's
// choice of a console to reveal.
std::vector<RunnableCommand::ID> listedCommandIDs(const CommandLibraryView::Inputs& inputs)
{
    std::vector<RunnableCommand::ID> ids;
    for (const auto& command : inputs.commands) ids.push_back(RunnableCommand(command).id);
    for (const auto& task : inputs.tasks) ids.push_back(RunnableCommand::ID::discoveredTask(task.id()));
    return ids;
}

// Used to compare two lists by identity. Order counts, so [a, b] and [b, a] differ, while a change
// that leaves the ids alone does not register.
std::vector<DiscoveredTask::ID> taskIDs(const std::vector<DiscoveredTask>& tasks)
{
    std::vector<DiscoveredTask::ID> ids;
    for (const auto& task : tasks) ids.push_back(task.id());
    return ids;
}

std::vector<Uuid> commandIDs(const std::vector<RepositoryCommand>& commands)
{
    std::vector<Uuid> ids;
    for (const auto& command : commands) ids.push_back(command.id);
    return ids;
}

} // namespace

// The map holds one entry per tool, not one per tool and worktree. A launch recorded for worktree
// A therefore gives no state while B is shown, and the tool's button there stays enabled and reads
// as ready.
std::optional<ToolLaunchSnapshot::State> CommandLibraryView::launchState(const WorkspaceTool& tool, const Inputs& inputs)
{
    const auto found = inputs.toolLaunches.find(tool.id);
    if (found == inputs.toolLaunches.end() || found->second.worktreeID != inputs.worktree.path) return std::nullopt;
    return found->second.state;
}

QString CommandLibraryView::launchHelp(const WorkspaceTool& tool, const Inputs& inputs)
{
    const auto state = launchState(tool, inputs);
    if (!state) return appText("toolLaunchHelp", {tool.name});
    if (std::holds_alternative<ToolLaunchSnapshot::Running>(*state)) {
        return appText("toolLaunchingHelp", {tool.name});
    }
    if (std::holds_alternative<ToolLaunchSnapshot::Succeeded>(*state)) {
        return appText("toolLaunchedStatus", {tool.name});
    }
    // A failed launch explains itself with its own message. Anything that is neither running nor
    // succeeded must be Failed here: another alternative added to the state would make std::get
    // throw.
    return QString::fromStdString(std::get<ToolLaunchSnapshot::Failed>(*state).message);
}

// The short counterpart of launchHelp(), used as the button's accessible description. A failure
// gets a fixed text here, and the message itself stays in the tooltip.
QString CommandLibraryView::launchStatus(const WorkspaceTool& tool, const Inputs& inputs)
{
    const auto state = launchState(tool, inputs);
    if (!state) return appText("toolReadyStatus");
    if (std::holds_alternative<ToolLaunchSnapshot::Running>(*state)) return appText("toolLaunchingStatus");
    if (std::holds_alternative<ToolLaunchSnapshot::Succeeded>(*state)) {
        return appText("toolLaunchSucceededStatus");
    }
    return appText("toolLaunchFailedStatus");
}

CommandLibraryView::CommandLibraryView(DockJobStatusController& dockStatus, TipEngine* tips, Inputs inputs,
                                       QWidget* parent)
    : QWidget(parent), dockStatus_(dockStatus), tips_(tips), inputs_(std::move(inputs))
{
    layouts_ = new QStackedLayout(this);

    // Tools strip.
    toolsStrip_ = new QWidget;
    toolsStrip_->setObjectName(QStringLiteral("ToolsStrip"));
    toolsStrip_->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the alpha of the named colours, which the default name() format drops. The
    // #ToolsStrip selector keeps the border and background off the child widgets, which would
    // otherwise inherit the rule.
    toolsStrip_->setStyleSheet(QStringLiteral("#ToolsStrip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                   .arg(namedColor(QStringLiteral("StripBackground")).name(QColor::HexArgb),
                                        namedColor(QStringLiteral("Hairline")).name(QColor::HexArgb)));
    // The suggestions get a line of their own below the header, as wide as the pane.
    auto* rows = new QVBoxLayout(toolsStrip_);
    rows->setContentsMargins(12, 9, 12, 9);
    rows->setSpacing(8);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(10);
    rows->addLayout(strip);
    toolsHeader_ = strip;
    toolsTitle_ = libraryLabel(appText("toolsTitle"), 11, QFont::DemiBold, tertiaryTextColor(), toolsStrip_);
    // Centred in the row, which grows when the tools or the summary take more than one line.
    strip->addWidget(toolsTitle_, 0, Qt::AlignVCenter);
    auto* scope = new QLabel(appText("toolsGlobalScope"), toolsStrip_);
    scope->setObjectName(QStringLiteral("ToolsScope"));
    scope->setStyleSheet(QStringLiteral("#ToolsScope { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                                        "padding: 2px 7px; font-size: 10pt; font-weight: 500; }")
                             .arg(namedColor(QStringLiteral("GlobalText")).name(QColor::HexArgb),
                                  namedColor(QStringLiteral("GlobalBackground")).name(QColor::HexArgb),
                                  namedColor(QStringLiteral("GlobalBorder")).name(QColor::HexArgb)));
    strip->addWidget(scope, 0, Qt::AlignVCenter);
    toolsArea_ = new QHBoxLayout;
    toolsArea_->setSpacing(10);
    strip->addLayout(toolsArea_);
    toolButtonsLayout_ = new ToolButtonsLayout;
    toolsArea_->addLayout(toolButtonsLayout_);
    toolsSummary_ = libraryLabel(appText("toolsEmptySummary"),
                                 12, QFont::Normal, SharedColors::secondaryText(), toolsStrip_);
    // A narrow detail pane wraps the sentence rather than cutting it off at the button.
    toolsSummary_->setWordWrap(true);
    toolsSummary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolsArea_->addWidget(toolsSummary_, 1);
    suggestions_ = new ToolSuggestionsStrip(inputs_.toolSuggestions,
                                            [this](const std::vector<ToolSuggestion>& chosen) {
                                                inputs_.onAddSuggestedTools(chosen);
                                            },
                                            toolsStrip_);
    // Must directly follow toolsArea_ in the strip: renderTools() finds this spacer as the index
    // of toolsArea_ plus one. An item inserted between them would receive the spacer's stretch
    // instead.
    strip->addStretch(1);
    // Starts without text, and renderTools() adds it while there are no tools. With the icon
    // alone, the tooltip and the accessible name are what identify the button.
    configure_ = new QPushButton(symbolIcon(QStringLiteral("wrench.and.screwdriver")), QString(), toolsStrip_);
    configure_->setToolTip(appText("toolsConfigureAction"));
    configure_->setAccessibleName(appText("toolsConfigureAction"));
    // Looks up the callback in inputs_ at the moment of the click, so one replaced through
    // setInputs() takes effect without reconnecting.
    connect(configure_, &QPushButton::clicked, this, [this] { inputs_.onConfigureTools(); });
    strip->addWidget(configure_, 0, Qt::AlignVCenter);
    if (tips_) toolsSetupTip_ = new PopoverTip(*tips_, GlobalToolsSetupTip(), configure_);
    rows->addWidget(suggestions_);

    // The section supplies separate widgets rather than one block: content() goes to the normal
    // page, note(), editableList() and footer() to the edit page, and header() to whichever page
    // is showing.
    commands_ = new CommandsSection(sectionInputs(), this);
    tasks_ = new TaskLibrarySection(tasksInputs());

    // Normal layout: one scrolling column.
    normalPage_ = new QWidget;
    auto* normalLayout = new QVBoxLayout(normalPage_);
    normalLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    normalColumn_ = new QVBoxLayout(column);
    normalColumn_->setContentsMargins(12, 16, 18, 16);
    normalColumn_->setSpacing(16);
    // The class gives this pointer no default value, and placeSharedPieces() tests it, so it has
    // to be set before the first render().
    firstWorktreeTip_ = nullptr;
    if (tips_) {
        // Only its "createWorktree" action does something here.
        firstWorktreeTip_ = new InlineTipView(*tips_, FirstWorktreeTip(), [this](const QString& action) {
            if (action == QStringLiteral("createWorktree")) inputs_.onNewWorktree();
        });
        normalColumn_->addWidget(firstWorktreeTip_);
    }
    // The strip and the header are missing here on purpose: placeSharedPieces() inserts them above
    // this widget, after the tip if there is one.
    normalColumn_->addWidget(commands_->content());
    normalColumn_->addWidget(tasks_);
    // Takes up the spare height, so that a short column keeps its sections at the top instead of
    // spreading them out.
    normalColumn_->addStretch(1);
    normalScroll_ = new StableGutterScrollView(column);
    fillWith(normalScroll_->viewport(), namedColor(QStringLiteral("ContentBackground")));
    fillWith(column, namedColor(QStringLiteral("ContentBackground")));
    normalLayout->addWidget(normalScroll_);
    layouts_->addWidget(normalPage_);

    // Edit layout: the header block stays, the rows scroll.
    editPage_ = new QWidget;
    fillWith(editPage_, namedColor(QStringLiteral("ContentBackground")));
    auto* editLayout = new QVBoxLayout(editPage_);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(0);
    auto* headerBlock = new QWidget(editPage_);
    editHeader_ = new QVBoxLayout(headerBlock);
    editHeader_->setContentsMargins(12, 16, 18, 12);
    editHeader_->setSpacing(16);
    // The note is the one permanent item of this layout. The strip and the header are later
    // inserted at 0 and 1, which puts the note third while editing.
    editHeader_->addWidget(commands_->note());
    editLayout->addWidget(headerBlock);
    editScroll_ = new QScrollArea(editPage_);
    editScroll_->setWidgetResizable(true);
    editScroll_->setFrameShape(QFrame::NoFrame);
    editScroll_->setWidget(commands_->editableList());
    fillWith(editScroll_->viewport(), namedColor(QStringLiteral("ContentBackground")));
    // The stretch of 1 gives the rows all the spare height and leaves the footer at the bottom
    // edge, outside the scrolling part.
    editLayout->addWidget(editScroll_, 1);
    editLayout->addWidget(commands_->footer());
    layouts_->addWidget(editPage_);

    // With this view as the context object the connection ends when the view is destroyed. The
    // controller is held by reference, so it has to outlive the view.
    connect(&dockStatus_, &DockJobStatusController::consoleToRevealChanged, this, [this] { revealRequestedConsole(); });
    // Has to come last: it uses the sections, both pages and the strip built above, and it gives
    // the strip and the header their first place in a page.
    render();
}

// Copies the callbacks along with the data, so a replaced callback reaches the section at the next
// render(). Of the tasks, the section learns only whether there are none.
CommandsSection::Inputs CommandLibraryView::sectionInputs() const
{
    CommandsSection::Inputs section;
    section.repository = inputs_.repository;
    section.worktree = inputs_.worktree;
    section.commands = inputs_.commands;
    section.setCommands = inputs_.setCommands;
    section.tasksAreEmpty = inputs_.tasks.empty();
    section.commandRuns = inputs_.commandRuns;
    section.isEditingCommands = inputs_.isEditingCommands;
    section.setEditingCommands = inputs_.setEditingCommands;
    section.onRunCommand = inputs_.onRunCommand;
    section.onStopCommand = inputs_.onStopCommand;
    section.onToggleCommandConsole = inputs_.onToggleCommandConsole;
    section.onAddCommand = inputs_.onAddCommand;
    section.onMoveCommands = inputs_.onMoveCommands;
    section.onDeleteCommand = inputs_.onDeleteCommand;
    return section;
}

TaskLibrarySection::Inputs CommandLibraryView::tasksInputs() const
{
    // The values are matched by position. The three callbacks at the end have the same type, so
    // swapping two of them would compile and connect the wrong action.
    return {inputs_.tasks, inputs_.worktree, inputs_.commandRuns, inputs_.onRunTask, inputs_.onStopTask,
            inputs_.onToggleTaskConsole};
}

void CommandLibraryView::setInputs(Inputs inputs)
{
    // Compared before the move below overwrites the old inputs. A new launch state or run alone
    // leaves this false, so such updates do not scroll the page, whereas tasks that finish loading
    // do ask the controller again.
    const bool revealAgain = inputs.worktree.path != inputs_.worktree.path ||
                             taskIDs(inputs.tasks) != taskIDs(inputs_.tasks) ||
                             inputs.tasksAreLoaded != inputs_.tasksAreLoaded ||
                             commandIDs(inputs.commands) != commandIDs(inputs_.commands);
    // Also has to be read before the move. It marks the return from editing, when
    // revealRequestedConsole() had been turning requests away.
    const bool wasEditing = inputs_.isEditingCommands;
    inputs_ = std::move(inputs);
    render();
    // The normal layout coming back is a new appearance: it serves a waiting request then.
    if (!inputs_.isEditingCommands && (revealAgain || wasEditing)) revealRequestedConsole();
}

void CommandLibraryView::setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs)
{
    if (runs == inputs_.commandRuns) return;
    // Stored as well as passed on, because a later render() sends inputs_ to both sections and
    // would otherwise bring the old runs back. Skipping render() here leaves the pages, the focus
    // and the tool buttons alone.
    inputs_.commandRuns = std::move(runs);
    commands_->setCommandRuns(inputs_.commandRuns);
    tasks_->setCommandRuns(inputs_.commandRuns);
}

bool CommandLibraryView::isShowingEditLayout() const
{
    // Reads the page actually on show, not the flag. The two differ between new inputs arriving
    // and the end of render(), and that difference is how render() notices a switch.
    return layouts_->currentWidget() == editPage_;
}

// Runs on every render, not just on a switch. Inserting a widget first takes it out of the layout
// it was in, so repeating the call leaves the same order and nothing appears twice.
void CommandLibraryView::placeSharedPieces()
{
    auto* header = commands_->header();
    if (inputs_.isEditingCommands) {
        editHeader_->insertWidget(0, toolsStrip_);
        editHeader_->insertWidget(1, header);
    } else {
        // With the tip at 0, the strip goes to 1 and the header to 2. Without it they take 0 and
        // 1. Either way they end up above the saved commands and the tasks.
        const int first = firstWorktreeTip_ ? 1 : 0; // after the tip
        normalColumn_->insertWidget(first, toolsStrip_);
        normalColumn_->insertWidget(first + 1, header);
    }
    // A moved widget would show only on the next turn: the focus given back needs it shown now.
    toolsStrip_->show();
    header->show();
}

void CommandLibraryView::render()
{
    commands_->setInputs(sectionInputs());
    tasks_->setInputs(tasksInputs());
    tasks_->setVisible(!inputs_.tasks.empty());
    // Tasks that are listed but not yet loaded stay visible and cannot be used until loading ends.
    // An empty list is hidden whether loaded or not.
    tasks_->setEnabled(inputs_.tasksAreLoaded);
    renderTools();
    // Edit and Done move the header, with the button just pressed, and the tools to the other
    // layout, and hide the page that had the focus: the focus stays with the pressed button.
    std::optional<FocusHold> hold;
    // Created only when the page is about to change, and before anything moves, since moving the
    // header already disturbs the focus. It lives until render() returns, which is after the page
    // switch.
    if (isShowingEditLayout() != inputs_.isEditingCommands) hold.emplace(*this);
    placeSharedPieces();
    layouts_->setCurrentWidget(inputs_.isEditingCommands ? editPage_ : normalPage_);
}

// The strip has three forms: buttons when there are tools, suggestions when there are none but
// some can be offered, and the summary sentence when there is neither. The button widgets are
// reused by position from one render to the next.
void CommandLibraryView::renderTools()
{
    const bool noTools = inputs_.tools.empty();
    const bool showsSummary = noTools && inputs_.toolSuggestions.empty();
    toolsSummary_->setVisible(showsSummary);
    // The sentence takes the room the spacer would, and wraps only when even that is short.
    auto* strip = toolsHeader_;
    // Exactly one of the two items stretches. With the summary shown, the area gets 1 and the
    // spacer 0. Otherwise the area gets 0 and the spacer 1, which pushes the configure button to
    // the right edge.
    strip->setStretch(strip->indexOf(toolsArea_), showsSummary ? 1 : 0);
    strip->setStretch(strip->indexOf(toolsArea_) + 1, showsSummary ? 0 : 1);
    suggestions_->setVisible(noTools && !inputs_.toolSuggestions.empty());
    suggestions_->setSuggestions(inputs_.toolSuggestions);
    if (toolsSetupTip_) toolsSetupTip_->setAllowed(inputs_.shouldShowGlobalToolsSetupTip);
    // The text is escaped because a push button takes a single ampersand as the mark of a keyboard
    // shortcut and does not draw it.
    configure_->setText(noTools ? escapedMnemonics(appText("toolsConfigureAction")) : QString());

    // Drops surplus buttons from the end: with five buttons and three tools, positions 4 and 3 go.
    // The icon is a child of its button and is deleted with it, so only the first pointer of the
    // pair is deleted.
    while (toolButtons_.size() > inputs_.tools.size()) {
        delete toolButtons_.back().first;
        toolButtons_.pop_back();
    }
    for (std::size_t i = 0; i < inputs_.tools.size(); ++i) {
        const auto& tool = inputs_.tools[i];
        // After the trimming above there are no more buttons than tools, and each pass adds at
        // most the one missing at its own position. The index i is thus never past the size, and
        // the lookup after this block is valid.
        if (i == toolButtons_.size()) {
            auto* button = new ToolButton(toolsStrip_);
            // Preferred lets the width shrink to the layout's minimum when room is short, while
            // the height stays at the size hint.
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            auto* row = new QHBoxLayout(button);
            row->setContentsMargins(8, 2, 8, 2);
            row->setSpacing(7);
            auto* icon = new ToolLaunchIcon(tool, std::nullopt, button);
            // The icon lies on top of the button. Passing mouse events through lets a click on it
            // reach the button, and the name label needs the same.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
            // One line: a name that does not fit is cut with an ellipsis at its end.
            auto* name = new ElidedLabel(Qt::ElideRight, QString(), button);
            name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            name->setToolTipShowsFullText(false); // the button's tooltip names the tool
            name->setObjectName(QStringLiteral("ToolName"));
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(name);
            // Captures the position, not the tool, because the button is reused for whichever tool
            // stands there later. The bounds check covers a position that the current list no
            // longer has.
            connect(button, &QPushButton::clicked, this, [this, i] {
                if (i < inputs_.tools.size()) inputs_.onLaunchTool(inputs_.tools[i]);
            });
            toolButtonsLayout_->addWidget(button);
            toolButtons_.emplace_back(button, icon);
        }
        auto [button, icon] = toolButtons_[i];
        const auto state = launchState(tool, inputs_);
        icon->setInputs(tool, state);
        // The pair keeps no pointer to the label, so it is found by the object name given at
        // creation. The two names must match, as the result is used without a null check.
        auto* name = button->findChild<ElidedLabel*>(QStringLiteral("ToolName"));
        name->setFont(systemFont(13));
        name->setFullText(QString::fromStdString(tool.name));
        // The button's size comes from its labels: a layout that has not run yet tells no one.
        button->updateGeometry();
        // Disabled while its launch runs, under the focus its click or Space gave it.
        setEnabledWithoutFocusHandOff(*button, !(state && std::holds_alternative<ToolLaunchSnapshot::Running>(*state)));
        button->setToolTip(launchHelp(tool, inputs_));
        button->setAccessibleDescription(launchStatus(tool, inputs_));
    }
}

// In the order of the tools in the inputs. The pointers are good until a render with fewer tools
// deletes the surplus buttons.
std::vector<QPushButton*> CommandLibraryView::toolButtons() const
{
    std::vector<QPushButton*> buttons;
    for (const auto& [button, icon] : toolButtons_) buttons.push_back(button);
    return buttons;
}

void CommandLibraryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor does not ask for a waiting request, so one made before this view existed is
    // picked up when it is first shown.
    if (!inputs_.isEditingCommands) revealRequestedConsole();
}

void CommandLibraryView::revealRequestedConsole()
{
    // Returns before the controller is asked, so a request that arrives during editing stays with
    // it until setInputs() brings the normal layout back.
    if (inputs_.isEditingCommands) return;
    const auto id = dockStatus_.consumeConsoleToReveal(inputs_.worktree.path, listedCommandIDs(inputs_),
                                                       inputs_.tasksAreLoaded);
    if (!id) return;
    QWidget* card = nullptr;
    if (const auto* saved = std::get_if<RunnableCommand::ID::RepositoryCommandCase>(&id->value)) {
        // Saved commands and discovered tasks keep their cards in different sections, so the kind
        // of id decides which one to ask.
        card = commands_->card(saved->id);
    } else {
        card = tasks_->card(std::get<RunnableCommand::ID::DiscoveredTaskCase>(id->value).id);
    }
    if (!card || !normalScroll_->widget()) return;
    // The repeat queued below is bound to the card, so it is dropped if the card is destroyed
    // before the event loop gets to it.
    scrollToTop(card);
    // Once more when the layout has caught up: the card may be new, or its console just opened.
    QTimer::singleShot(0, card, [this, card] { scrollToTop(card); });
}

void CommandLibraryView::scrollToTop(QWidget* card)
{
    QWidget* content = normalScroll_->widget();
    // Brings the column to its current size hint first, since a card's position is measured inside
    // the column and the scroll range depends on its height.
    content->adjustSize();
    // The card must be a descendant of the column for mapTo() to work. The scroll bar limits the
    // value to its range: a card at 900 with a maximum of 600 scrolls to 600 and stays below the
    // top edge.
    normalScroll_->verticalScrollBar()->setValue(card->mapTo(content, QPoint(0, 0)).y());
}

} // namespace tandril
