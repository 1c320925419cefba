/*
 * Condenses a repository, its worktrees and the health model's hosting facts into one summary
 * value, then fills the cards of the pane from it. The constructor builds the fixed widgets once;
 * render() gives them their values and runs at the end of construction, after setInputs(), on the
 * health model's changed() signal and after an edit of the stale rules. Such an edit changes the
 * view's own copy of the organization first, goes out through the writer callback next and is
 * painted last. summarize() is static and touches no widget, so it works without a view.
 */
#include "app/workspace/repositories/RepositoryInspectorView.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/SecondaryLabel.h"
#include "app/workspace/inspector/InspectorCard.h"
#include "app/workspace/inspector/InspectorRow.h"
#include "app/ui/PathLabel.h"
#include "app/workspace/repositories/StaleWorktreeRulesView.h"
#include "core/WorktreeHealth.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace tandril {

namespace {

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel::font() returns a copy, so the bold copy has to be set again; starting from the
    // label's own font keeps its family and size.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A caption above a monospaced, selectable path of at most two lines.
PathLabel* addPathRow(QVBoxLayout* layout, const QString& caption, QWidget* parent, QLabel** captionLabel = nullptr)
{
    auto* label = secondaryLabel(caption, parent);
    auto* value = new PathLabel(parent);
    layout->addWidget(label);
    layout->addWidget(value);
    // Only the store row asks for its caption, because render() rewords it for bare and standard
    // storage; the other captions stay as built.
    if (captionLabel) *captionLabel = label;
    return value;
}

// Groups digits by the default locale, so 1234 reads "1,234" in US English. The cast picks the
// qlonglong overload, whichever built-in type std::int64_t is on the platform.
QString count(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

} // namespace

RepositoryInspectorSummary RepositoryInspectorView::summarize(const Inputs& inputs, const RepositoryHealthModel& health,
                                                              const Date& now)
{
    RepositoryInspectorSummary summary;
    const auto& location = inputs.repository.location;
    const Uuid& id = inputs.repository.id;
    summary.isBare = location.storage == RepositoryStorage::bare;
    // Without a primary worktree path the common git directory stands in, so the row has a path to
    // show in either case.
    summary.storePath = location.primaryWorktreePath.value_or(location.gitCommonDirectoryPath);
    summary.destinationPath = location.brakel ? location.projectRootPath
                                              : inputs.preferences.worktreeDirectory(inputs.repository.name);
    const auto rules = inputs.organization.rules(id);
    // A set, because two worktrees can list the same request: if both return one open request with
    // the same URL, it counts as 1, not 2.
    std::set<std::string> openURLs;
    for (const auto& worktree : inputs.worktrees) {
        ++summary.worktreeCount;
        // A worktree gets a single section, so it adds to the pinned or the agent count but not to
        // both; one in another section adds to the total alone.
        const auto section = inputs.organization.section(worktree, id, inputs.agentWorktreeSearchPaths);
        if (section == WorktreeSection::pinned) ++summary.pinnedCount;
        if (section == WorktreeSection::agents) {
            ++summary.agentCount;
            // Splits the agent count in two: the perAgent values plus customAgentPathCount add up
            // to agentCount. With 5 agent worktrees of which 3 have a path that names an agent,
            // the custom count is 2.
            if (const auto agent = WorktreeAgentFromPath(worktree.path)) {
                ++summary.perAgent[*agent];
            } else {
                ++summary.customAgentPathCount;
            }
        }
        const auto requests = health.requests(worktree.path);
        // The request list is empty until the worktree's requests are loaded, so the verdict can
        // differ at a later render. One `now` serves the whole loop, which measures the worktrees
        // against the same moment.
        const WorktreeHealth value{worktree, requests, rules, now, health.mergedAncestorHeads(worktree)};
        if (value.staleReason()) ++summary.staleCount;
        for (const auto& request : requests) {
            // Drafts count as open here, since only the state is looked at and not isDraft.
            if (request.state == HostedPullRequestState::open) openURLs.insert(request.url);
        }
        if (!summary.remote) {
            if (const auto remote = health.hostingRemote(worktree.path)) {
                // render() reads this string with fromStdString(), which expects UTF-8, so the dot
                // in the narrow literal has to be encoded that way.
                summary.remote = remote->host + " \u00B7 " + remote->repository;
            }
        }
    }
    summary.openRequestCount = static_cast<std::int64_t>(openURLs.size());
    // Presence alone makes an override, even when its values equal the defaults.
    summary.hasOverride = inputs.organization.options(id).staleRules.has_value();
    return summary;
}

// The health model is not owned and is dereferenced at each render, so it must not be null and
// must live as long as renders can happen. `now` must be callable too; the other two callbacks may
// be empty, as they are tested before use.
RepositoryInspectorView::RepositoryInspectorView(Inputs inputs, RepositoryHealthModel* healthModel,
                                                 OrganizationWriter writeOrganization,
                                                 std::function<void()> openWorktreeSettings, std::function<Date()> now,
                                                 QWidget* parent)
    : QScrollArea(parent), inputs_(std::move(inputs)), healthModel_(healthModel),
      writeOrganization_(std::move(writeOrganization)), openWorktreeSettings_(std::move(openWorktreeSettings)),
      now_(std::move(now))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* layoutCard = new InspectorCard(content);
    layoutCard->contentLayout()->addWidget(titleLabel(appText("repositoryLayoutTitle"), layoutCard));
    storage_ = new InspectorRow(appText("repositoryStorageLabel"), QString(), false, 1, layoutCard);
    layoutCard->contentLayout()->addWidget(storage_);
    storeValue_ = addPathRow(layoutCard->contentLayout(), QString(), layoutCard, &storeLabel_);
    destinationValue_ = addPathRow(layoutCard->contentLayout(), appText("worktreeDestinationLabel"), layoutCard);
    remoteValue_ = addPathRow(layoutCard->contentLayout(), appText("repositoryRemoteLabel"), layoutCard);
    layout->addWidget(layoutCard);

    auto* overview = new InspectorCard(content);
    overview->contentLayout()->addWidget(titleLabel(appText("repositoryOverviewTitle"), overview));
    // The order is tied to the counts array in render(), which fills these rows by index.
    for (const auto& label : {appText("worktreesTitle"), appText("worktreePinnedSection"),
                              appText("repositoryFromAgentsLabel"), appText("cleanupStaleFilter"),
                              appText("repositoryOpenRequestsLabel")}) {
        auto* row = new InspectorRow(label, QString(), false, 1, overview);
        overview->contentLayout()->addWidget(row);
        overviewRows_.push_back(row);
    }
    layout->addWidget(overview);

    auto* agents = new InspectorCard(content);
    agents->contentLayout()->addWidget(titleLabel(appText("repositoryAgentWorktreesTitle"), agents));
    agents->contentLayout()->addWidget(secondaryLabel(
        appText("repositoryAgentExplanation"),
        agents));
    // The agent rows get a container of their own, so render() can empty it without touching the
    // title and explanation above.
    agentRows_ = new QWidget(agents);
    agentLayout_ = new QVBoxLayout(agentRows_);
    agentLayout_->setContentsMargins(0, 0, 0, 0);
    agents->contentLayout()->addWidget(agentRows_);
    layout->addWidget(agents);

    auto* stale = new InspectorCard(content);
    stale->contentLayout()->addWidget(titleLabel(appText("repositoryStaleWorktreesTitle"), stale));
    rules_ = new StaleWorktreeRulesView(inputs_.organization.rules(inputs_.repository.id),
                                        [this](const StaleWorktreeRules& rules) {
                                            // The edit has to be in inputs_ before render() runs,
                                            // because render() sets the rules card from there and
                                            // would otherwise put the old values back.
                                            inputs_.organization.setRules(rules, inputs_.repository.id);
                                            if (writeOrganization_) writeOrganization_(inputs_.organization);
                                            render();
                                        },
                                        stale);
    stale->contentLayout()->addWidget(rules_);
    useDefaults_ = new QPushButton(appText("repositoryUseDefaultsAction"), stale);
    stale->contentLayout()->addWidget(useDefaults_, 0, Qt::AlignLeft);
    connect(useDefaults_, &QPushButton::clicked, this, [this] {
        // Removes the override instead of filling it with default values, so hasOverride turns
        // false and the render() below disables this button.
        inputs_.organization.editOptions(inputs_.repository.id,
                                         [](RepositoryWorktreeOptions& options) { options.staleRules.reset(); });
        if (writeOrganization_) writeOrganization_(inputs_.organization);
        render();
    });
    overrideDescription_ = secondaryLabel(QString(), stale);
    stale->contentLayout()->addWidget(overrideDescription_);
    auto* settings = new QPushButton(appText("worktreeDefaultsSettingsAction"), stale);
    settings->setFlat(true);
    settings->setCursor(Qt::PointingHandCursor);
    stale->contentLayout()->addWidget(settings, 0, Qt::AlignLeft);
    connect(settings, &QPushButton::clicked, this, [this] {
        if (openWorktreeSettings_) openWorktreeSettings_();
    });
    layout->addWidget(stale);
    layout->addStretch(1);
    // The content goes in once its layout is set, which QScrollArea needs to show it properly; the
    // scroll area owns it from here on.
    setWidget(content);

    // The signal does not say what changed, so news about any worktree, also one of another
    // repository, recomputes the whole summary.
    connect(healthModel_, &RepositoryHealthModel::changed, this, &RepositoryInspectorView::render);
    render();
}

// Replaces the organization along with the rest. The new inputs must therefore include rule edits
// already sent to the writer, or the card falls back to the older rules.
void RepositoryInspectorView::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

// Starts from a fresh summary and does not compare it with the last one. The agent rows are
// deleted and built again, so a pointer to one of them must not be kept across a call.
void RepositoryInspectorView::render()
{
    summary_ = summarize(inputs_, *healthModel_, now_());
    storage_->setValue(summary_.isBare ? appText("repositoryBareStorage")
                                       : appText("repositoryStandardStorage"));
    storeLabel_->setText(summary_.isBare ? appText("repositoryBareStoreLabel")
                                         : appText("repositoryPrimaryCheckoutLabel"));
    storeValue_->setPath(QString::fromStdString(summary_.storePath));
    destinationValue_->setPath(QString::fromStdString(summary_.destinationPath));
    remoteValue_->setPath(summary_.remote ? QString::fromStdString(*summary_.remote) : appText("noneValue"));
    // Paired by index with the labels made in the constructor: index 3 is the stale count and the
    // stale row. A further row needs an entry here as well, since the loop runs over the rows and
    // would read past the array.
    const std::int64_t counts[] = {summary_.worktreeCount, summary_.pinnedCount, summary_.agentCount,
                                   summary_.staleCount, summary_.openRequestCount};
    for (std::size_t index = 0; index < overviewRows_.size(); ++index) overviewRows_[index]->setValue(count(counts[index]));

    // takeAt() gives up the layout item but leaves the widget a child of agentRows_, so both are
    // deleted; otherwise old rows would stay visible under the new ones. It returns null once the
    // layout is empty.
    while (auto* item = agentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    static const std::pair<WorktreeAgent, const char*> agentNames[] = {
        {WorktreeAgent::claude, "Claude Code"}, {WorktreeAgent::codex, "Codex"}, {WorktreeAgent::copilot, "Copilot"}};
    for (const auto& [agent, name] : agentNames) {
        const auto found = summary_.perAgent.find(agent);
        // summarize() creates an entry only by incrementing it, so an agent without worktrees is
        // normally absent, and it gets no row.
        if (found == summary_.perAgent.end() || found->second == 0) continue;
        agentLayout_->addWidget(new InspectorRow(QString::fromLatin1(name), count(found->second), false, 1, agentRows_));
    }
    if (summary_.customAgentPathCount > 0) {
        agentLayout_->addWidget(new InspectorRow(appText("repositoryCustomAgentPathsLabel"),
                                                 count(summary_.customAgentPathCount), false, 1, agentRows_));
    }

    // This also runs in the middle of an edit from the rules card. setRules() does not call the
    // change handler, so the repaint cannot start another round.
    rules_->setRules(inputs_.organization.rules(inputs_.repository.id));
    useDefaults_->setEnabled(summary_.hasOverride);
    overrideDescription_->setText(summary_.hasOverride
                                      ? appText("repositoryOverridingDefaultsDescription")
                                      : appText("repositoryInheritingDefaultsDescription"));
}

} // namespace tandril
