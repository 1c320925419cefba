/*
 * Builds the worktree defaults pane over three shared values: the folders to search, the sidebar
 * grouping switch and the default stale-worktree rules. Controls write to those values and not to
 * each other, and the values' change signals are handed to a scheduler built around render(),
 * which copies the current state back into the widgets. The folder rows are rebuilt only if the
 * list differs from the one last shown. Callbacks that may outlast the pane hold weak pointers to
 * the values and not the pane itself.
 */
#include "app/settings/WorktreeDefaultsSettingsView.h"

#include "app/settings/SettingsLayout.h"
#include "app/ui/AppText.h"
#include "app/ui/MiddleElidedLabel.h"
#include "app/ui/RenderScheduler.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/repositories/StaleWorktreeRulesView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorktreeOrganization.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tandril {
namespace {

using SearchPaths = std::vector<AgentWorktreeSearchPath>;

// A titled section with its explanation under the content.
QVBoxLayout* section(QVBoxLayout* stack, const QString& header, const QString& footer, QWidget* content)
{
    auto* box = new QGroupBox(header);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    // Without content the box starts empty, and the caller fills the returned column, which lies
    // inside the box above the footnote.
    if (content) column->addWidget(content);
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(box);
    group->addWidget(settingsFootnote(footer));
    stack->addLayout(group);
    return column;
}

} // namespace

std::shared_ptr<SharedValue> sharedAgentWorktreeSearchPaths()
{
    // The key is made from a pointer and a length, so its text need not end in a null character.
    return SharedValue::forKey(std::make_shared<UserDefaultsJsonKey<SearchPaths>>(
        QString::fromUtf8(agentWorktreeSearchPathsKey.data(), static_cast<qsizetype>(agentWorktreeSearchPathsKey.size())),
        SearchPaths{}));
}

std::shared_ptr<SharedValue> sharedGroupAgentWorktreesInSidebar()
{
    return SharedValue::forKey(std::make_shared<UserDefaultsPlainKey<bool>>(
        QLatin1String(WorktreeDefaultsSettingsView::groupAgentWorktreesKey), false));
}

void appendAgentWorktreeSearchPaths(SearchPaths& list, const QStringList& folders)
{
    for (const QString& folder : folders) {
        AgentWorktreeSearchPath entry(folder.toStdString());
        // Compares the built entry's path rather than the raw folder text, so whatever the
        // constructor makes of it counts. Entries added earlier in this call are checked too: /a
        // in the list with /b, /a, /b chosen gives /a, /b. Existing order is kept.
        bool listed = std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.path == entry.path; });
        if (!listed) list.push_back(std::move(entry));
    }
}

// `organization` and `searchPaths` must not be null, since both are used while the pane is built.
// Only the folder picker may be missing.
WorktreeDefaultsSettingsView::WorktreeDefaultsSettingsView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), groupAgentWorktrees_(sharedGroupAgentWorktreesInSidebar()),
      renders_(new RenderScheduler([this] { render(); }, this))
{
    auto* stack = settingsPaneStack(this);

    auto* folders = section(stack, appText("agentWorktreeSearchPathsTitle"),
                            appText("agentWorktreeSearchPathsDescription"),
                            nullptr);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(4);
    folders->addLayout(rows_);
    add_ = new QPushButton(appText("agentWorktreeAddFolderAction"));
    folders->addWidget(add_, 0, Qt::AlignLeft);

    group_ = new QCheckBox(appText("sidebarGroupAgentWorktreesToggle"));
    section(stack, appText("sidebarSettingsTitle"),
            appText("sidebarGroupAgentWorktreesDescription"),
            group_);

    // The editor's callback holds the value weakly, so it does not keep it alive; if the value is
    // gone, the edit is dropped.
    std::weak_ptr<SharedValue> organization = services_.organization;
    rules_ = new StaleWorktreeRulesView(services_.organization->get<WorktreeOrganization>().defaults,
                                        [organization](const StaleWorktreeRules& rules) {
                                            auto value = organization.lock();
                                            if (!value) return;
                                            // Replaces only `defaults`, in place and under the
                                            // lock, so the other fields of the organization are
                                            // not overwritten with an older copy. The cast throws
                                            // if the value holds another type.
                                            value->withLock([&](SharedValue::Value& v) {
                                                std::any_cast<WorktreeOrganization&>(v).defaults = rules;
                                            });
                                        });
    section(stack, appText("repositoryStaleWorktreesTitle"),
            appText("worktreeGlobalDefaultsDescription"),
            rules_);
    stack->addStretch(1);

    connect(add_, &QPushButton::clicked, this, &WorktreeDefaultsSettingsView::addFolders);
    // Through the shared value, so an open workspace window follows at once.
    connect(group_, &QCheckBox::toggled, this, [this](bool on) { groupAgentWorktrees_->set(on); });
    renders_->follow(services_.organization.get(), &SharedValue::valueChanged);
    renders_->follow(services_.searchPaths.get(), &SharedValue::valueChanged);
    renders_->follow(groupAgentWorktrees_.get(), &SharedValue::valueChanged);
    // Called directly, so the rows and switches are filled in before the constructor returns.
    render();
}

SearchPaths WorktreeDefaultsSettingsView::searchPaths() const
{
    return services_.searchPaths->get<SearchPaths>();
}

QList<QPushButton*> WorktreeDefaultsSettingsView::removeButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < rows_->count(); ++i) {
        // Each row has a single button, so the result follows the order of the rows and hence of
        // the list last rendered.
        if (QWidget* row = rows_->itemAt(i)->widget()) buttons.append(row->findChild<QPushButton*>());
    }
    return buttons;
}

void WorktreeDefaultsSettingsView::render()
{
    SearchPaths paths = searchPaths();
    // An unchanged list keeps its row widgets, and with them the keyboard focus and any selected
    // text, when only a switch or a rule has changed.
    if (!rowsBuilt_ || paths != shown_) {
        rowsBuilt_ = true;
        shown_ = paths;
        // takeAt() hands over the item but not its widget, so both are deleted; it returns null
        // once the layout is empty. The deletion is immediate, so render() must not run from
        // within a remove button's own click, which would destroy the button and its handler in
        // mid-call.
        while (QLayoutItem* item = rows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const AgentWorktreeSearchPath& entry : paths) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            // A long path keeps its beginning and its last folders.
            auto* label = new MiddleElidedLabel(QString::fromStdString(entry.path));
            label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto* remove = new QPushButton(symbolIcon(QStringLiteral("minus.circle")), QString());
            remove->setFlat(true);
            QString removeText = appText("agentWorktreeRemoveFolderAction");
            remove->setToolTip(removeText);
            remove->setAccessibleName(removeText);
            // Copied for the handler, because `entry` refers to a local list that ends with this
            // function. A path also still names the right folder if the list has shifted since,
            // where an index might not.
            std::string path = entry.path;
            connect(remove, &QPushButton::clicked, this, [this, path] { removeFolder(path); });
            layout->addWidget(label, 1);
            layout->addWidget(remove);
            rows_->addWidget(row);
        }
    }
    // Otherwise setChecked() would emit `toggled` and write the value straight back to its source.
    const QSignalBlocker blocker(group_);
    group_->setChecked(groupAgentWorktrees_->get<bool>());
    rules_->setRules(services_.organization->get<WorktreeOrganization>().defaults);
}

void WorktreeDefaultsSettingsView::showEvent(QShowEvent* event)
{
    // Each show asks for another render, so a pane that was hidden is brought up to date.
    QWidget::showEvent(event);
    renders_->schedule();
}

void WorktreeDefaultsSettingsView::addFolders()
{
    if (!services_.folders) return;
    FolderPickerRequest request;
    request.prompt = appText("selectAction");
    request.multipleSelection = true;
    request.showsHiddenFiles = true;
    // The answer may come after the pane has closed, so the callback captures the list weakly and
    // leaves `this` out.
    std::weak_ptr<SharedValue> list = services_.searchPaths;
    services_.folders->chooseFolders(this, request, [list](std::optional<QStringList> folders) {
        auto value = list.lock();
        // No answer at all changes nothing, and neither does one that arrives after the list is
        // gone.
        if (!value || !folders) return;
        // Appends to the list as it is when the answer comes, so changes made while the dialog was
        // open are kept.
        value->withLock([&](SharedValue::Value& v) { appendAgentWorktreeSearchPaths(std::any_cast<SearchPaths&>(v), *folders); });
    });
}

void WorktreeDefaultsSettingsView::removeFolder(const std::string& path)
{
    services_.searchPaths->withLock([&](SharedValue::Value& v) {
        auto& paths = std::any_cast<SearchPaths&>(v);
        // Erases all entries with this path, and does nothing to the list if another change has
        // already removed it.
        std::erase_if(paths, [&](const AgentWorktreeSearchPath& entry) { return entry.path == path; });
    });
}

} // namespace tandril
