/*
 * Builds the form's widgets once and afterwards only refreshes them from the model. User input
 * goes to the model's setters, and the model's changed signal runs render(), which writes the
 * state back into the widgets. That circle ends because the text fields report user edits only and
 * render() compares the fields and the setup toggle before writing to them. The view itself
 * remembers just what the model does not hand back at a click or a redraw: the path of the
 * worktree in use and the commands already shown.
 */
#include "app/workspace/worktrees/NewWorktreeFormView.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PathLabel.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/worktrees/SearchableBranchPicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace tandril {

namespace {

// A QLabel guesses its format by default, so a repository name or command such as <b>x</b> would
// be rendered as markup. Fixing the format to plain text shows it literally.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString warningText(const QString& text) { return QStringLiteral("\u26A0 ") + text; }

// Turns a typed or pasted space into "-" as it goes into a name field: the field inserts the
// hyphen itself, so the cursor stays where the user typed and its undo keeps every step.
class SpacesBecomeHyphens final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press because the replacement text has been inserted
    // already; returning false lets the field handle the key as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (!field || event->type() != QEvent::KeyPress || field->isReadOnly()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            QString text = QGuiApplication::clipboard()->text();
            // A paste without spaces is left to the field. Otherwise "my new branch" is inserted
            // as "my-new-branch", replacing the selection if there is one.
            if (!text.contains(QLatin1Char(' '))) return false;
            field->insert(text.replace(QLatin1Char(' '), QLatin1Char('-')));
            return true;
        }
        // Space combined with Control, Alt or Meta keeps its usual handling. Shift is not in the
        // set, so Shift+Space still gives a hyphen.
        const auto chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (key->text() != QStringLiteral(" ") || (key->modifiers() & chords)) return false;
        field->insert(QStringLiteral("-"));
        return true;
    }
};

// Whatever still brings a space in (a drop, the context menu's paste) is replaced in place:
// one character for one, so the cursor keeps its position.
void replaceSpacesInPlace(QLineEdit* field, const std::string& hyphenated)
{
    // setText() moves the cursor to the end, so its position is taken first and put back
    // afterwards.
    const int cursor = field->cursorPosition();
    field->setText(QString::fromStdString(hyphenated));
    field->setCursorPosition(cursor);
}

} // namespace

// Works byte by byte on UTF-8, which is sound because the space byte does not occur inside a
// multi-byte character. Runs are not collapsed, so two spaces become two hyphens, and tabs stay as
// they are.
std::string NewWorktreeFormView::withHyphensForSpaces(const std::string& text)
{
    std::string result = text;
    for (char& character : result) {
        if (character == ' ') character = '-';
    }
    return result;
}

NewWorktreeFormView::NewWorktreeFormView(NewWorktreeModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    const auto& destination = model_->destination();
    const bool brakel = destination.repository.isBrakel();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(brakel ? QStringLiteral("tree") : QStringLiteral("book.closed")).pixmap(20, 20));
    header->addWidget(icon);
    auto* name = plainLabel(QString::fromStdString(destination.repository.name), this);
    QFont headerFont = name->font();
    headerFont.setBold(true);
    name->setFont(headerFont);
    header->addWidget(name, 1);
    layout->addLayout(header);

    // Mode, as a segmented pair.
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(plainLabel(appText("worktreeCreationModeLabel"), this));
    newBranchButton_ = new QPushButton(NewWorktreeModel::modeTitle(NewWorktreeModel::Mode::newBranch), this);
    existingBranchButton_ = new QPushButton(NewWorktreeModel::modeTitle(NewWorktreeModel::Mode::existingBranch), this);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* modes = new QButtonGroup(this);
    for (auto* button : {newBranchButton_, existingBranchButton_}) {
        button->setCheckable(true);
        modes->addButton(button);
        modeRow->addWidget(button);
    }
    modeRow->addStretch(1);
    layout->addLayout(modeRow);
    // clicked is not emitted by setChecked(), so render() can set the buttons without sending the
    // mode back to the model.
    connect(newBranchButton_, &QPushButton::clicked, this, [this] { model_->setMode(NewWorktreeModel::Mode::newBranch); });
    connect(existingBranchButton_, &QPushButton::clicked, this,
            [this] { model_->setMode(NewWorktreeModel::Mode::existingBranch); });

    const auto& references = destination.preparation.references;

    // New-branch rows.
    newBranchRows_ = new QWidget(this);
    auto* newLayout = new QVBoxLayout(newBranchRows_);
    newLayout->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    branchNameField_ = new QLineEdit(newBranchRows_);
    branchNameField_->setPlaceholderText(appText("branchNewNamePlaceholder"));
    nameRow->addWidget(branchNameField_, 1);
    generateButton_ = new QToolButton(newBranchRows_);
    generateButton_->setIcon(symbolIcon(QStringLiteral("dice")));
    generateButton_->setText(appText("branchGenerateNameAction"));
    generateButton_->setToolTip(appText("branchGenerateNameHelp"));
    // Name generation is offered for Brakel repositories only. The choice is made once here and
    // render() does not revisit it.
    generateButton_->setVisible(brakel);
    nameRow->addWidget(generateButton_);
    newLayout->addLayout(nameRow);
    // The filter is a child of the field it watches and is destroyed together with it.
    branchNameField_->installEventFilter(new SpacesBecomeHyphens(branchNameField_));
    // textEdited, unlike textChanged, is not emitted by setText(). Neither render() nor the
    // replacement of spaces below therefore comes back into this handler.
    connect(branchNameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string hyphenated = withHyphensForSpaces(text.toStdString());
        // The field is put right before the model changes: the model's render then finds it equal.
        if (hyphenated != text.toStdString()) replaceSpacesInPlace(branchNameField_, hyphenated);
        model_->setNewBranchName(hyphenated);
    });
    connect(generateButton_, &QToolButton::clicked, this, [this] { model_->generateBranchName(); });
    // The picker starts without a selection or title; the render() call at the end of the
    // constructor supplies both.
    startingPointPicker_ = new SearchableBranchPicker(
        appText("branchStartingPointLabel"), {references, std::nullopt, QString(), false},
        [this](const WorktreeReference& reference) {
            // Choosing the current starting point again does not reach the model, so it causes no
            // further change there.
            if (model_->startingPoint() != reference.name) model_->setStartingPoint(reference.name);
        },
        newBranchRows_);
    newLayout->addWidget(startingPointPicker_);
    layout->addWidget(newBranchRows_);

    // Existing-branch rows.
    existingRows_ = new QWidget(this);
    auto* existingLayout = new QVBoxLayout(existingRows_);
    existingLayout->setContentsMargins(0, 0, 0, 0);
    branchPicker_ = new SearchableBranchPicker(
        appText("branchLabel"), {references, std::nullopt, QString(), true},
        [this](const WorktreeReference& reference) { model_->selectReference(reference); }, existingRows_);
    existingLayout->addWidget(branchPicker_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(plainLabel(appText("worktreeDirectoryLabel"), existingRows_));
    folderField_ = new QLineEdit(existingRows_);
    folderRow->addWidget(folderField_, 1);
    existingLayout->addLayout(folderRow);
    folderField_->installEventFilter(new SpacesBecomeHyphens(folderField_));
    // Follows the same path as the branch name: correct the field first, then tell the model, so
    // that render() finds equal text and leaves the cursor alone.
    connect(folderField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string hyphenated = withHyphensForSpaces(text.toStdString());
        if (hyphenated != text.toStdString()) replaceSpacesInPlace(folderField_, hyphenated);
        model_->setExistingWorktreeName(hyphenated);
    });
    inUseRow_ = new QWidget(existingRows_);
    auto* inUseLayout = new QHBoxLayout(inUseRow_);
    inUseLayout->setContentsMargins(0, 0, 0, 0);
    inUseLabel_ = plainLabel(warningText(appText("branchAlreadyInUse")), inUseRow_);
    QPalette warningPalette = inUseLabel_->palette();
    warningPalette.setColor(QPalette::WindowText, SharedColors::orange());
    inUseLabel_->setPalette(warningPalette);
    inUseLayout->addWidget(inUseLabel_, 1);
    auto* openExisting = new QPushButton(appText("worktreeOpenExistingAction"), inUseRow_);
    inUseLayout->addWidget(openExisting);
    // The path is read when the button is clicked, not when it is connected, so it is the one from
    // the latest render().
    connect(openExisting, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(inUsePath_)); });
    existingLayout->addWidget(inUseRow_);
    layout->addWidget(existingRows_);

    // Destination.
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(plainLabel(appText("worktreeDestinationLabel"), this), 0, Qt::AlignTop);
    destinationLabel_ = new PathLabel(this);
    makeSecondary(destinationLabel_);
    destinationRow->addWidget(destinationLabel_, 1);
    layout->addLayout(destinationRow);

    // Brakel setup.
    setupGroup_ = new QGroupBox(appText("brakelSetupTitle"), this);
    auto* setupLayout = new QVBoxLayout(setupGroup_);
    runSetupToggle_ = new QCheckBox(appText("brakelRunSetupToggle"), setupGroup_);
    setupLayout->addWidget(runSetupToggle_);
    // toggled also fires when the box is set from code, so render() must compare the values before
    // it calls setChecked().
    connect(runSetupToggle_, &QCheckBox::toggled, this, [this](bool on) { model_->setRunSetup(on); });
    commandRows_ = new QWidget(setupGroup_);
    commandLayout_ = new QVBoxLayout(commandRows_);
    commandLayout_->setContentsMargins(0, 0, 0, 0);
    setupLayout->addWidget(commandRows_);
    layout->addWidget(setupGroup_);

    // This label sits outside the setup group, so an invalid configuration can be reported even
    // while the group is hidden for lack of commands.
    invalidLabel_ = plainLabel(QString(), this);
    invalidLabel_->setWordWrap(true);
    QPalette orangePalette = invalidLabel_->palette();
    orangePalette.setColor(QPalette::WindowText, SharedColors::orange());
    invalidLabel_->setPalette(orangePalette);
    layout->addWidget(invalidLabel_);

    messageLabel_ = plainLabel(QString(), this);
    messageLabel_->setWordWrap(true);
    layout->addWidget(messageLabel_);
    layout->addStretch(1);

    // The first render() has to come last, because it touches widgets from all the sections built
    // above.
    connect(model_, &NewWorktreeModel::changed, this, &NewWorktreeFormView::render);
    render();
}

void NewWorktreeFormView::render()
{
    const auto& destination = model_->destination();
    const auto& references = destination.preparation.references;
    const bool newBranch = model_->mode() == NewWorktreeModel::Mode::newBranch;
    // An exclusive group refuses to uncheck its checked button directly. When switching to the
    // existing branch, it is the second call, checking the other button, that clears the first.
    newBranchButton_->setChecked(newBranch);
    existingBranchButton_->setChecked(!newBranch);
    newBranchRows_->setVisible(newBranch);
    existingRows_->setVisible(!newBranch);

    const QString branchName = QString::fromStdString(model_->newBranchName());
    // Writing equal text would still move the cursor to the end and clear the undo history, which
    // would disturb typing, since an edit can lead back here through the model.
    if (branchNameField_->text() != branchName) branchNameField_->setText(branchName);
    const QString folder = QString::fromStdString(model_->existingWorktreeName());
    if (folderField_->text() != folder) folderField_->setText(folder);

    // The model keeps the starting point by name while the picker marks its selection by
    // identifier, so the first reference with that name supplies it. If none matches, nothing is
    // marked but the name is still shown as the title.
    std::optional<std::string> startingID;
    for (const auto& reference : references) {
        if (reference.name == model_->startingPoint()) {
            startingID = reference.id();
            break;
        }
    }
    startingPointPicker_->setValues({references, startingID, QString::fromStdString(model_->startingPoint()), false});

    const WorktreeReference* selected = model_->selectedReference();
    QString selectedTitle = appText("branchPickerPlaceholder");
    if (selected) {
        selectedTitle = selected->checkedOutWorktreePath ? appText("branchInUseTitle", {selected->name})
                                                         : QString::fromStdString(selected->name);
    }
    branchPicker_->setValues({references, model_->selectedReferenceID(), selectedTitle, true});
    // The row and its path hang on the same condition, so the open button is visible only while
    // there is a path to open.
    inUseRow_->setVisible(selected && selected->checkedOutWorktreePath);
    inUsePath_ = selected && selected->checkedOutWorktreePath ? QString::fromStdString(*selected->checkedOutWorktreePath)
                                                              : QString();

    destinationLabel_->setPath(QString::fromStdString(model_->destinationPath()));

    const auto& load = model_->brakelConfigurationLoad();
    const auto commands = model_->bootstrapCommands();
    // Without commands the whole group disappears. With commands but setup switched off, the
    // toggle stays visible and only the command list is hidden.
    setupGroup_->setVisible(!commands.empty());
    if (runSetupToggle_->isChecked() != model_->runSetup()) runSetupToggle_->setChecked(model_->runSetup());
    commandRows_->setVisible(model_->runSetup());
    // The rows are rebuilt only when the commands differ. Rebuilding them at each change of the
    // model would discard text the user has selected in them.
    if (commands != shownCommands_) {
        // takeAt() hands over the layout item but not its widget, so both are deleted. It returns
        // null once the layout is empty, which ends the loop.
        while (auto* item = commandLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        int position = 0;
        for (const auto& command : commands) {
            auto* row = new QWidget(commandRows_);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            // The counter is raised before use, so the first command is numbered 1, written in the
            // digits of the user's locale.
            rowLayout->addWidget(plainLabel(QLocale().toString(++position), row));
            auto* text = plainLabel(QString::fromStdString(command.displayCommand()), row);
            text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rowLayout->addWidget(text, 1);
            commandLayout_->addWidget(row);
        }
        shownCommands_ = commands;
    }
    // The pointer is null unless the load is invalid, so a load that becomes valid again hides the
    // warning on the next pass.
    if (const auto* invalid = load.invalid()) {
        invalidLabel_->setText(warningText(appText("brakelSetupDisabledDescription",
                                                   {invalid->message})));
        invalidLabel_->setVisible(true);
    } else {
        invalidLabel_->setVisible(false);
    }

    const auto& formError = model_->formError();
    const auto validation = model_->validationMessage();
    // One label serves both kinds of message, and a form error wins over a validation message. The
    // colour is set again each time because the label may have shown the other kind before.
    if (formError || validation) {
        messageLabel_->setText(warningText(formError ? *formError : *validation));
        QPalette palette = messageLabel_->palette();
        palette.setColor(QPalette::WindowText, formError ? SharedColors::failure() : SharedColors::secondaryText());
        messageLabel_->setPalette(palette);
        messageLabel_->setVisible(true);
    } else {
        messageLabel_->setVisible(false);
    }
}

void NewWorktreeFormView::applyInitialFocus()
{
    QPointer<NewWorktreeFormView> self(this);
    // The zero timer puts the focus change off until control is back in the event loop, after the
    // caller has finished its current work. The form may be gone by then, hence the guarded
    // pointer.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->model_->destination().initialFocus == NewWorktreeInitialFocus::startingPoint) {
            self->startingPointPicker_->button()->setFocus();
        } else {
            self->branchNameField_->setFocus();
            // Selecting the whole name lets the first key typed replace a name that is already
            // filled in.
            self->branchNameField_->selectAll();
        }
    });
}

} // namespace tandril
