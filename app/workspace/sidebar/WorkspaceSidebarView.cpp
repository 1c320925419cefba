#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include "app/ui/ContrastPreference.h"
#include "app/workspace/sidebar/SidebarEmptyStateView.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>
#include <unordered_set>

namespace tandril {

WorkspaceSidebarView::WorkspaceSidebarView(WorkspaceSidebarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), now_([] { return Date(std::chrono::system_clock::now()); }),
      filterField_(new SidebarFilterField(this)), outline_(new SidebarOutlineView(this)),
      emptyState_(new SidebarEmptyStateView(this))
{
    // The sidebar's material: the window's own background, a shade apart from the content.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filterField_);
    auto* rows = new QWidget(this);
    auto* stack = new QGridLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(outline_, 0, 0);
    stack->addWidget(emptyState_, 0, 0); // over the outline, not over the filter field
    layout->addWidget(rows, 1);
    outline_->setAutoFillBackground(false);
    outline_->viewport()->setAutoFillBackground(false);

    connect(&model_, &WorkspaceSidebarModel::filterChanged, this, &WorkspaceSidebarView::render);
    connect(filterField_, &SidebarFilterField::textEdited, this,
            [this](const QString& text) { model_.setFilter(text.toStdString()); });
    connect(filterField_, &SidebarFilterField::focusChanged, this, &WorkspaceSidebarView::filterFocusChanged);
    render();
}

WorkspaceSidebarView::~WorkspaceSidebarView()
{
    // The children go after this object: the field losing its focus then must not reach it.
    disconnect(filterField_, nullptr, this, nullptr);
    disconnect(&model_, nullptr, this, nullptr);
}

void WorkspaceSidebarView::setInputs(SidebarInputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

void WorkspaceSidebarView::updateInputs(const std::function<void(SidebarInputs&)>& change)
{
    change(inputs_);
    render();
}

void WorkspaceSidebarView::setCallbacks(SidebarCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    // The window hands the written values back a turn later: a rendering of the sidebar's own
    // before then (a keystroke in the filter) shows what the user did, instead of undoing it.
    SidebarCallbacks outline = callbacks_;
    outline.onSelect = [this, forward = callbacks_.onSelect](const WorkspaceSelection& selection) {
        inputs_.selection = selection;
        if (forward) forward(selection);
    };
    outline.onCollapsedRepositoryIDsChange = [this, forward = callbacks_.onCollapsedRepositoryIDsChange](
                                                 const std::set<Uuid>& collapsed) {
        inputs_.collapsedRepositoryIDs = collapsed;
        if (forward) forward(collapsed);
    };
    outline.onScrollOffsetChange = [this, forward = callbacks_.onScrollOffsetChange](double offset) {
        inputs_.organization.sidebarScrollOffset = offset;
        if (forward) forward(offset);
    };
    outline_->setCallbacks(std::move(outline));
    emptyState_->setOnAddRepository(callbacks_.onAddRepository);
}

void WorkspaceSidebarView::setClock(std::function<Date()> now)
{
    now_ = std::move(now);
}

void WorkspaceSidebarView::setContrastPreference(ContrastPreference* preference)
{
    if (contrast_) disconnect(contrast_, nullptr, this, nullptr);
    contrast_ = preference;
    outline_->setIncreasedContrast(preference != nullptr && preference->isIncreased());
    if (preference != nullptr) {
        connect(preference, &ContrastPreference::changed, this,
                [this](bool increased) { outline_->setIncreasedContrast(increased); });
    }
}

void WorkspaceSidebarView::setFilterFocused(bool focused)
{
    filterField_->setFocused(focused);
}

bool WorkspaceSidebarView::isFilterFocused() const
{
    return filterField_->isFocused();
}

const std::vector<RepositoryWorktreeGroup>& WorkspaceSidebarView::displayedGroups() const
{
    return outline_->outlineModel().groups();
}

namespace {

// The next moment at which a stale mark or an age shown for one of the worktrees may change:
// both count whole days from the last commit.
Date nextDayBoundary(const std::vector<WorktreeSnapshot>& worktrees, const Date& now)
{
    Date next = Date::max();
    for (const auto& worktree : worktrees) {
        if (!worktree.branchMetadata || !worktree.branchMetadata->lastCommitDate) continue;
        const Date& commit = *worktree.branchMetadata->lastCommitDate;
        const double days = std::floor((now - commit).count() / 86400.0) + 1;
        next = std::min(next, commit + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(days * 86400.0)));
    }
    return next;
}

// Whether a path is listed by two repositories (shown once, under the first of them).
bool listsAPathTwice(const SidebarInputs& inputs)
{
    std::unordered_set<std::string_view> seen;
    for (const auto& repository : inputs.repositories) {
        const auto found = inputs.worktreesByRepositoryID.find(repository.id);
        if (found == inputs.worktreesByRepositoryID.end()) continue;
        for (const auto& worktree : found->second) {
            if (!seen.insert(worktree.path).second) return true;
        }
    }
    return false;
}

// Whether two organizations give the groups the same sections and stale marks: the scroll
// offset, which changes at every turn of the wheel, has no part in them.
bool organizeAlike(const WorktreeOrganization& a, WorktreeOrganization b)
{
    b.sidebarScrollOffset = a.sidebarScrollOffset;
    return a == b;
}

} // namespace

bool WorkspaceSidebarView::sharedInputsChanged(const std::string& filter) const
{
    return !organizedWith_ || organizedWith_->filter != filter ||
           organizedWith_->hiddenWorktreePaths != inputs_.hiddenWorktreePaths ||
           !organizeAlike(organizedWith_->organization, inputs_.organization) ||
           organizedWith_->agentWorktreeSearchPaths != inputs_.agentWorktreeSearchPaths ||
           organizedWith_->groupAgentWorktreesInSidebar != inputs_.groupAgentWorktreesInSidebar ||
           organizedWith_->healthVersion != inputs_.health.version;
}

void WorkspaceSidebarView::rememberSharedInputs(const std::string& filter)
{
    organizedWith_ = SharedInputs{filter, inputs_.hiddenWorktreePaths, inputs_.organization,
                                  inputs_.agentWorktreeSearchPaths, inputs_.groupAgentWorktreesInSidebar,
                                  inputs_.health.version};
}

void WorkspaceSidebarView::render()
{
    const std::string& filter = model_.filter();
    const Date now = now_();
    // Health facts that are not counted, or a path under two repositories (which ties the
    // groups together), leave nothing to keep: every group is organized again.
    const bool keepable = inputs_.health.version != 0 && !listsAPathTwice(inputs_);
    if (!keepable || sharedInputsChanged(filter)) {
        organizedFrom_.clear();
        rememberSharedInputs(filter);
    }
    std::vector<SidebarOutlineModel::GroupUpdate> updates;
    std::size_t groupCount = 0;
    if (!keepable) {
        for (auto& group : displayedSidebarGroups(inputs_, filter, now)) {
            const Uuid id = group.id();
            updates.push_back({id, std::move(group)});
        }
        groupCount = updates.size();
    } else {
        static const std::vector<WorktreeSnapshot> none;
        std::unordered_map<Uuid, OrganizedFrom> organized;
        for (const auto& repository : inputs_.repositories) {
            const auto listed = inputs_.worktreesByRepositoryID.find(repository.id);
            const auto& worktrees = listed == inputs_.worktreesByRepositoryID.end() ? none : listed->second;
            // The counters only grow: their sum changes with any of them.
            std::uint64_t healthVersions = 0;
            if (inputs_.health.versionOf) {
                for (const auto& worktree : worktrees) healthVersions += inputs_.health.versionOf(worktree.path);
            }
            auto kept = organizedFrom_.find(repository.id);
            if (kept != organizedFrom_.end() && now < kept->second.validUntil && kept->second.repository == repository &&
                kept->second.healthVersions == healthVersions && kept->second.worktrees == worktrees) {
                if (kept->second.shown) {
                    updates.push_back({repository.id, std::nullopt});
                    ++groupCount;
                }
                organized.insert(organizedFrom_.extract(kept));
                continue;
            }
            auto groups = WorkspaceSidebarModel::repositoryGroups({repository}, inputs_.worktreesByRepositoryID,
                                                                  inputs_.hiddenWorktreePaths, filter);
            OrganizedFrom from{repository, worktrees, nextDayBoundary(worktrees, now), healthVersions, !groups.empty()};
            if (from.shown) {
                updates.push_back({repository.id, organizedGroup(std::move(groups.front()), inputs_, now)});
                ++groupCount;
            }
            organized.insert_or_assign(repository.id, std::move(from));
        }
        organizedFrom_ = std::move(organized);
    }
    outline_->apply(std::move(updates), inputs_, filter, now);
    emptyState_->setState(sidebarOverlayState(inputs_.repositories.size(), groupCount, filter));
    filterField_->setText(QString::fromStdString(filter));
}

} // namespace tandril
