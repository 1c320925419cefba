/*
 * Turns the model's step results into coloured list rows and the selected step's output into
 * console text. Each view renders at the end of its constructor and again on the model's changed
 * signal, reading what it shows from the model. In the running view a row picked by the user goes
 * to the model as the selected step, and render() reads that selection back to set the row and
 * fill the console. Between model changes a timer redraws the rows for the spinner, while shown_
 * records what the console holds so that new output can be appended. The views hold a plain
 * pointer to the model, which has to outlive them.
 */
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/SecondaryLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tandril {

namespace {

// Used both for drawing the pixmaps and as the lists' icon size, so symbols are shown unscaled.
constexpr int stepSymbolSize = 16;

// Makes row i show results[i]: surplus rows go from the end, existing ones are rewritten and
// missing ones are appended. takeItem() gives up ownership, hence the delete.
void fillSteps(QListWidget* list, const std::vector<ExecutionStepResult>& results, int spinnerFrame = 0)
{
    // Rows are kept and updated in place so the selection and scroll position survive.
    while (list->count() > static_cast<int>(results.size())) delete list->takeItem(list->count() - 1);
    for (std::size_t index = 0; index < results.size(); ++index) {
        const auto& result = results[index];
        QListWidgetItem* item = list->item(static_cast<int>(index));
        // Constructing the item with the list appends it. As the indexes are visited in ascending
        // order, it lands at exactly this index.
        if (!item) item = new QListWidgetItem(list);
        const auto style = stepStatusStyle(result.status);
        item->setText(QString::fromStdString(result.step.name));
        // The whole row, symbol and name, in the status colour; on the selection's highlight the
        // symbol takes the highlighted text's colour, so a running step's spinner stays visible.
        QIcon icon(StepStatusSymbol::pixmap(result.status, style.color, stepSymbolSize, list->devicePixelRatioF(),
                                            spinnerFrame));
        icon.addPixmap(StepStatusSymbol::pixmap(result.status, list->palette().color(QPalette::HighlightedText),
                                                stepSymbolSize, list->devicePixelRatioF(), spinnerFrame),
                       QIcon::Selected);
        item->setIcon(icon);
        item->setForeground(style.color);
        item->setData(Qt::UserRole, QString::fromStdString(result.id().toString()));
    }
}

} // namespace

StepStatusStyle stepStatusStyle(const ExecutionStepStatus& status)
{
    return std::visit(
        [](const auto& value) -> StepStatusStyle {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ExecutionStepPending>) {
                return {QStringLiteral("circle"), SharedColors::secondaryText()};
            } else if constexpr (std::is_same_v<T, ExecutionStepRunning>) {
                return {QStringLiteral("progress.indicator"), SharedColors::accent()};
            } else if constexpr (std::is_same_v<T, ExecutionStepSucceeded>) {
                return {QStringLiteral("checkmark.circle.fill"), SharedColors::success()};
            } else if constexpr (std::is_same_v<T, ExecutionStepFailed>) {
                return {QStringLiteral("xmark.circle.fill"), SharedColors::failure()};
            } else {
                // Takes whatever status is not named above, so a new alternative in the variant
                // would compile and be drawn as stopped.
                return {QStringLiteral("stop.circle.fill"), SharedColors::secondaryText()};
            }
        },
        status);
}

NewWorktreeRunningView::NewWorktreeRunningView(NewWorktreeModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* created = new QLabel(QStringLiteral("\u2714 ") + appText("worktreeCreatedStatus"), this);
    QPalette green = created->palette();
    green.setColor(QPalette::WindowText, SharedColors::success());
    created->setPalette(green);
    layout->addWidget(created);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    steps_ = new QListWidget(this);
    steps_->setFixedWidth(220);
    steps_->setIconSize(QSize(stepSymbolSize, stepSymbolSize));
    row->addWidget(steps_, 0);
    console_ = new QPlainTextEdit(this);
    console_->setReadOnly(true);
    // Text comes and goes as output streams in: an undo history would keep all of it.
    console_->setUndoRedoEnabled(false);
    console_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette consolePalette = console_->palette();
    consolePalette.setColor(QPalette::Base, SharedColors::textBackground());
    console_->setPalette(consolePalette);
    row->addWidget(console_, 1);
    layout->addLayout(row, 1);

    // rendering_ keeps row changes made by render() from being written back to the model as if the
    // user had picked them. The row is -1 when nothing is current, and the upper bound protects
    // the index into the results.
    connect(steps_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (rendering_ || row < 0 || row >= static_cast<int>(model_->stepResults().size())) return;
        model_->setSelectedStepID(model_->stepResults()[row].id());
    });
    spinner_ = new QTimer(this);
    spinner_->setInterval(spinnerFrameMilliseconds);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // Wraps to frame 0 after the last one, so the frame stays within 0 to spinnerFrames - 1.
        spinnerFrame_ = (spinnerFrame_ + 1) % StepStatusSymbol::spinnerFrames;
        fillSteps(steps_, model_->stepResults(), spinnerFrame_);
    });
    // Must be set before render(), which reads it through updateSpinner(). The lists, console and
    // timer have to exist by then for the same reason.
    reduceMotion_ = PulsingDot::systemPrefersReducedMotion();
    connect(model_, &NewWorktreeModel::changed, this, &NewWorktreeRunningView::render);
    render();
}

bool NewWorktreeRunningView::isSpinning() const { return spinner_->isActive(); }

void NewWorktreeRunningView::setReduceMotion(bool reduceMotion)
{
    reduceMotion_ = reduceMotion;
    updateSpinner();
}

// The render() in the constructor runs while the view is still invisible and so leaves the timer
// stopped. This is where a step already running gets its spinner going.
void NewWorktreeRunningView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSpinner();
}

// On a hide() isVisible() is already false here, so the timer stops. The step results are still
// read, which is why the model must be alive whenever the view hides.
void NewWorktreeRunningView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

// Recomputes from scratch whether the timer should run, so it can be called after any change of
// steps, visibility or motion setting, in any order.
void NewWorktreeRunningView::updateSpinner()
{
    const auto& results = model_->stepResults();
    const bool running = std::any_of(results.begin(), results.end(), [](const ExecutionStepResult& result) {
        return std::holds_alternative<ExecutionStepRunning>(result.status);
    });
    // Nothing wakes the process while no step runs or nobody can see it.
    if (running && isVisible() && !reduceMotion_) {
        // start() on an active timer begins its interval again. Without the check, model changes
        // arriving faster than a frame would keep putting off the next tick and freeze the
        // spinner.
        if (!spinner_->isActive()) spinner_->start();
    } else {
        spinner_->stop();
    }
}

void NewWorktreeRunningView::render()
{
    rendering_ = true;
    const auto& results = model_->stepResults();
    // Passing the current frame keeps the spinner from jumping back to its first position on each
    // model change.
    fillSteps(steps_, results, spinnerFrame_);
    updateSpinner();
    // Stays -1 when no step is selected or the selected one is not among the results, which leaves
    // the list without a current row.
    int selectedRow = -1;
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (model_->selectedStepID() && results[index].id() == *model_->selectedStepID()) selectedRow = static_cast<int>(index);
    }
    if (steps_->currentRow() != selectedRow) steps_->setCurrentRow(selectedRow);
    renderConsole();
    rendering_ = false;
}

// Shows streamed text when the selected step has some along with a mark, otherwise the model's
// output for the selection or a waiting message. Streamed text is extended where possible, as it
// can be long and change often.
void NewWorktreeRunningView::renderConsole()
{
    const auto& stepID = model_->selectedStepID();
    const auto& streamed = model_->streamedOutputByStepID();
    const auto found = stepID ? streamed.find(*stepID) : streamed.end();
    const auto mark = stepID ? model_->outputMark(*stepID) : std::nullopt;
    if (found != streamed.end() && !found->second.empty() && mark) {
        const std::string& text = found->second;
        // The same run of text, shown up to an earlier mark: only what came since is new.
        const bool continues = shown_.stepID == stepID && shown_.mark && shown_.mark->stream == mark->stream &&
                               shown_.mark->appendedBytes <= mark->appendedBytes &&
                               mark->appendedBytes - shown_.mark->appendedBytes <= text.size();
        if (continues) {
            // With 100 bytes shown, a mark now at 130 and 80 bytes of text, the last 30 bytes are
            // new and get appended. Had the mark reached 200, the 100 new bytes would exceed the
            // 80 held, so the whole text would be set instead.
            const std::size_t added = mark->appendedBytes - shown_.mark->appendedBytes;
            if (added > 0) {
                appendToConsole(QString::fromUtf8(text.data() + text.size() - added, static_cast<qsizetype>(added)));
            }
        } else {
            setConsoleText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        }
        // Recorded even if nothing was added, so the next call measures from this mark.
        shown_ = {stepID, mark, {}};
        return;
    }
    const std::string output = model_->selectedStepOutput();
    const QString text = output.empty() ? appText("consoleWaitingForOutput")
                                        : QString::fromUtf8(output.data(), static_cast<qsizetype>(output.size()));
    // A mark in shown_ means the console holds streamed text, which must be replaced whatever
    // otherText says. Otherwise an unchanged text is left alone, keeping scroll position and
    // selection.
    if (shown_.mark || shown_.otherText != text) setConsoleText(text);
    shown_ = {stepID, std::nullopt, text};
}

namespace {

// The last `limit` characters of a text, never starting inside a surrogate pair.
QString tail(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) return text;
    qsizetype start = text.size() - limit;
    if (text.at(start).isLowSurrogate()) ++start;
    return text.mid(start);
}

} // namespace

void NewWorktreeRunningView::setConsoleText(const QString& text)
{
    // Read before the text changes, since that moves the maximum. An empty console counts as being
    // at its end, so the first output is followed.
    auto* bar = console_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    console_->setPlainText(tail(text, static_cast<qsizetype>(NewWorktreeModel::streamedOutputLimit)));
    if (atEnd) bar->setValue(bar->maximum());
}

void NewWorktreeRunningView::appendToConsole(const QString& text)
{
    const auto limit = static_cast<qsizetype>(NewWorktreeModel::streamedOutputLimit);
    // A piece that fills the console alone replaces it.
    if (text.size() >= limit) {
        setConsoleText(text);
        return;
    }
    auto* bar = console_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextDocument* document = console_->document();
    QTextCursor cursor(document);
    // Room is made first, so the console never holds more than its cap.
    const qsizetype length = document->characterCount() - 1; // without the closing paragraph mark
    if (length + text.size() > limit) {
        // With a cap of 1000, 950 characters held and 100 arriving, the first 50 go and 900 + 100
        // fill the cap exactly. The piece is shorter than the cap here, so the cut stays below the
        // held length.
        qsizetype cut = length + text.size() - limit;
        // The character at the cut is the first one kept. If it is the second half of a surrogate
        // pair, it goes too, rather than staying behind without its first half.
        if (document->characterAt(static_cast<int>(cut)).isLowSurrogate()) ++cut;
        // A new cursor sits at position 0, so keeping the anchor selects everything from the start
        // up to the cut.
        cursor.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    // Inserting through a separate cursor works although the console is read-only, and does not
    // replace text the user has selected.
    cursor.insertText(text);
    if (atEnd) bar->setValue(bar->maximum());
}

NewWorktreeSummaryView::Header NewWorktreeSummaryView::header(NewWorktreeModel::SetupOutcome outcome, bool hasSteps)
{
    switch (outcome) {
    case NewWorktreeModel::SetupOutcome::completed:
        return {QStringLiteral("checkmark.circle.fill"), SharedColors::success(),
                appText("worktreeReadyTitle"),
                hasSteps ? appText("worktreeSetupCompletedDescription")
                         : appText("worktreeCreatedDescription")};
    case NewWorktreeModel::SetupOutcome::partialFailure:
        return {QStringLiteral("exclamationmark.triangle.fill"), SharedColors::orange(),
                appText("brakelSetupPartialFailureTitle"),
                appText("brakelSetupPartialFailureDescription")};
    case NewWorktreeModel::SetupOutcome::cancelled:
        return {QStringLiteral("stop.circle.fill"), SharedColors::secondaryText(),
                appText("brakelSetupCancelledTitle"),
                appText("brakelSetupCancelledDescription")};
    }
    // Reached only by a value outside the enumerators above; it gives an empty header.
    return {};
}

NewWorktreeSummaryView::NewWorktreeSummaryView(NewWorktreeModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);
    layout->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    makeSecondary(description_);
    layout->addWidget(description_);
    steps_ = new QListWidget(this);
    steps_->setIconSize(QSize(stepSymbolSize, stepSymbolSize));
    // The list only displays the steps: it takes neither selection nor keyboard focus, and no row
    // change is sent to the model.
    steps_->setSelectionMode(QAbstractItemView::NoSelection);
    steps_->setFocusPolicy(Qt::NoFocus);
    steps_->setMaximumHeight(190);
    layout->addWidget(steps_);
    path_ = new QLabel(this);
    // Keeps a path containing markup characters from being interpreted as rich text.
    path_->setTextFormat(Qt::PlainText);
    path_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path_->setWordWrap(true);
    path_->setAlignment(Qt::AlignCenter);
    makeSecondary(path_);
    layout->addWidget(path_);
    layout->addStretch(1);
    connect(model_, &NewWorktreeModel::changed, this, &NewWorktreeSummaryView::render);
    render();
}

void NewWorktreeSummaryView::render()
{
    const auto& results = model_->stepResults();
    const auto value = header(model_->setupOutcome(), !results.empty());
    icon_->setPixmap(StepStatusSymbol::named(value.symbol, value.color, 42, devicePixelRatioF()));
    title_->setText(value.title);
    QPalette palette = icon_->palette();
    palette.setColor(QPalette::WindowText, value.color);
    icon_->setPalette(palette);
    description_->setText(value.description);
    // No spinner frame is passed, so a step still marked running would show frame 0 without
    // turning.
    fillSteps(steps_, results);
    steps_->setVisible(!results.empty());
    const auto& path = model_->createdWorktreePath();
    // Without a created path the label is hidden and also emptied, so no earlier path lingers in
    // it.
    path_->setVisible(path.has_value());
    path_->setText(path ? QString::fromStdString(*path) : QString());
}

} // namespace tandril
