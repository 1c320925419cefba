#pragma once

// Looks up the hosting remotes of the worktrees a health refresh is about to go through, a few
// at a time on the worker pool, so that the refresh (which goes one worktree after the other and
// asks git for each one's remote) finds the answers ready instead of waiting for git every time.
// The refresh itself is unchanged: it still asks for each worktree in turn, and gets a prepared
// answer when there is one. An answer is used once, and only until the refresh run it was
// prepared for has ended; one prepared for an older state of its worktree is dropped.

#include "core/HostingRemote.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class HostingRemoteLookahead {
public:
    // Blocking; runs off the main thread; may throw.
    using Lookup = std::function<std::optional<HostingRemote>(const std::string& worktreePath, std::stop_token)>;
    // A worktree to prepare, with what its answer depends on besides the path (its branch and
    // its repository's git-metadata revision): a worktree prepared for the same state once is
    // not prepared again.
    struct Worktree {
        std::string path;
        std::string state;
    };

    explicit HostingRemoteLookahead(Lookup lookup, std::size_t width = 4);
    ~HostingRemoteLookahead();
    HostingRemoteLookahead(const HostingRemoteLookahead&) = delete;
    HostingRemoteLookahead& operator=(const HostingRemoteLookahead&) = delete;

    // The lookup to hand to the refresh: a prepared answer when there is one (waiting for one
    // being prepared), else `lookup` itself. Safe from any thread; outlives this object.
    Lookup lookup() const;
    // Starts preparing the answers of the worktrees not prepared for their present state.
    void prepare(const std::vector<Worktree>& worktrees);
    // The refresh run ended: answers nobody took are dropped.
    void finishRun();
    // Drops everything queued and prepared (the window is no longer seen).
    void stop();

    // How many times `lookup` ran (tests).
    std::size_t lookupCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tandril
