/*
 * Adapts a shared PullRequestInspectorModel to the InspectorPullRequestSource interface. The
 * model's two signals are merged into one changed signal, after which a listener reads state() and
 * refreshError() again; both ask the model each time, as nothing is cached here. Loads go the
 * other way, passed on unchanged, and the caller gets the model's own Task. Beside the adapter, a
 * free function leaves an account setup request in a SharedValue.
 */
#include "app/accounts/PullRequestInspectorSource.h"

#include "app/accounts/HostingAccountsStore.h"

namespace tandril {

PullRequestInspectorSource::PullRequestInspectorSource(std::shared_ptr<PullRequestInspectorModel> model,
                                                       QObject* parent)
    : InspectorPullRequestSource(parent), model_(std::move(model))
{
    connect(model_.get(), &PullRequestInspectorModel::stateChanged, this, &InspectorPullRequestSource::changed);
    connect(model_.get(), &PullRequestInspectorModel::refreshErrorChanged, this, &InspectorPullRequestSource::changed);
}

// Flattens the model's variant into one struct tagged by kind. Only the fields of that kind are
// filled, so a reader has to look at kind before using remote, requests or message.
InspectorPullRequestSource::State PullRequestInspectorSource::converted(const PullRequestInspectorModel::State& state)
{
    using Model = PullRequestInspectorModel;
    State result;
    if (auto* connect = std::get_if<Model::Connect>(&state)) {
        result.kind = State::Kind::connect;
        result.remote = connect->remote;
    } else if (auto* loaded = std::get_if<Model::Loaded>(&state)) {
        result.kind = State::Kind::loaded;
        result.remote = loaded->remote;
        result.account = loaded->account;
        result.requests = loaded->requests;
    } else if (auto* failed = std::get_if<Model::Failed>(&state)) {
        result.kind = State::Kind::failed;
        result.message = failed->message;
    } else if (std::holds_alternative<Model::Unavailable>(state)) {
        result.kind = State::Kind::unavailable;
    } else {
        // An alternative not tested above lands here, so a new one would show as loading until it
        // gets its own branch.
        result.kind = State::Kind::loading;
    }
    return result;
}

InspectorPullRequestSource::State PullRequestInspectorSource::state() const
{
    return converted(model_->state());
}

std::optional<std::string> PullRequestInspectorSource::refreshError() const
{
    return model_->refreshError();
}

Task PullRequestInspectorSource::load(const std::string& worktreePath, const std::string& branch,
                                      const std::vector<HostingAccount>& accounts, std::uint64_t gitMetadataRevision,
                                      bool force)
{
    return model_->load(worktreePath, branch, accounts, gitMetadataRevision, force);
}

void requestHostingAccountSetup(SharedValue& pendingSetup, const HostingAccountSetupRequest& request)
{
    HostingAccountSetup setup{Uuid::random(), request.service, request.host, std::nullopt};
    // Replaces whatever setup is still waiting there; requests do not queue up.
    pendingSetup.withLock([&setup](SharedValue::Value& value) { value = std::optional<HostingAccountSetup>(setup); });
}

} // namespace tandril
