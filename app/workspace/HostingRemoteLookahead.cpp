/*
 * Looks up the hosting remotes of worktrees ahead of need on a limited number of pool workers.
 * prepare queues paths and starts workers, the workers store answers or errors, and the function
 * returned by lookup takes a stored answer or asks directly. All of them share one State under its
 * mutex; it is reference-counted, so workers and returned functions may outlive the object. The
 * state recorded per path decides whether a finished answer is still wanted.
 */
#include "app/workspace/HostingRemoteLookahead.h"

#include "app/concurrency/Background.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>

namespace tandril {

struct HostingRemoteLookahead::State {
    struct Answer {
        std::optional<HostingRemote> remote;
        // A failed lookup is kept as well and rethrown to whoever asks for the path.
        std::exception_ptr error;
    };

    Lookup lookup;
    std::size_t width = 4;
    std::mutex mutex;
    // The _any variant is needed for a wait that a stop token can interrupt.
    std::condition_variable_any finished;
    std::deque<std::string> queue;
    // Paths being looked up, with the state each was prepared for.
    std::map<std::string, std::string> running;
    std::map<std::string, Answer> answers;
    // The state each path was last prepared for.
    std::map<std::string, std::string> preparedFor;
    std::size_t workers = 0;
    std::size_t lookups = 0;
    std::stop_source stop;

    std::optional<HostingRemote> run(const std::string& path, std::stop_token token)
    {
        {
            std::lock_guard lock(mutex);
            ++lookups;
        }
        // Called without the lock, so a slow lookup does not hold up other paths.
        return lookup(path, std::move(token));
    }

    // Takes queued paths until none is left. Runs on the worker pool.
    static void work(const std::shared_ptr<State>& state)
    {
        std::unique_lock lock(state->mutex);
        while (!state->queue.empty() && !state->stop.stop_requested()) {
            const std::string path = state->queue.front();
            state->queue.pop_front();
            const std::string preparedState = state->preparedFor[path];
            state->running[path] = preparedState;
            // Taken under the lock because stop replaces the source. The worker keeps the token it
            // began with, so it still sees that stop after a fresh source is in place.
            const std::stop_token token = state->stop.get_token();
            lock.unlock();
            Answer answer;
            try {
                answer.remote = state->run(path, token);
            } catch (...) {
                answer.error = std::current_exception();
            }
            lock.lock();
            state->running.erase(path);
            // Kept only while nothing newer was asked for the path.
            const auto prepared = state->preparedFor.find(path);
            // If the path was prepared for state A and prepare asks for B meanwhile, the answer
            // for A is dropped here and the queued path is looked up again.
            if (!token.stop_requested() && prepared != state->preparedFor.end() && prepared->second == preparedState) {
                state->answers[path] = std::move(answer);
            }
            state->finished.notify_all();
        }
        // The lock is still held from the last look at the queue, so a path queued afterwards
        // finds this worker already discounted and can start another.
        --state->workers;
    }
};

HostingRemoteLookahead::HostingRemoteLookahead(Lookup lookup, std::size_t width) : state_(std::make_shared<State>())
{
    state_->lookup = std::move(lookup);
    // A width of 0 would let prepare queue paths without ever starting a worker.
    state_->width = std::max<std::size_t>(1, width);
}

HostingRemoteLookahead::~HostingRemoteLookahead()
{
    stop();
}

HostingRemoteLookahead::Lookup HostingRemoteLookahead::lookup() const
{
    return [state = state_](const std::string& path, std::stop_token token) -> std::optional<HostingRemote> {
        {
            std::unique_lock lock(state->mutex);
            // One being prepared is waited for rather than asked twice.
            state->finished.wait(lock, token, [&] { return !state->running.contains(path); });
            if (auto answer = state->answers.find(path); answer != state->answers.end()) {
                // An answer serves one caller; the next request for the path looks it up anew.
                State::Answer taken = std::move(answer->second);
                state->answers.erase(answer);
                if (taken.error) std::rethrow_exception(taken.error);
                return taken.remote;
            }
            // Not started yet: asked here instead.
            std::erase(state->queue, path);
        }
        // Reached without an answer, also when the token ended the wait early; the lookup then
        // receives the stopped token.
        return state->run(path, std::move(token));
    };
}

void HostingRemoteLookahead::prepare(const std::vector<Worktree>& worktrees)
{
    std::lock_guard lock(state_->mutex);
    for (const auto& worktree : worktrees) {
        auto prepared = state_->preparedFor.find(worktree.path);
        // The same state is not prepared twice, even if its answer has already been taken or
        // cleared.
        if (prepared != state_->preparedFor.end() && prepared->second == worktree.state) continue;
        state_->preparedFor[worktree.path] = worktree.state;
        state_->answers.erase(worktree.path);
        // A path still waiting needs no second entry, since the worker reads its latest state when
        // it takes it.
        if (std::find(state_->queue.begin(), state_->queue.end(), worktree.path) == state_->queue.end()) {
            state_->queue.push_back(worktree.path);
        }
    }
    // Starts no more workers than there are queued paths: with width 4, none running and two paths
    // queued, two start.
    while (state_->workers < state_->width && state_->workers < state_->queue.size()) {
        ++state_->workers;
        detail::startOnWorkerPool([state = state_] { State::work(state); }, WorkPriority::utility);
    }
}

void HostingRemoteLookahead::finishRun()
{
    std::lock_guard lock(state_->mutex);
    // Drops answers nobody took but keeps preparedFor, so unchanged worktrees are not looked up
    // again.
    state_->answers.clear();
}

void HostingRemoteLookahead::stop()
{
    std::lock_guard lock(state_->mutex);
    state_->stop.request_stop();
    // A stop source cannot be reset, so a new one is needed for later prepare calls to work.
    state_->stop = std::stop_source();
    state_->queue.clear();
    state_->answers.clear();
    // Shown again, every worktree is prepared afresh.
    state_->preparedFor.clear();
    state_->finished.notify_all();
}

std::size_t HostingRemoteLookahead::lookupCount() const
{
    std::lock_guard lock(state_->mutex);
    // Counts lookups begun, both prepared and direct, including those that fail.
    return state_->lookups;
}

} // namespace tandril
