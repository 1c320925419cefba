#include "app/workspace/repositories/RepositoryHealthInspectorSource.h"

namespace tandril {

RepositoryHealthInspectorSource::RepositoryHealthInspectorSource(RepositoryHealthModel* health, QObject* parent)
    : InspectorHealthSource(parent), health_(health)
{
    connect(health_, &RepositoryHealthModel::changed, this, &InspectorHealthSource::changed);
}

InspectorPullRequestSource* RepositoryHealthInspectorSource::requestModel(const std::string& worktreePath) const
{
    auto* model = health_->requestModel(worktreePath);
    std::erase_if(sources_, [](const auto& entry) { return entry.second.isNull(); });
    if (!model) return nullptr;
    auto& source = sources_[model];
    if (!source) {
        // A child of the request model: it goes when the model is dropped.
        source = new PullRequestModelSource(model, model);
    }
    return source.data();
}

std::vector<HostedPullRequest> RepositoryHealthInspectorSource::requests(const std::string& worktreePath) const
{
    return health_->requests(worktreePath);
}

std::set<std::string> RepositoryHealthInspectorSource::mergedAncestorHeads(const std::string& worktreePath,
                                                                           const std::string& branch,
                                                                           const std::optional<std::string>& head) const
{
    WorktreeSnapshot worktree;
    worktree.path = worktreePath;
    worktree.branch = branch;
    worktree.head = head;
    return health_->mergedAncestorHeads(worktree);
}

} // namespace tandril
