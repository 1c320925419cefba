/*
 * Builds the form for one tool and keeps it in step with the ToolEditorModel. What the user types,
 * clicks or picks goes to the model's methods; the model's signals come back to render(), which
 * writes the whole form from the tool, or to renderDiscovery(), which draws the search button and
 * the result list. The inputs are wired to signals that Qt sends for user actions and not for
 * values set by render(), so drawing does not feed back into the model.
 */
#include "app/settings/tools/ToolEditorView.h"

#include "app/launching/ToolIcon.h"
#include "app/ui/AppText.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "core/PathForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {
namespace {

// setText() moves the cursor to the end, and each keystroke comes back here through the model.
// Typing "x" between the letters of "ab" stores "axb"; the field already reads "axb", so it is
// left alone and the cursor stays after the "x".
void setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    if (field->text() != text) field->setText(text);
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

// The model must not be null: it is read while the widgets are built and again by the first
// render. Widgets are created without a parent and get one when their layout is installed on a
// widget.
ToolEditorView::ToolEditorView(ToolEditorModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // General.
    nameField_ = new QLineEdit;
    nameField_->setObjectName(QStringLiteral("toolName"));
    // textEdited is sent for the user's typing and not for setText(), unlike textChanged, so a
    // render does not come back as an edit. The other text fields rely on the same difference.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& value) { model_->setName(value.toStdString()); });
    styleGroup_ = new QButtonGroup(this);
    auto* styles = new QHBoxLayout;
    styles->setSpacing(0);
    for (auto style : WorkspaceTool::allLaunchStyles) {
        auto* button = new QToolButton;
        button->setText(text(displayName(style)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(110);
        // The style's numeric value is the button's id: a click casts it back to a style, and
        // styleButton() finds the button by it. A style must not have the value -1, which makes
        // the group assign an id of its own.
        styleGroup_->addButton(button, static_cast<int>(style));
        styles->addWidget(button);
    }
    styles->addStretch(1);
    connect(styleGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { model_->setLaunchStyle(static_cast<WorkspaceTool::LaunchStyle>(id)); });
    generalSection_ = new QGroupBox;
    auto* general = new QFormLayout(generalSection_);
    general->addRow(appText("nameLabel"), nameField_);
    general->addRow(appText("toolKindLabel"), styles);

    // Executable.
    commandField_ = new QLineEdit;
    commandField_->setObjectName(QStringLiteral("commandName"));
    connect(commandField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_->setCommandName(value.toStdString()); });
    // Return goes straight to the model whatever the state of the search button, so it can start a
    // search while another is running.
    connect(commandField_, &QLineEdit::returnPressed, this, [this] { model_->searchTools(); });
    searchButton_ = new QPushButton;
    searchButton_->setObjectName(QStringLiteral("searchTools"));
    connect(searchButton_, &QPushButton::clicked, this, [this] { model_->searchTools(); });
    // While a search runs the button shows a small indeterminate indicator in place of its label,
    // keeping the label's width so the row does not jump.
    searchButton_->setText(appText("searchAction"));
    searchButton_->setIcon(symbolIcon(QStringLiteral("magnifyingglass")));
    // Has to follow setText() and setIcon(), as the size hint is worked out from both.
    // renderDiscovery() takes both away during a search, and this minimum then holds the width.
    searchButton_->setMinimumWidth(searchButton_->sizeHint().width());
    searchProgress_ = new QProgressBar;
    searchProgress_->setObjectName(QStringLiteral("searchProgress"));
    // An empty range from 0 to 0 makes Qt show a busy indicator instead of a percentage.
    searchProgress_->setRange(0, 0);
    searchProgress_->setTextVisible(false);
    searchProgress_->setFixedSize(32, 8);
    searchProgress_->setAttribute(Qt::WA_TransparentForMouseEvents);
    searchProgress_->hide();
    // The layout belongs to the button itself, which makes the bar its child and centres it where
    // the label was.
    auto* inButton = new QHBoxLayout(searchButton_);
    inButton->setContentsMargins(0, 0, 0, 0);
    inButton->addWidget(searchProgress_, 0, Qt::AlignCenter);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(commandField_, 1);
    commandRow->addWidget(searchButton_);

    executablePathField_ = new QLineEdit;
    executablePathField_->setObjectName(QStringLiteral("executablePath"));
    connect(executablePathField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_->setExecutablePath(value.toStdString()); });
    auto* chooseExecutable = new QPushButton(symbolIcon(QStringLiteral("folder")), appText("chooseAction"));
    chooseExecutable->setObjectName(QStringLiteral("chooseExecutable"));
    connect(chooseExecutable, &QPushButton::clicked, this, [this] { choose(Panel::executable); });
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(executablePathField_, 1);
    pathRow->addWidget(chooseExecutable);

    // Starts from the tool as it is now; render() passes on later versions while the tool has a
    // host.
    hostIcon_ = new ToolIconView(model_->tool(), 20);
    hostName_ = new QLabel;
    hostName_->setObjectName(QStringLiteral("hostApplicationName"));
    // A label guesses its format by default, so a file name that looks like markup would be drawn
    // as rich text. Plain text shows it as it is.
    hostName_->setTextFormat(Qt::PlainText);
    hostName_->setForegroundRole(QPalette::PlaceholderText);
    clearHostButton_ = new QPushButton(symbolIcon(QStringLiteral("xmark.circle")), QString());
    clearHostButton_->setFlat(true);
    clearHostButton_->setToolTip(appText("toolClearHostAction"));
    // The button has an icon and no text, so a screen reader needs the tooltip's words as its
    // name.
    clearHostButton_->setAccessibleName(clearHostButton_->toolTip());
    connect(clearHostButton_, &QPushButton::clicked, this, [this] { model_->clearHostApplication(); });
    chooseHostButton_ = new QPushButton(symbolIcon(QStringLiteral("app")), QString());
    chooseHostButton_->setObjectName(QStringLiteral("chooseHostApplication"));
    connect(chooseHostButton_, &QPushButton::clicked, this, [this] { choose(Panel::hostApplication); });
    auto* hostRow = new QHBoxLayout;
    hostRow->addStretch(1);
    hostRow->addWidget(hostIcon_);
    hostRow->addWidget(hostName_);
    hostRow->addWidget(clearHostButton_);
    hostRow->addWidget(chooseHostButton_);

    discoveryList_ = new QListWidget;
    discoveryList_->setObjectName(QStringLiteral("discoveryResults"));
    discoveryList_->setIconSize(QSize(28, 28));
    discoveryList_->setTextElideMode(Qt::ElideMiddle);
    // Rows differ in height: a result with a host application has three lines, one without has
    // two.
    discoveryList_->setUniformItemSizes(false);
    connect(discoveryList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row names the result it shows: picked by identity, never by position.
        const QString id = item->data(Qt::UserRole).toString();
        // If no result has this id, the loop ends and the tool stays unchanged. Applying a result
        // changes the tool and not the result list, so the reference passed on stays valid
        // meanwhile.
        for (const auto& result : model_->discoveryResults()) {
            if (text(result.id()) == id) return model_->applyDiscoveryResult(result);
        }
    });

    executableSection_ = new QGroupBox(appText("toolExecutableSection"));
    executableSection_->setObjectName(QStringLiteral("executableSection"));
    auto* executable = new QFormLayout(executableSection_);
    executable->addRow(appText("commandLabel"), commandRow);
    executable->addRow(appText("toolResolvedPathLabel"), pathRow);
    executable->addRow(appText("toolHostAppLabel"), hostRow);
    executable->addRow(discoveryList_);

    // Application.
    applicationPathField_ = new QLineEdit;
    applicationPathField_->setObjectName(QStringLiteral("applicationPath"));
    // Writes the same executablePath as the path field of the executable section. The two sections
    // are two views of one value, so a path typed in one is there after switching to the other.
    connect(applicationPathField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_->setExecutablePath(value.toStdString()); });
    auto* chooseApplication = new QPushButton(symbolIcon(QStringLiteral("folder")), appText("chooseAction"));
    connect(chooseApplication, &QPushButton::clicked, this, [this] { choose(Panel::application); });
    auto* applicationRow = new QHBoxLayout;
    applicationRow->addWidget(applicationPathField_, 1);
    applicationRow->addWidget(chooseApplication);
    applicationSection_ = new QGroupBox(appText("toolApplicationSection"));
    applicationSection_->setObjectName(QStringLiteral("applicationSection"));
    auto* application = new QFormLayout(applicationSection_);
    application->addRow(appText("pathLabel"), applicationRow);

    // Launch.
    argumentsField_ = new QLineEdit;
    argumentsField_->setObjectName(QStringLiteral("arguments"));
    connect(argumentsField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_->setArguments(value.toStdString()); });
    bundleIdentifierField_ = new QLineEdit;
    bundleIdentifierField_->setObjectName(QStringLiteral("bundleIdentifier"));
    connect(bundleIdentifierField_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_->setBundleIdentifier(value.toStdString()); });
    closeWindowsToggle_ = new QCheckBox(appText("toolCloseWindowsToggle"));
    closeWindowsToggle_->setObjectName(QStringLiteral("closeWindows"));
    // clicked is sent for the user's action, while toggled would also be sent when render() calls
    // setChecked().
    connect(closeWindowsToggle_, &QCheckBox::clicked, this, [this](bool checked) { model_->setCloseWindowsBeforeLaunch(checked); });
    auto* placeholders = new QLabel(QStringLiteral("{worktree}, {branch}, {repoName}"));
    placeholders->setTextFormat(Qt::PlainText);
    placeholders->setForegroundRole(QPalette::PlaceholderText);
    auto* launchSection = new QGroupBox(appText("toolLaunchSection"));
    auto* launch = new QFormLayout(launchSection);
    launch->addRow(appText("toolArgumentsLabel"), argumentsField_);
    launch->addRow(appText("toolBundleIdentifierLabel"), bundleIdentifierField_);
    launch->addRow(closeWindowsToggle_);
    launch->addRow(appText("toolPlaceholdersLabel"), placeholders);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(16);
    sections->addWidget(generalSection_);
    // Both sections sit in the layout for good; render() shows the one that fits the launch style
    // and hides the other.
    sections->addWidget(executableSection_);
    sections->addWidget(applicationSection_);
    sections->addWidget(launchSection);
    // Takes up the height left over, so the sections stay at the top when one of them is hidden.
    sections->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // Lets the form follow the width of the view; otherwise it would keep its own size inside the
    // scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Connected once all widgets exist, because render() touches every section.
    connect(model_, &ToolEditorModel::toolChanged, this, &ToolEditorView::render);
    connect(model_, &ToolEditorModel::titleChanged, this, &ToolEditorView::render);
    connect(model_, &ToolEditorModel::discoveryChanged, this, &ToolEditorView::renderDiscovery);
    // The signals report later changes, so the first contents have to be drawn here.
    render();
    renderDiscovery();
}

// Gives null for a style without a button, and render() uses the result unchecked. Any style a
// tool can hold must therefore be in allLaunchStyles, from which the buttons are made.
QToolButton* ToolEditorView::styleButton(WorkspaceTool::LaunchStyle style) const
{
    return qobject_cast<QToolButton*>(styleGroup_->button(static_cast<int>(style)));
}

// Writes every field and not just the one that was edited, because one change can touch several:
// choosing an application sets its path, host and identifier, and may set the name. It runs on
// each keystroke that changes the tool, so it must not disturb the field being typed in.
void ToolEditorView::render()
{
    const WorkspaceTool& tool = model_->tool();
    // A group box takes "&" as the mark of a shortcut key, so a tool named "R&D" would lose its
    // ampersand without the escaping.
    generalSection_->setTitle(escapedMnemonics(model_->title()));
    setTextKeepingCursor(nameField_, text(tool.name));
    // The button group is exclusive by default, so checking this button unchecks the one before
    // it.
    styleButton(tool.launchStyle)->setChecked(true);
    const bool executable = tool.launchStyle == WorkspaceTool::LaunchStyle::executable;
    executableSection_->setVisible(executable);
    applicationSection_->setVisible(!executable);

    // No command name and an empty one look the same here, which matches the model, where empty
    // text is stored as none.
    setTextKeepingCursor(commandField_, text(tool.commandName.value_or("")));
    setTextKeepingCursor(executablePathField_, text(tool.executablePath));
    setTextKeepingCursor(applicationPathField_, text(tool.executablePath));
    const bool hasHost = tool.hostApplicationPath.has_value();
    hostIcon_->setVisible(hasHost);
    hostName_->setVisible(hasHost);
    clearHostButton_->setVisible(hasHost);
    // The optional path is read only when it has a value. Without a host, the icon and label keep
    // their old contents but are hidden above.
    if (hasHost) {
        hostIcon_->setTool(tool);
        hostName_->setText(text(lastPathComponent(*tool.hostApplicationPath)));
    }
    chooseHostButton_->setText(hasHost ? appText("changeAction") : appText("chooseAction"));

    setTextKeepingCursor(argumentsField_, text(tool.arguments));
    setTextKeepingCursor(bundleIdentifierField_, text(tool.bundleIdentifier.value_or("")));
    closeWindowsToggle_->setChecked(tool.closeWindowsBeforeLaunch);
    // The search button's state depends on the command name, which this change may have altered,
    // so the discovery part is drawn again even though the results are the same.
    renderDiscovery();
}

// Runs after every render as well as on discoveryChanged, so it is called far more often than the
// results change. The button is brought up to date each time, the rows only when the list differs.
void ToolEditorView::renderDiscovery()
{
    const bool searching = model_->isSearching();
    searchButton_->setText(searching ? QString() : appText("searchAction"));
    searchButton_->setIcon(searching ? QIcon() : symbolIcon(QStringLiteral("magnifyingglass")));
    // With its label gone during a search, the button needs a spoken name. An empty name
    // afterwards lets Qt fall back to the label.
    searchButton_->setAccessibleName(searching ? appText("searchingAction") : QString());
    searchProgress_->setVisible(searching);
    // Disabled while its search runs, under the focus its click or Space gave it.
    setEnabledWithoutFocusHandOff(*searchButton_, !searching && !model_->trimmedCommandName().empty());

    const auto& results = model_->discoveryResults();
    // Rows show exactly the results: any change of the list (a result gone, moved or found
    // through another link) rebuilds them.
    if (results != shownResults_) {
        // Kept as a copy, because the model replaces its own list and the next comparison needs
        // the old contents.
        shownResults_ = results;
        discoveryList_->clear();
        for (const auto& result : results) {
            // One line for the command, one for its path and, where there is a host application, a
            // third for its file name.
            QString label = text(result.commandName) + QLatin1Char('\n') + text(result.executablePath);
            if (result.hostApplicationPath) label += QLatin1Char('\n') + text(lastPathComponent(*result.hostApplicationPath));
            // The pixmap is made for the screen's pixel ratio, so that the icon is sharp on dense
            // displays.
            auto* item = new QListWidgetItem(roundedIconPixmap(discoveryIcon(result), 28, devicePixelRatioF()), label);
            // This is the id that the click handler looks up among the model's results.
            item->setData(Qt::UserRole, text(result.id()));
            item->setToolTip(plainToolTip(text(result.executablePath)));
            discoveryList_->addItem(item);
        }
    }
    discoveryList_->setVisible(!results.empty());
    if (!results.empty()) {
        // At most five rows are in view and the rest scroll. With a font height of 16 a row gets
        // 16 * 3 + 8 = 56 pixels, so two results make 2 * 56 + 4 = 116 and eight make 5 * 56 + 4 =
        // 284. Three lines are allowed for even when a result has two.
        const int rows = std::min<int>(static_cast<int>(results.size()), 5);
        discoveryList_->setFixedHeight(rows * (QFontMetrics(font()).height() * 3 + 8) + 4);
    }
}

// Opens a file dialog for one of the three pickers and returns before the user has chosen. The
// choice arrives later through fileSelected and goes to the model, whose toolChanged then redraws
// the form.
void ToolEditorView::choose(Panel panel)
{
    auto* dialog = new QFileDialog(window());
    // Each call makes a new dialog, which deletes itself when closed, so no member has to keep it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (panel == Panel::executable) {
        dialog->setLabelText(QFileDialog::Accept, appText("toolChooseExecutableAction"));
    } else {
        // Applications are the desktop's entries.
        dialog->setDirectory(QStringLiteral("/usr/share/applications"));
        dialog->setNameFilter(appText("toolApplicationsFilter"));
        dialog->setLabelText(QFileDialog::Accept, panel == Panel::application
                                                      ? appText("toolChooseApplicationAction")
                                                      : appText("toolChooseHostAction"));
    }
    // The dialog outlives this call, and the model may be gone by the time a file is picked. The
    // QPointer then turns null, where a plain pointer would dangle.
    QPointer<ToolEditorModel> model = model_;
    // With this view as the context, the connection ends when the view is destroyed.
    connect(dialog, &QFileDialog::fileSelected, this, [model, panel](const QString& file) {
        if (!model || file.isEmpty()) return;
        const std::string path = file.toStdString();
        // The panel captured when the dialog was opened decides what the path means: an
        // executable, an application, or the host of the present executable, whose own path then
        // stays.
        switch (panel) {
        case Panel::executable: model->chooseExecutable(path); break;
        case Panel::application: model->chooseApplication(path); break;
        case Panel::hostApplication: model->chooseHostApplication(path); break;
        }
    });
    // Unlike exec(), open() starts no event loop of its own. Cancelling sends no fileSelected, so
    // the tool stays as it was.
    dialog->open();
}

} // namespace tandril
