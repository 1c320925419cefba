#pragma once

// What the inspector reads of the window's repository health model: the pull-request model it
// keeps per worktree path, the requests that model has loaded, and the merged ancestry it
// recorded. `changed` fires when any of them changes.

#include "app/workspace/inspector/InspectorPullRequestSource.h"

#include <QObject>

#include <set>
#include <string>
#include <vector>

namespace tandril {

class InspectorHealthSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual InspectorPullRequestSource* requestModel(const std::string& worktreePath) const = 0;
    // The loaded requests of the path's model; empty unless it is loaded.
    virtual std::vector<HostedPullRequest> requests(const std::string& worktreePath) const = 0;
    virtual std::set<std::string> mergedAncestorHeads(const std::string& worktreePath, const std::string& branch,
                                                      const std::optional<std::string>& head) const = 0;

signals:
    void changed();
};

} // namespace tandril
