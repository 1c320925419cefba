#include "app/workspace/repositories/RepositoryHealthInspectorSource.h"

namespace tandril {

PullRequestInspectorSource::PullRequestInspectorSource(PullRequestInspectorModel* model, QObject* parent)
    : InspectorPullRequestSource(parent), model_(model)
{
    connect(model, &PullRequestInspectorModel::stateChanged, this, &InspectorPullRequestSource::changed);
    connect(model, &PullRequestInspectorModel::refreshErrorChanged, this, &InspectorPullRequestSource::changed);
}

InspectorPullRequestSource::State PullRequestInspectorSource::convert(const PullRequestInspectorModel::State& state)
{
    using Kind = State::Kind;
    return std::visit(
        [](const auto& value) -> State {
            using T = std::decay_t<decltype(value)>;
            State shown;
            if constexpr (std::is_same_v<T, PullRequestInspectorModel::Connect>) {
                shown.kind = Kind::connect;
                shown.remote = value.remote;
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Loaded>) {
                shown.kind = Kind::loaded;
                shown.remote = value.remote;
                shown.account = value.account;
                shown.requests = value.requests;
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Failed>) {
                shown.kind = Kind::failed;
                shown.message = value.message;
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Loading>) {
                shown.kind = Kind::loading;
            } else {
                shown.kind = Kind::unavailable;
            }
            return shown;
        },
        state);
}

InspectorPullRequestSource::State PullRequestInspectorSource::state() const
{
    return model_ ? convert(model_->state()) : State{};
}

std::optional<std::string> PullRequestInspectorSource::refreshError() const
{
    return model_ ? model_->refreshError() : std::nullopt;
}

Task PullRequestInspectorSource::load(const std::string& worktreePath, const std::string& branch,
                                      const std::vector<HostingAccount>& accounts, std::uint64_t gitMetadataRevision,
                                      bool force)
{
    if (!model_) return Task::finished();
    return model_->load(worktreePath, branch, accounts, gitMetadataRevision, force);
}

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
        source = new PullRequestInspectorSource(model, model);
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
