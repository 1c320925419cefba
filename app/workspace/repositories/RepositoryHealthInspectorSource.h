#pragma once

// The health model as the worktree inspector reads it: the same pull-request model per worktree
// path (behind the inspector's interface), its loaded requests and the merged ancestry.

#include <QObject>
#include <QPointer>

#include "app/workspace/inspector/InspectorHealthSource.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <map>

namespace tandril {

// One worktree's pull-request model behind the inspector's interface; it shows the model's
// state and starts the model's own loads.
class PullRequestInspectorSource : public InspectorPullRequestSource {
    Q_OBJECT
public:
    explicit PullRequestInspectorSource(PullRequestInspectorModel* model, QObject* parent = nullptr);

    static State convert(const PullRequestInspectorModel::State& state);

    State state() const override;
    std::optional<std::string> refreshError() const override;
    Task load(const std::string& worktreePath, const std::string& branch, const std::vector<HostingAccount>& accounts,
              std::uint64_t gitMetadataRevision, bool force) override;

private:
    QPointer<PullRequestInspectorModel> model_;
};

class RepositoryHealthInspectorSource : public InspectorHealthSource {
    Q_OBJECT
public:
    explicit RepositoryHealthInspectorSource(RepositoryHealthModel* health, QObject* parent = nullptr);

    InspectorPullRequestSource* requestModel(const std::string& worktreePath) const override;
    std::vector<HostedPullRequest> requests(const std::string& worktreePath) const override;
    std::set<std::string> mergedAncestorHeads(const std::string& worktreePath, const std::string& branch,
                                              const std::optional<std::string>& head) const override;

private:
    RepositoryHealthModel* health_;
    // One source per request model, made on first use and gone with the model.
    mutable std::map<const PullRequestInspectorModel*, QPointer<PullRequestInspectorSource>> sources_;
};

} // namespace tandril
