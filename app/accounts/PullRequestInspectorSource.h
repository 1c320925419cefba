#pragma once

// The pull-request model as the worktree inspector's card sees it, and the card's requests to
// set up an account, handed to the Accounts pane through the pending setup.

#include "app/accounts/PullRequestInspectorModel.h"
#include "app/workspace/inspector/InspectorPullRequestSource.h"
#include "app/workspace/persistence/SharedValue.h"

#include <memory>

namespace tandril {

class PullRequestInspectorSource final : public InspectorPullRequestSource {
    Q_OBJECT
public:
    explicit PullRequestInspectorSource(std::shared_ptr<PullRequestInspectorModel> model, QObject* parent = nullptr);

    State state() const override;
    std::optional<std::string> refreshError() const override;
    Task load(const std::string& worktreePath, const std::string& branch, const std::vector<HostingAccount>& accounts,
              std::uint64_t gitMetadataRevision, bool force) override;

    static State converted(const PullRequestInspectorModel::State& state);

private:
    std::shared_ptr<PullRequestInspectorModel> model_;
};

// Leaves a new setup (fresh id, no account) for the Accounts pane, which opens the sheet for it.
void requestHostingAccountSetup(SharedValue& pendingSetup, const HostingAccountSetupRequest& request);

} // namespace tandril
