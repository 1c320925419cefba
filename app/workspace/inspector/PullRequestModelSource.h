#pragma once

#include "app/accounts/PullRequestInspectorModel.h"
#include "app/workspace/inspector/InspectorPullRequestSource.h"

#include <QPointer>

namespace tandril {

// The hosting subsystem's pull-request model as the card's source. It does not own the model,
// which the repository health model keeps per worktree path.
class PullRequestModelSource : public InspectorPullRequestSource {
public:
    explicit PullRequestModelSource(PullRequestInspectorModel* model, QObject* parent = nullptr);

    State state() const override;
    std::optional<std::string> refreshError() const override;
    Task load(const std::string& worktreePath, const std::string& branch, const std::vector<HostingAccount>& accounts,
              std::uint64_t gitMetadataRevision, bool force) override;

    static State converted(const PullRequestInspectorModel::State& state);

private:
    QPointer<PullRequestInspectorModel> model_;
};

} // namespace tandril
