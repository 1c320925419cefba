#pragma once

// The pull (GitHub) or merge (GitLab) requests of one worktree's branch, for the worktree
// inspector's card and the repository health model. It resolves the worktree's hosting remote,
// picks the first connected account on the remote's host, loads the branch's requests, keeps
// answers for a minute, refreshes every minute while its caller keeps `load` running, backs
// off after failures (60 s doubling to 15 min, or the service's retry time), stops retrying
// after sign-in, access and not-found failures, and drops every result of a superseded pass.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "core/Json.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tandril {

class PullRequestInspectorModel : public QObject {
    Q_OBJECT
public:
    struct Connect {
        HostingRemote remote;
        bool operator==(const Connect&) const = default;
    };
    struct Loaded {
        HostingRemote remote;
        HostingAccount account;
        std::vector<HostedPullRequest> requests;
        bool operator==(const Loaded&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    using State = std::variant<Connect, Loaded, Failed, Loading, Unavailable>;

    // Blocking operations, run on the worker pool; both may throw (a stop may throw a
    // cancellation, which is never reported).
    using RemoteOperation = std::function<std::optional<HostingRemote>(const std::string& path, std::stop_token)>;
    using RequestsOperation =
        std::function<std::vector<HostedPullRequest>(const HostingRemote&, const HostingAccount&, std::stop_token)>;
    using Clock = std::function<Date()>;

    static constexpr double cacheLifetime = 60;
    static constexpr double refreshInterval = 60;
    static constexpr double maximumBackOff = 900;
    static constexpr int maximumFailureCount = 5;
    static constexpr std::size_t cacheCapacity = 51;

    PullRequestInspectorModel(RemoteOperation remote, RequestsOperation requests, Clock now,
                              std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~PullRequestInspectorModel() override;

    const State& state() const { return state_; }
    const std::optional<std::string>& refreshError() const { return refreshError_; }

    // One pass (or joins the running one for the same thing), then refreshes on schedule. The
    // returned task ends when it is cancelled, when nothing more is scheduled, or when
    // automatic retries stopped; cancelling it cancels the pass it started. Callers restart it
    // whenever any argument changes.
    Task load(const std::string& path, const std::string& branch, const std::vector<HostingAccount>& accounts,
              std::uint64_t metadataRevision, bool force);
    // One pass only, joined or started exactly as `load` does; the task ends with the pass.
    Task refresh(const std::string& path, const std::string& branch, const std::vector<HostingAccount>& accounts,
                 std::uint64_t metadataRevision, bool force);

    // For tests and the health model: when the next automatic pass is due, if any.
    const std::optional<Date>& nextRefreshAt() const { return nextRefreshAt_; }
    int failureCount() const { return failureCount_; }
    bool automaticRetryStopped() const { return automaticRetryStopped_; }

signals:
    void stateChanged();
    void refreshErrorChanged();

private:
    struct LoadContext {
        std::string path;
        std::string branch;
        std::vector<HostingAccount> accounts;
        bool operator==(const LoadContext&) const = default;
    };
    struct CacheKey {
        HostingRemote remote;
        HostingAccount account;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };
    struct CacheEntry {
        Date date;
        std::vector<HostedPullRequest> requests;
    };
    struct RemoteCache {
        LoadContext context;
        std::uint64_t revision = 0;
        std::optional<HostingRemote> remote;
    };
    // One load pass: what it answers, its generation and the task that runs it.
    struct Pass {
        LoadContext context;
        std::uint64_t revision = 0;
        bool force = false;
        std::int64_t generation = 0;
        Task task;
    };

    void joinOrStart(const LoadContext& context, std::uint64_t revision, bool force, bool joinAnyForce,
                     const Task& caller, std::function<void()> then);
    void refreshLoop(LoadContext context, std::uint64_t revision, Task caller);
    void performLoad(const Pass& pass);
    void continueWithRemote(const Pass& pass, const std::optional<HostingRemote>& remote);
    void applyFailure(const Pass& pass, const std::exception_ptr& error);
    // A task for one background step of a pass, cancelled with it.
    Task backgroundStep(const Pass& pass);
    bool isCurrent(const Pass& pass) const;
    void setState(State state);
    void setRefreshError(std::optional<std::string> text);

    RemoteOperation remote_;
    RequestsOperation requests_;
    Clock now_;
    std::shared_ptr<Scheduler> scheduler_;

    State state_ = Loading{};
    std::optional<std::string> refreshError_;
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> cache_;
    std::int64_t generation_ = 0;
    std::optional<LoadContext> loadContext_;
    std::optional<std::uint64_t> metadataRevision_;
    std::optional<RemoteCache> remoteCache_;
    std::optional<Pass> inFlight_;
    std::optional<Date> nextRefreshAt_;
    int failureCount_ = 0;
    bool automaticRetryStopped_ = false;
    // Every caller task still running, ended when the model goes away.
    std::vector<Task> callers_;
};

} // namespace tandril
