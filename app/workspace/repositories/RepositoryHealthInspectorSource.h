#pragma once

// The health model as the worktree inspector reads it: the same pull-request model per worktree
// path (behind the inspector's interface), its loaded requests and the merged ancestry.

#include <QObject>
#include <QPointer>

#include "app/workspace/inspector/InspectorHealthSource.h"
#include "app/workspace/inspector/PullRequestModelSource.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <map>

namespace tandril {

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
    mutable std::map<const PullRequestInspectorModel*, QPointer<PullRequestModelSource>> sources_;
};

} // namespace tandril
