/*
 * Builds the General settings pane and keeps its widgets in step with stored state. User actions
 * do not set the displayed result themselves: they change the shared preferences or the user
 * defaults and schedule a render, which reads everything back and fills the widgets. Changes to
 * the preferences or the workspace state reach the same render through the scheduler, while the
 * plain flags and the Dock icon are read again whenever a render runs, such as after the pane is
 * shown. The path texts come from a separate calculation that needs no widget.
 */
#include "app/settings/GeneralSettingsView.h"

#include "app/dock/DockJobStatusController.h"
#include "app/platform/ResourceLocations.h"
#include "app/settings/SettingsLayout.h"
#include "app/ui/AppText.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorktreePathTemplate.h"

#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {
namespace {

constexpr const char* sampleRepositoryName = "example-repo";

bool storedFlag(const char* key, bool fallback)
{
    return UserDefaults::open()->value(QLatin1String(key), fallback).toBool();
}

// The key is captured as a bare pointer and the write may run later, so pass a constant that lives
// as long as the program, not the text of a temporary string. `written` is handed on to run after
// the write; empty means nobody is told.
void storeFlag(const char* key, bool on, std::function<void()> written = {})
{
    UserDefaults::write([key, on](QSettings& defaults) { defaults.setValue(QLatin1String(key), on); }, std::move(written));
}

QFont monospaced(bool footnote)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Footnotes are 1.5 points smaller but stop at 7: a 10 point font becomes 8.5, an 8 point font
    // becomes 7.
    if (footnote) font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

// Made for paths. Plain text keeps characters such as < in a folder name from being read as
// markup, and the ignored horizontal size hint keeps a long path from widening the pane: the
// layout decides the width and the text is cut to fit it.
QLabel* secondaryLabel(QFont font)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Middle truncation for a one-line label of the width it has.
void setElidedText(QLabel* label, const QString& text, int width)
{
    // Widths under 60 count as 60, so a label that has little or no room yet still gets some text;
    // the next resize cuts it again.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(width, 60)));
}

// The application's icon, or the tile plug-in's image (null when missing or no image).
QPixmap dockIconPicture(DockIconAppearance appearance, const BundleInfo& bundle, int side, qreal pixelRatio)
{
    QPixmap picture;
    if (appearance == DockIconAppearance::treeStump) {
        QFile file(AboutView::treeStumpImagePath(bundle));
        if (file.open(QIODevice::ReadOnly)) picture.loadFromData(file.readAll());
        // The null pixmap goes back to makeDockGroup, which puts a transparent picture in its
        // place.
        if (picture.isNull()) return picture;
        picture = picture.scaled(QSize(side, side) * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(pixelRatio);
        return picture;
    }
    return ResourceLocations::applicationIconImage().pixmap(QSize(side, side), pixelRatio);
}

} // namespace

// Shortens a path inside the home folder for display. With the home /home/sam, /home/sam/trees
// becomes $HOME/trees and /home/sam itself becomes $HOME, but /home/samuel stays whole because the
// character after the prefix must be a slash. The result is for reading; the full path is kept
// separately for tooltips and storage.
std::string displayedPath(const std::string& path, const std::string& homePath)
{
    // An empty home or the root folder would be a prefix of every absolute path, so neither is
    // used for shortening.
    if (homePath.empty() || homePath == "/") return path;
    if (path == homePath) return "$HOME";
    if (path.size() > homePath.size() && path.compare(0, homePath.size(), homePath) == 0 &&
        path[homePath.size()] == '/') {
        return "$HOME" + path.substr(homePath.size());
    }
    return path;
}

// Works out what the worktree group shows from the values passed in, without touching a widget.
// Each path is kept twice, whole for the tooltip and shortened for the label.
WorktreeSettingsRows WorktreeSettingsRows::make(const WorkspacePreferences& preferences,
                                                const WorkspaceDatabaseState& state, const std::string& homePath)
{
    WorktreeSettingsRows rows;
    rows.rootPath = preferences.worktreesRootPath;
    rows.displayedRootPath = displayedPath(rows.rootPath, homePath);
    rows.worktreePathTemplate = preferences.worktreePathTemplate;
    // The sample uses the first repository in the state, so the user sees a real folder name; with
    // no repositories it falls back to the fixed example name.
    std::string name = state.repositories.empty() ? sampleRepositoryName : state.repositories.front().name;
    rows.sampleWorktreePath = preferences.worktreeDirectory(name);
    rows.displayedSamplePath = displayedPath(rows.sampleWorktreePath, homePath);
    // Both the root and the template must match their defaults. Changing either one enables Reset,
    // which puts both back.
    rows.isUsingDefaultLocation = preferences.worktreesRootPath == WorkspacePreferences::defaultWorktreesRootPath() &&
                                  preferences.worktreePathTemplate == WorktreePathTemplate::defaultTemplate;
    return rows;
}

GeneralSettingsView::GeneralSettingsView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), renders_(new RenderScheduler([this] { render(); }, this))
{
    // The groups come before the first render, because render dereferences the labels, buttons and
    // check boxes they create.
    auto* stack = settingsPaneStack(this);
    stack->addWidget(makeWorktreeGroup());
    stack->addWidget(settingsDivider());
    stack->addWidget(makeDockGroup());
    stack->addWidget(settingsDivider());
    stack->addWidget(makePrivacyGroup());
    stack->addStretch(1);

    // These two values announce their own changes. The check box flags and the Dock icon are not
    // followed here, which is why showEvent schedules a render too.
    renders_->follow(services_.preferences.get(), &SharedValue::valueChanged);
    renders_->follow(services_.workspaceState.get(), &SharedValue::valueChanged);
    // Called directly, not scheduled, so the widgets already hold the stored state when the
    // constructor returns.
    render();
}

QWidget* GeneralSettingsView::makeWorktreeGroup()
{
    auto* group = new QWidget;
    QVBoxLayout* column = settingsGroup(group, appText("worktreesTitle"));

    auto* location = new QWidget;
    auto* locationRow = new QHBoxLayout(location);
    locationRow->setContentsMargins(0, 0, 0, 0);
    locationRow->setSpacing(12);
    rootPath_ = secondaryLabel(monospaced(false));
    choose_ = new QPushButton(appText("selectMenuItem"));
    locationRow->addWidget(rootPath_, 1);
    locationRow->addWidget(choose_);
    column->addWidget(settingsRow(appText("worktreeDefaultLocationLabel"), location));

    auto* pattern = new QWidget;
    auto* patternRow = new QHBoxLayout(pattern);
    patternRow->setContentsMargins(0, 0, 0, 0);
    patternRow->setSpacing(8);
    pattern_ = new QLineEdit;
    pattern_->setFont(monospaced(false));
    pattern_->setPlaceholderText(appText("worktreeFolderPatternPlaceholder"));
    // The placeholder is passed with its length, so the conversion does not depend on a
    // terminating zero.
    token_ = new QPushButton(QString::fromUtf8(WorktreePathTemplate::repositoryPlaceholder.data(),
                                               static_cast<qsizetype>(WorktreePathTemplate::repositoryPlaceholder.size())));
    token_->setFont(monospaced(false));
    token_->setToolTip(appText("worktreeInsertRepositoryNameAction"));
    reset_ = new QPushButton(appText("resetAction"));
    patternRow->addWidget(pattern_, 1);
    patternRow->addWidget(token_);
    patternRow->addWidget(reset_);
    column->addWidget(settingsRow(appText("worktreeRepositoryFolderLabel"), pattern));

    sample_ = secondaryLabel(monospaced(true));
    column->addWidget(settingsRow(QString(), sample_));

    connect(choose_, &QPushButton::clicked, this, &GeneralSettingsView::chooseWorktreesRoot);
    connect(token_, &QPushButton::clicked, this, &GeneralSettingsView::insertRepositoryToken);
    connect(reset_, &QPushButton::clicked, this, &GeneralSettingsView::resetWorktreeLocation);
    // textEdited fires for the user's edits but not for setText, so a pattern that render puts
    // into the field is not stored again.
    connect(pattern_, &QLineEdit::textEdited, this,
            [this](const QString& text) { setWorktreePathTemplate(text.toStdString()); });
    return group;
}

QWidget* GeneralSettingsView::makeDockGroup()
{
    auto* group = new QWidget;
    QVBoxLayout* column = settingsGroup(group, appText("dockIconTitle"));

    auto* choices = new QHBoxLayout;
    choices->setSpacing(24);
    choices->addStretch(1);
    // One button per appearance, with the picture above and the selection mark as its text. The
    // mark is left empty here; render fills it in from the stored choice.
    for (DockIconAppearance appearance : {DockIconAppearance::standard, DockIconAppearance::treeStump}) {
        auto* choice = new QToolButton;
        choice->setAutoRaise(true);
        choice->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        choice->setIconSize(QSize(88, 88));
        choice->setFixedWidth(148);
        choice->setCursor(Qt::PointingHandCursor);
        choice->setToolTip(title(appearance));
        choice->setAccessibleName(title(appearance));
        QPixmap picture = dockIconPicture(appearance, services_.bundle, 88, devicePixelRatioF());
        if (picture.isNull()) {
            // An empty picture still takes its place, so both marks line up.
            picture = QPixmap(QSize(88, 88) * devicePixelRatioF());
            // The same ratio as a real picture, so the blank one also measures 88 by 88 in layout
            // units.
            picture.setDevicePixelRatio(devicePixelRatioF());
            picture.fill(Qt::transparent);
        }
        choice->setIcon(QIcon(picture));
        QFont mark = choice->font();
        mark.setPointSizeF(mark.pointSizeF() * 1.4);
        choice->setFont(mark);
        // The appearance is captured by value, since the loop variable is gone by the time of a
        // click.
        connect(choice, &QToolButton::clicked, this, [this, appearance] { selectDockIcon(appearance); });
        (appearance == DockIconAppearance::standard ? standardChoice_ : treeStumpChoice_) = choice;
        choices->addWidget(choice);
    }
    choices->addStretch(1);
    column->addLayout(choices);

    auto* badges = new QWidget;
    auto* badgeColumn = new QVBoxLayout(badges);
    badgeColumn->setContentsMargins(0, 0, 0, 0);
    badgeColumn->setSpacing(8);
    running_ = new QCheckBox(appText("jobRunningStatus"));
    succeeded_ = new QCheckBox(appText("jobSucceededStatus"));
    failed_ = new QCheckBox(appText("jobFailedStatus"));
    badgeColumn->addWidget(running_);
    badgeColumn->addWidget(succeeded_);
    badgeColumn->addWidget(failed_);
    badgeColumn->addWidget(settingsFootnote(appText(
        "dockJobBadgesDescription")));
    column->addWidget(settingsRow(appText("dockJobBadgesLabel"), badges));

    // Copied into the three handlers below. It holds `this`, so the callback is looked up at the
    // moment of the toggle; the pane as the connections' context ends them when it is destroyed.
    auto storeSwitch = [this](const char* key, bool on) {
        // The Dock reads the stored switch: told once it is written, which may be later.
        storeFlag(key, on, services_.dockSwitchesChanged);
    };
    using Dock = DockJobStatusController;
    connect(running_, &QCheckBox::toggled, this, [storeSwitch](bool on) { storeSwitch(Dock::showRunningKey, on); });
    connect(succeeded_, &QCheckBox::toggled, this, [storeSwitch](bool on) { storeSwitch(Dock::showSucceededKey, on); });
    connect(failed_, &QCheckBox::toggled, this, [storeSwitch](bool on) { storeSwitch(Dock::showFailedKey, on); });
    return group;
}

QWidget* GeneralSettingsView::makePrivacyGroup()
{
    auto* privacy = new QWidget;
    auto* column = new QVBoxLayout(privacy);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    usage_ = new QCheckBox(appText("usageAnalyticsToggle"));
    column->addWidget(usage_);
    column->addWidget(settingsFootnote(appText(
        "usageAnalyticsDescription")));
    // Stored without a follow-up call, unlike the Dock switches: nothing here has to be told about
    // this flag.
    connect(usage_, &QCheckBox::toggled, this, [](bool on) { storeFlag(allowsAnonymousUsageDataKey, on); });
    return settingsRow(appText("privacyLabel"), privacy);
}

QToolButton* GeneralSettingsView::dockChoice(DockIconAppearance appearance) const
{
    return appearance == DockIconAppearance::standard ? standardChoice_ : treeStumpChoice_;
}

// Calculated afresh from both shared values at each call, so there is no cached copy to keep up to
// date.
WorktreeSettingsRows GeneralSettingsView::rows() const
{
    return WorktreeSettingsRows::make(services_.preferences->get<WorkspacePreferences>(),
                                      services_.workspaceState->get<WorkspaceDatabaseState>(), services_.homePath);
}

// Brings every changing widget in line with stored state. It may run at any time and any number of
// times, so it must not store anything itself: a setter added here whose signal leads to a write
// needs a blocker, as the check boxes have.
void GeneralSettingsView::render()
{
    WorktreeSettingsRows current = rows();
    QString root = QString::fromStdString(current.displayedRootPath);
    // The label holds a cut text that depends on its present width, so the whole path goes into
    // the tooltip. Do not read the path back from the label.
    setElidedText(rootPath_, root, rootPath_->width());
    rootPath_->setToolTip(QString::fromStdString(current.rootPath));
    QString pattern = QString::fromStdString(current.worktreePathTemplate);
    // Only an outside change rewrites the field, so typing keeps its cursor.
    if (pattern_->text() != pattern) pattern_->setText(pattern);
    // Reset goes disabled under its own click: Qt would hand its focus to the dock icon choice
    // below, and the next Space would store that icon.
    setEnabledWithoutFocusHandOff(*reset_, !current.isUsingDefaultLocation);
    setElidedText(sample_,
                  appText("worktreeSamplePath", {LocalizedArgument(current.displayedSamplePath)}),
                  sample_->width());
    sample_->setToolTip(QString::fromStdString(current.sampleWorktreePath));

    // Read from storage and not remembered from the last click, so a choice made elsewhere shows
    // as well.
    DockIconAppearance stored = AboutView::storedDockIcon();
    for (DockIconAppearance appearance : {DockIconAppearance::standard, DockIconAppearance::treeStump}) {
        QToolButton* choice = dockChoice(appearance);
        bool selected = appearance == stored;
        choice->setText(selected ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
        QPalette palette = choice->palette();
        // The unselected colour comes from the pane's palette, because the button's own may still
        // hold the highlight set when it was selected. Taking it from the button would leave a
        // former choice highlighted.
        palette.setColor(QPalette::ButtonText, selected ? palette.color(QPalette::Highlight)
                                                        : this->palette().color(QPalette::ButtonText));
        choice->setPalette(palette);
        choice->setAccessibleDescription(selected ? appText("selectionSelectedAccessibility")
                                                  : appText("selectionNotSelectedAccessibility"));
    }
    // setChecked emits toggled when the state changes, and the handlers store the flag. Without
    // the blockers, the first render of an unset flag would turn a new, unchecked box on and write
    // that default as if the user had chosen it. They last until the function returns, so they
    // must stay ahead of the calls below.
    const QSignalBlocker blockers[] = {QSignalBlocker(running_), QSignalBlocker(succeeded_), QSignalBlocker(failed_),
                                       QSignalBlocker(usage_)};
    // A flag that was never stored counts as on, here and for the three below.
    running_->setChecked(storedFlag(DockJobStatusController::showRunningKey, true));
    succeeded_->setChecked(storedFlag(DockJobStatusController::showSucceededKey, true));
    failed_->setChecked(storedFlag(DockJobStatusController::showFailedKey, true));
    usage_->setChecked(storedFlag(allowsAnonymousUsageDataKey, true));
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flags live in plain user defaults; coming on screen picks up changes made elsewhere.
    renders_->schedule();
}

void GeneralSettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    renders_->schedule(); // the paths are truncated to the width they get
}

// The one way this pane edits the worktree preferences. `change` receives a reference to the
// stored object itself, so it alters just the fields it assigns and leaves the others as they are.
// The cast throws std::bad_any_cast if the shared value holds another type.
void GeneralSettingsView::updatePreferences(const std::function<void(WorkspacePreferences&)>& change)
{
    services_.preferences->withLock([&](SharedValue::Value& value) { change(std::any_cast<WorkspacePreferences&>(value)); });
    renders_->schedule();
}

void GeneralSettingsView::chooseWorktreesRoot()
{
    // Without a picker the button does nothing.
    if (!services_.folders) return;
    FolderPickerRequest request;
    request.startFolder = QString::fromStdString(services_.preferences->get<WorkspacePreferences>().worktreesRootPath);
    request.prompt = appText("selectAction");
    // The answer comes after this function has returned, when the pane may already be destroyed;
    // the guarded pointer then reads as null and the answer is dropped.
    QPointer<GeneralSettingsView> self(this);
    services_.folders->chooseFolders(this, request, [self](std::optional<QStringList> folders) {
        // A cancelled dialog gives no list and an accepted one may give an empty list. Both keep
        // the current root, and front() below relies on this check.
        if (!self || !folders || folders->isEmpty()) return;
        std::string chosen = folders->front().toStdString();
        self->updatePreferences([&](WorkspacePreferences& preferences) { preferences.worktreesRootPath = chosen; });
    });
}

void GeneralSettingsView::insertRepositoryToken()
{
    // Appended to the end of the stored template, wherever the cursor is, so two clicks add it
    // twice. The field itself is not touched here: the next render sees that its text differs and
    // replaces it.
    updatePreferences([](WorkspacePreferences& preferences) {
        preferences.worktreePathTemplate += WorktreePathTemplate::repositoryPlaceholder;
    });
}

void GeneralSettingsView::resetWorktreeLocation()
{
    // Root and template change in one edit, so no separate update carries a half-reset pair. The
    // next render finds both at their defaults and disables Reset.
    updatePreferences([](WorkspacePreferences& preferences) {
        preferences.worktreesRootPath = WorkspacePreferences::defaultWorktreesRootPath();
        preferences.worktreePathTemplate = std::string(WorktreePathTemplate::defaultTemplate);
    });
}

// Runs for each edit in the field and stores the text as typed, an empty one included. The
// scheduled render then refreshes the sample path, so the user sees the effect while typing.
void GeneralSettingsView::setWorktreePathTemplate(const std::string& pattern)
{
    updatePreferences([&](WorkspacePreferences& preferences) { preferences.worktreePathTemplate = pattern; });
}

void GeneralSettingsView::selectDockIcon(DockIconAppearance appearance)
{
    // Choosing the stored appearance again triggers nothing.
    if (AboutView::storedDockIcon() == appearance) return;
    // The raw text is made now and moved into the closure by value, since the write may run after
    // this function returns.
    UserDefaults::write([raw = QString::fromStdString(rawValue(appearance))](QSettings& defaults) {
        defaults.setValue(QLatin1String(AboutView::dockIconAppearanceKey), raw);
    });
    renders_->schedule();
    // The listener is handed the new appearance directly, so it need not read it back from
    // storage. An unset callback is skipped.
    if (services_.dockIconChanged) services_.dockIconChanged(appearance);
}

} // namespace tandril
