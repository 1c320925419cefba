/*
 * Holds what the workspace window is currently presenting and emits a change signal from each
 * setter. Setters that replace a whole value or table mostly return early when nothing differs,
 * while edits of a single entry, the pending deletion and the destination signal on every call. A
 * destination is recognised by its identity, so that a dismissal can be matched to the one it was
 * meant for.
 */
#include "app/workspace/WorkspacePresentationModel.h"

namespace tandril {

DestinationIdentity destinationIdentity(const Destination& destination)
{
    // The variant index is part of the identity, so two kinds of destination that share an id stay
    // distinct. Each alternative needs an `id` of the same type, or std::visit does not compile.
    return {destination.index(), std::visit([](const auto& payload) { return payload.id; }, destination)};
}

WorkspacePresentationModel::WorkspacePresentationModel(QObject* parent) : QObject(parent) {}

void WorkspacePresentationModel::setWorktreePendingDeletion(std::optional<WorktreeDeletionRequest> request)
{
    worktreePendingDeletion_ = std::move(request);
    emit worktreePendingDeletionChanged();
}

void WorkspacePresentationModel::setImportingRepositoryName(std::optional<std::string> name)
{
    if (importingRepositoryName_ == name) return;
    importingRepositoryName_ = std::move(name);
    emit importingRepositoryNameChanged();
}

void WorkspacePresentationModel::setPresentingOpenPanel(bool presenting)
{
    if (isPresentingOpenPanel_ == presenting) return;
    isPresentingOpenPanel_ = presenting;
    emit isPresentingOpenPanelChanged();
}

void WorkspacePresentationModel::setPreparingWorktreeRepositoryIDs(std::set<Uuid> ids)
{
    if (preparingWorktreeRepositoryIDs_ == ids) return;
    preparingWorktreeRepositoryIDs_ = std::move(ids);
    emit preparingWorktreeRepositoryIDsChanged();
}

bool WorkspacePresentationModel::insertPreparingWorktreeRepositoryID(const Uuid& id)
{
    // False means that the id was already present, so a caller can tell whether it was the one
    // that added it.
    bool inserted = preparingWorktreeRepositoryIDs_.insert(id).second;
    emit preparingWorktreeRepositoryIDsChanged();
    return inserted;
}

void WorkspacePresentationModel::removePreparingWorktreeRepositoryID(const Uuid& id)
{
    preparingWorktreeRepositoryIDs_.erase(id);
    emit preparingWorktreeRepositoryIDsChanged();
}

void WorkspacePresentationModel::setWorktreeSetupActivityByPath(std::map<std::string, WorktreeSetupRowState> activity)
{
    if (worktreeSetupActivityByPath_ == activity) return;
    worktreeSetupActivityByPath_ = std::move(activity);
    emit worktreeSetupActivityByPathChanged();
}

void WorkspacePresentationModel::setWorktreeSetupActivity(const std::string& path,
                                                         std::optional<WorktreeSetupRowState> state)
{
    // No state removes the path's entry; erasing an unknown path is harmless.
    if (state) {
        worktreeSetupActivityByPath_[path] = *state;
    } else {
        worktreeSetupActivityByPath_.erase(path);
    }
    emit worktreeSetupActivityByPathChanged();
}

void WorkspacePresentationModel::setDestination(std::optional<Destination> destination)
{
    destination_ = std::move(destination);
    emit destinationChanged();
}

void WorkspacePresentationModel::dismissDestination(const DestinationIdentity& identity)
{
    // A late dismissal is ignored: if A has been replaced by B, dismissing A leaves B in place.
    if (destination_ && destinationIdentity(*destination_) == identity) setDestination(std::nullopt);
}

} // namespace tandril
