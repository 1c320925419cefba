#pragma once

// What the pull-requests card needs of the pull-request model of one worktree: its state, the
// error of a refresh that failed while requests are shown, and a load that keeps refreshing on
// the model's own schedule until its task is cancelled. The hosting subsystem's model provides it.

#include "app/concurrency/Task.h"
#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class InspectorPullRequestSource : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { connect, loaded, failed, loading, unavailable };
        Kind kind = Kind::loading;
        HostingRemote remote;                  // connect, loaded
        std::optional<HostingAccount> account; // loaded
        std::vector<HostedPullRequest> requests;
        std::string message; // failed

        bool operator==(const State&) const = default;
    };

    using QObject::QObject;

    virtual State state() const = 0;
    virtual std::optional<std::string> refreshError() const = 0;
    // Publishes states as it goes and refreshes on its own schedule; cancelling the returned
    // task ends the load.
    virtual Task load(const std::string& worktreePath, const std::string& branch,
                      const std::vector<HostingAccount>& accounts, std::uint64_t gitMetadataRevision, bool force) = 0;

signals:
    void changed();
};

} // namespace tandril
