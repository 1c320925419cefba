/*
 * Presents the hosting model through the card's source interface: it turns the model's state
 * variant into one flat struct and passes the refresh error and load calls through. Both of the
 * model's change signals are joined into a single changed signal, so a listener has to re-read
 * state and error after either. The model is held by a guarded pointer that each call checks, so a
 * destroyed model reads as unavailable, with no error, and a load then gives a finished task.
 */
#include "app/workspace/inspector/PullRequestModelSource.h"

namespace tandril {

PullRequestModelSource::PullRequestModelSource(PullRequestInspectorModel* model, QObject* parent)
    : InspectorPullRequestSource(parent), model_(model)
{
    if (!model_) return;
    connect(model_, &PullRequestInspectorModel::stateChanged, this, &InspectorPullRequestSource::changed);
    connect(model_, &PullRequestInspectorModel::refreshErrorChanged, this, &InspectorPullRequestSource::changed);
}

InspectorPullRequestSource::State PullRequestModelSource::converted(const PullRequestInspectorModel::State& state)
{
    using Kind = State::Kind;
    return std::visit(
        [](const auto& value) -> State {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, PullRequestInspectorModel::Connect>) {
                return {Kind::connect, value.remote};
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Loaded>) {
                return {Kind::loaded, value.remote, value.account, value.requests};
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Failed>) {
                // The fields are filled by position, so remote, account and requests need empty
                // placeholders for the message to land last.
                return {Kind::failed, {}, std::nullopt, {}, value.message};
            } else if constexpr (std::is_same_v<T, PullRequestInspectorModel::Loading>) {
                return {Kind::loading};
            } else {
                // Catches each alternative not named above, so one added to the variant would
                // still compile and show as unavailable.
                return {Kind::unavailable};
            }
        },
        state);
}

InspectorPullRequestSource::State PullRequestModelSource::state() const
{
    return model_ ? converted(model_->state()) : State{State::Kind::unavailable};
}

std::optional<std::string> PullRequestModelSource::refreshError() const
{
    return model_ ? model_->refreshError() : std::nullopt;
}

Task PullRequestModelSource::load(const std::string& worktreePath, const std::string& branch,
                                  const std::vector<HostingAccount>& accounts, std::uint64_t gitMetadataRevision,
                                  bool force)
{
    if (!model_) return Task::finished();
    return model_->load(worktreePath, branch, accounts, gitMetadataRevision, force);
}

} // namespace tandril
