/*
 * Derives the table rows, the tickable worktrees and the button state from the inputs it stores.
 * An input setter drops an equal value, stores a new one, runs reconcile() and then emits
 * changed(), in that order, because listeners read the ticks when the signal arrives; the health
 * model's signal takes the same last two steps. Health is never cached: it is judged afresh, with
 * the current time, whenever it is asked for. visibleWorktrees() is the base on which rows,
 * candidates and ticks build, so the stale filter narrows them all.
 */
#include "app/workspace/repositories/RepositoryDetailModel.h"

#include "app/ui/AppText.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace tandril {

// There are no worktrees yet, so there is nothing to reconcile until setWorktrees(). The health
// model is borrowed and must outlive this object.
RepositoryDetailModel::RepositoryDetailModel(Repository repository, RepositoryHealthModel* healthModel, Clock now,
                                             QObject* parent)
    : QObject(parent), repository_(std::move(repository)), healthModel_(healthModel), now_(std::move(now))
{
    connect(healthModel_, &RepositoryHealthModel::changed, this, [this] {
        reconcile();
        emit changed();
    });
}

void RepositoryDetailModel::setRepository(Repository repository)
{
    if (repository == repository_) return;
    repository_ = std::move(repository);
    reconcile();
    emit changed();
}

void RepositoryDetailModel::setWorktrees(std::vector<WorktreeSnapshot> worktrees)
{
    if (worktrees == worktrees_) return;
    worktrees_ = std::move(worktrees);
    reconcile();
    emit changed();
}

void RepositoryDetailModel::setOrganization(WorktreeOrganization organization)
{
    if (organization == organization_) return;
    organization_ = std::move(organization);
    reconcile();
    emit changed();
}

void RepositoryDetailModel::setAgentWorktreeSearchPaths(std::vector<AgentWorktreeSearchPath> paths)
{
    if (paths == searchPaths_) return;
    searchPaths_ = std::move(paths);
    reconcile();
    emit changed();
}

WorktreeSection RepositoryDetailModel::sectionOf(const WorktreeSnapshot& worktree) const
{
    return organization_.section(worktree, repository_.id, searchPaths_);
}

// The clock is read on each call, so the answer can change with time alone, without a setter or a
// signal.
WorktreeHealth RepositoryDetailModel::health(const WorktreeSnapshot& worktree) const
{
    return WorktreeHealth{worktree, healthModel_->requests(worktree.path), organization_.rules(repository_.id), now_(),
                          healthModel_->mergedAncestorHeads(worktree)};
}

// Splits the worktrees into three groups and joins them, each in input order: A (other), B
// (pinned), C (primary) come out as C, B, A. The stale filter drops a worktree without a stale
// reason whatever its section. One that is primary but sits in neither the primary nor the pinned
// section is left out.
std::vector<WorktreeSnapshot> RepositoryDetailModel::visibleWorktrees() const
{
    std::vector<WorktreeSnapshot> primary, pinned, others;
    for (const auto& worktree : worktrees_) {
        if (staleOnly_ && !health(worktree).staleReason()) continue;
        const auto section = sectionOf(worktree);
        if (section == WorktreeSection::primary) {
            primary.push_back(worktree);
        } else if (section == WorktreeSection::pinned) {
            pinned.push_back(worktree);
        } else if (!worktree.isPrimary()) {
            others.push_back(worktree);
        }
    }
    primary.insert(primary.end(), pinned.begin(), pinned.end());
    primary.insert(primary.end(), others.begin(), others.end());
    return primary;
}

// The one rule for ticks: setChecked(), selectedWorktrees() and reconcile() all ask it, so they
// cannot disagree.
bool RepositoryDetailModel::canTick(const WorktreeSnapshot& worktree) const
{
    return !worktree.isPrimary() && sectionOf(worktree) != WorktreeSection::pinned && health(worktree).canClean();
}

// Health is not asked here, so a blocked worktree's path is included although canTick() refuses
// it.
std::set<std::string> RepositoryDetailModel::selectablePaths() const
{
    std::set<std::string> paths;
    for (const auto& worktree : visibleWorktrees()) {
        if (!worktree.isPrimary() && sectionOf(worktree) != WorktreeSection::pinned) paths.insert(worktree.path);
    }
    return paths;
}

std::set<std::string> RepositoryDetailModel::candidatePaths() const
{
    std::set<std::string> paths;
    for (const auto& worktree : visibleWorktrees()) {
        if (sectionOf(worktree) != WorktreeSection::pinned && health(worktree).isCleanupCandidate()) {
            paths.insert(worktree.path);
        }
    }
    return paths;
}

std::vector<WorktreeSnapshot> RepositoryDetailModel::selectedWorktrees() const
{
    std::vector<WorktreeSnapshot> selected;
    if (checked_.empty()) return selected;
    // canTick() is asked again although reconcile() prunes the ticks, since time may have changed
    // a worktree's health in between. The result keeps the table's order, not the set's order by
    // path.
    for (const auto& worktree : visibleWorktrees()) {
        if (checked_.contains(worktree.path) && canTick(worktree)) selected.push_back(worktree);
    }
    return selected;
}

// Only paths that were not candidates last time are ticked, so a box the user cleared stays clear.
// With A and B as the last candidates, B unticked and C new, C gets its tick and B does not. A
// path that stops being a candidate and later returns counts as new.
void RepositoryDetailModel::reconcile()
{
    const auto candidates = candidatePaths();
    if (staleOnly_) {
        for (const auto& path : candidates) {
            if (!lastCandidates_.contains(path)) checked_.insert(path);
        }
    }
    lastCandidates_ = candidates;
    std::set<std::string> tickable;
    for (const auto& worktree : visibleWorktrees()) {
        if (canTick(worktree)) tickable.insert(worktree.path);
    }
    // Pruning comes after the additions, so a new candidate that cannot be ticked goes again too.
    // A worktree that is no longer visible loses its tick here as well.
    std::erase_if(checked_, [&tickable](const std::string& path) { return !tickable.contains(path); });
}

void RepositoryDetailModel::setStaleOnly(bool staleOnly)
{
    if (staleOnly == staleOnly_) return;
    staleOnly_ = staleOnly;
    // Each switch of the filter starts the ticks over: all candidates when it goes on, none when
    // it goes off. staleOnly_ must be set first, as candidatePaths() reads it. With
    // lastCandidates_ filled here, reconcile() adds nothing and only prunes.
    checked_.clear();
    lastCandidates_ = candidatePaths();
    if (staleOnly_) checked_ = lastCandidates_;
    reconcile();
    emit changed();
}

void RepositoryDetailModel::setChecked(const std::string& path, bool on)
{
    if (healthModel_->isCleaning()) return;
    // Clearing a tick needs no look at the worktree; setting one needs a visible worktree that
    // canTick() accepts. A refused or unneeded change emits nothing, so a caller that shows the
    // box must redraw it itself.
    if (!on) {
        if (checked_.erase(path) > 0) emit changed();
        return;
    }
    for (const auto& worktree : visibleWorktrees()) {
        if (worktree.path == path && canTick(worktree)) {
            if (checked_.insert(path).second) emit changed();
            return;
        }
    }
}

void RepositoryDetailModel::clearChecked()
{
    if (checked_.empty()) return;
    checked_.clear();
    emit changed();
}

// The first case that applies wins: a running cleanup, then a pin, then the blocker, else the
// invitation to select. An unverified head also gets the ancestry error, if there is one, on a
// second line.
QString RepositoryDetailModel::statusText(const WorktreeSnapshot& worktree) const
{
    if (healthModel_->isCleaning()) return appText("cleanupRemovingStatus");
    if (sectionOf(worktree) == WorktreeSection::pinned) return appText("worktreePinnedSection");
    const auto blocker = health(worktree).cleanupBlocker();
    if (!blocker) return appText("cleanupSelectWorktree", {worktree.name()});
    QString text = title(*blocker);
    if (*blocker == WorktreeCleanupBlocker::unverifiedHead) {
        if (const auto error = healthModel_->ancestryError(worktree.path, worktree.branch, worktree.head)) {
            text += QLatin1Char('\n') + QString::fromStdString(*error);
        }
    }
    return text;
}

std::vector<RepositoryWorktreeRowSpec> RepositoryDetailModel::rows() const
{
    std::vector<RepositoryWorktreeRowSpec> rows;
    const bool cleaning = healthModel_->isCleaning();
    for (const auto& worktree : visibleWorktrees()) {
        const auto healthValue = health(worktree);
        const auto section = sectionOf(worktree);
        RepositoryWorktreeRowSpec row;
        row.path = worktree.path;
        row.folderName = QString::fromStdString(worktree.name());
        // A detached worktree shows the first seven characters of its head: "3f2a9c1e04" becomes
        // "3f2a9c1". Without a head the branch text stands as it is.
        if (worktree.branch == "detached" && worktree.head) {
            row.branchLine = appText("branchDetachedTitle", {worktree.head->substr(0, 7)});
        } else {
            row.branchLine = QString::fromStdString(worktree.branch);
        }
        row.sectionTitle = title(section);
        if (worktree.branchMetadata) row.lastCommitDate = worktree.branchMetadata->lastCommitDate;
        const auto relevant = healthValue.relevantRequests();
        // Only the first relevant request is shown; its number, text and link belong together.
        if (!relevant.empty()) {
            const auto& request = relevant.front();
            row.requestNumber = request.number;
            row.requestText = QStringLiteral("#%1 %2").arg(request.number).arg(badgeTitle(request));
            row.requestURL = QString::fromStdString(request.url);
        } else {
            row.requestText = QString(QChar(0x2014));
        }
        if (const auto reason = healthValue.staleReason()) {
            row.staleTitle = title(*reason);
            row.staleColor = color(*reason, QGuiApplication::palette());
        }
        const auto blocker = healthValue.cleanupBlocker();
        // The primary worktree's blocker stays out of the status column, but statusText() still
        // puts it in the tooltip.
        if (!worktree.isPrimary() && blocker) row.blockerText = title(*blocker);
        row.statusText = statusText(worktree);
        if (section == WorktreeSection::pinned) {
            row.checkKind = RepositoryWorktreeRowSpec::CheckKind::pinned;
        } else if (worktree.isPrimary()) {
            row.checkKind = RepositoryWorktreeRowSpec::CheckKind::primary;
        } else {
            // A run disables the box without clearing its tick, so the selection stays in view.
            row.checkKind = RepositoryWorktreeRowSpec::CheckKind::box;
            row.checkEnabled = !cleaning && !blocker;
            row.checked = checked_.contains(worktree.path);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString RepositoryDetailModel::removeButtonTitle() const
{
    // Named in full: "Remove 0…" reads as a text cut short.
    const auto count = static_cast<std::int64_t>(selectedWorktrees().size());
    return appText("cleanupRemoveCount", {count});
}

bool RepositoryDetailModel::removeButtonEnabled() const
{
    return !healthModel_->isCleaning() && !selectedWorktrees().empty();
}

// The health model keeps errors by repository id; this picks the page's own, or none if the last
// entry is absent.
std::optional<std::string> RepositoryDetailModel::refreshError() const
{
    const auto& errors = healthModel_->refreshErrors();
    const auto found = errors.find(repository_.id);
    return found == errors.end() ? std::nullopt : std::optional(found->second);
}

} // namespace tandril
