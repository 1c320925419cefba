#pragma once

// The repository page without widgets: its inputs (the repository, its worktrees, the shared
// organization and agent folders, the window's health model), the page's own state (the stale
// filter and the ticked worktrees), the table rows derived from them and the rules that keep
// the ticks consistent. Only worktrees whose health allows a cleanup can be ticked, and a tick
// goes as soon as the worktree stops being cleanable. Main thread only.

#include <QObject>
#include <QColor>
#include <QString>

#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "core/AgentWorktreeSearchPaths.h"
#include "core/Repository.h"
#include "core/WorktreeHealth.h"
#include "core/WorktreeOrganization.h"
#include "core/WorktreeSnapshot.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandril {

struct RepositoryWorktreeRowSpec {
    enum class CheckKind { pinned, primary, box };

    std::string path;
    QString folderName;
    QString branchLine;
    QString sectionTitle;
    std::optional<Date> lastCommitDate; // none shows "unknown"
    std::optional<std::int64_t> requestNumber;
    QString requestText; // "#12 Merged", or an em dash
    QString requestURL;
    std::optional<QString> staleTitle;
    QColor staleColor;
    QString blockerText; // linked worktrees only
    QString statusText;  // the row's tooltip
    CheckKind checkKind = CheckKind::box;
    bool checkEnabled = false;
    bool checked = false;

    bool operator==(const RepositoryWorktreeRowSpec&) const = default;
};

class RepositoryDetailModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<Date()>;

    RepositoryDetailModel(Repository repository, RepositoryHealthModel* healthModel, Clock now,
                          QObject* parent = nullptr);

    void setRepository(Repository repository);
    void setWorktrees(std::vector<WorktreeSnapshot> worktrees);
    void setOrganization(WorktreeOrganization organization);
    void setAgentWorktreeSearchPaths(std::vector<AgentWorktreeSearchPath> paths);

    const Repository& repository() const { return repository_; }
    RepositoryHealthModel* healthModel() const { return healthModel_; }
    // The present moment by the model's clock.
    Date now() const { return now_(); }

    bool staleOnly() const { return staleOnly_; }
    void setStaleOnly(bool staleOnly);
    const std::set<std::string>& checked() const { return checked_; }
    // Refused for a path that cannot be ticked (pinned, primary, blocked) or while cleaning.
    void setChecked(const std::string& path, bool on);
    void clearChecked();

    WorktreeHealth health(const WorktreeSnapshot& worktree) const;
    std::vector<WorktreeSnapshot> visibleWorktrees() const;
    std::set<std::string> selectablePaths() const;
    std::set<std::string> candidatePaths() const;
    std::vector<WorktreeSnapshot> selectedWorktrees() const;
    std::vector<RepositoryWorktreeRowSpec> rows() const;
    QString statusText(const WorktreeSnapshot& worktree) const;

    QString removeButtonTitle() const;
    bool removeButtonEnabled() const;
    std::optional<std::string> refreshError() const;

signals:
    void changed();

private:
    WorktreeSection sectionOf(const WorktreeSnapshot& worktree) const;
    bool canTick(const WorktreeSnapshot& worktree) const;
    // After any input changed: new candidates join while the stale filter is on, and ticks that
    // can no longer be made go.
    void reconcile();

    Repository repository_;
    RepositoryHealthModel* healthModel_;
    Clock now_;
    std::vector<WorktreeSnapshot> worktrees_;
    WorktreeOrganization organization_;
    std::vector<AgentWorktreeSearchPath> searchPaths_;
    bool staleOnly_ = false;
    std::set<std::string> checked_;
    std::set<std::string> lastCandidates_;
};

} // namespace tandril
