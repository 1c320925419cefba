#pragma once

// What one workspace window presents above its panes (its single sheet or alert), the worktree
// deletion waiting for confirmation, and the short-lived activities the panes reflect. The model
// decides nothing; the repository coordinator and the window's wiring write it.

// Qt first: moc misreads the standard library when it meets it before Qt's own headers.
#include <QObject>

#include "app/launching/LaunchResultState.h"
#include "app/workspace/worktrees/NewWorktreeDestination.h"
#include "app/workspace/worktrees/WorktreeDeletionRequest.h"
#include "app/workspace/worktrees/WorktreeSetupRowState.h"
#include "core/Repository.h"
#include "core/Uuid.h"
#include "core/WorktreeSnapshot.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace tandril {

// The confirmation alert for removing a repository from the workspace; its destructive button
// removes `repository`, the cancel button only dismisses.
struct RepositoryRemovalAlert {
    Uuid id = Uuid::random();
    Repository repository;
    std::string title;
    std::string message;
    std::string removeLabel;
    std::string cancelLabel;
};


// The window's one modal destination; the case order is the order of presentation kinds.
using Destination = std::variant<LaunchResultState, NewWorktreeDestination, RepositoryRemovalAlert>;

// The identity of a presented destination: its case and its payload's id. A dialog closing only
// clears the destination while it still holds that same identity.
struct DestinationIdentity {
    std::size_t kind = 0;
    Uuid id;
    bool operator==(const DestinationIdentity&) const = default;
};
DestinationIdentity destinationIdentity(const Destination& destination);

class WorkspacePresentationModel : public QObject {
    Q_OBJECT
public:
    explicit WorkspacePresentationModel(QObject* parent = nullptr);

    const std::optional<WorktreeDeletionRequest>& worktreePendingDeletion() const { return worktreePendingDeletion_; }
    // Announces on every assignment: the request has no equality.
    void setWorktreePendingDeletion(std::optional<WorktreeDeletionRequest> request);

    const std::optional<std::string>& importingRepositoryName() const { return importingRepositoryName_; }
    void setImportingRepositoryName(std::optional<std::string> name);

    bool isPresentingOpenPanel() const { return isPresentingOpenPanel_; }
    void setPresentingOpenPanel(bool presenting);

    const std::set<Uuid>& preparingWorktreeRepositoryIDs() const { return preparingWorktreeRepositoryIDs_; }
    void setPreparingWorktreeRepositoryIDs(std::set<Uuid> ids);
    // In-place changes announce every time; insert answers whether the id was new.
    bool insertPreparingWorktreeRepositoryID(const Uuid& id);
    void removePreparingWorktreeRepositoryID(const Uuid& id);

    const std::map<std::string, WorktreeSetupRowState>& worktreeSetupActivityByPath() const
    {
        return worktreeSetupActivityByPath_;
    }
    void setWorktreeSetupActivityByPath(std::map<std::string, WorktreeSetupRowState> activity);
    // In-place change of one path's entry (none removes it); announces every time.
    void setWorktreeSetupActivity(const std::string& path, std::optional<WorktreeSetupRowState> state);

    const std::optional<Destination>& destination() const { return destination_; }
    // Announces on every assignment, also of the value already held.
    void setDestination(std::optional<Destination> destination);
    // Clears the destination only while it still is the one identified (a replaced dialog
    // closing must not dismiss its successor).
    void dismissDestination(const DestinationIdentity& identity);

    template <class Case>
    const Case* destinationCase() const
    {
        return destination_ ? std::get_if<Case>(&*destination_) : nullptr;
    }

signals:
    void worktreePendingDeletionChanged();
    void importingRepositoryNameChanged();
    void isPresentingOpenPanelChanged();
    void preparingWorktreeRepositoryIDsChanged();
    void worktreeSetupActivityByPathChanged();
    void destinationChanged();

private:
    std::optional<WorktreeDeletionRequest> worktreePendingDeletion_;
    std::optional<std::string> importingRepositoryName_;
    bool isPresentingOpenPanel_ = false;
    std::set<Uuid> preparingWorktreeRepositoryIDs_;
    std::map<std::string, WorktreeSetupRowState> worktreeSetupActivityByPath_;
    std::optional<Destination> destination_;
};

} // namespace tandril
