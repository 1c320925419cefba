/*
 * Registers four gallery pictures: the inspector for a linked worktree, and the repository
 * suggestions view while loading, with a list, and with nothing found. The inspector reads its
 * pull requests through ShownHealth, which passes every question on to one ShownPullRequests
 * holding a preset state, so no hosting service is asked. The suggestions view gets its data from
 * a loader function instead, and the three renderings differ only in what that loader does: wait,
 * return a list, or return an empty one.
 */
#include "gallery/Gallery.h"

#include "app/concurrency/Background.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"

#include <QDir>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace tandril::gallery {
namespace {

// Takes fractions of a day: 0.1 is 8,640 seconds, so 2 hours 24 minutes before now. Counting back
// from the present keeps each fixture the same age whenever the gallery is run, where a fixed date
// would grow older.
Date daysAgo(double days)
{
    return Date(std::chrono::system_clock::now()) - std::chrono::duration<double>(days * 86'400);
}

// A pull-request model that shows what it was given.
class ShownPullRequests : public InspectorPullRequestSource {
public:
    using InspectorPullRequestSource::InspectorPullRequestSource;
    // Written by the ShownHealth constructor after this object is made; state() hands out a copy,
    // so a caller can't change the fixture through it.
    State shown;
    State state() const override { return shown; }
    // The last refresh failed while the requests were shown: the note under them shows.
    std::optional<std::string> refreshError() const override { return "GitHub answered 502 Bad Gateway"; }
    // Ignores its arguments and starts nothing, so a view that asks for a reload keeps the state
    // it was given instead of losing it to a real answer.
    Task load(const std::string&, const std::string&, const std::vector<HostingAccount>&, std::uint64_t, bool) override
    {
        return Task();
    }
};

class ShownHealth : public InspectorHealthSource {
public:
    // The model is created in the initializer list so that the body can fill in its state; by the
    // time a view can ask for it, both requests are there.
    explicit ShownHealth(QObject* parent) : InspectorHealthSource(parent), requests_(new ShownPullRequests(this))
    {
        HostingAccount account;
        account.service = HostingService::github;
        account.host = "github.com";
        account.username = "dev";
        HostedPullRequest open;
        open.number = 1287;
        open.title = "Incremental chat index: read only what changed since the last call";
        open.url = "https://github.com/corvell/tandril/pull/1287";
        open.targetBranch = "main";
        // Starts as a copy of the open request, so the target branch stays "main" and only the
        // fields that differ are set again.
        HostedPullRequest merged = open;
        merged.number = 1204;
        merged.title = "Chat readers for four agents";
        merged.url = "https://github.com/corvell/tandril/pull/1204";
        merged.state = HostedPullRequestState::merged;
        merged.mergedAt = daysAgo(9);
        // The branch named here is the one the inspected worktree below is on, so the requests and
        // the worktree tell one story.
        requests_->shown = {InspectorPullRequestSource::State::Kind::loaded,
                            HostingRemote{"github.com", "corvell/tandril", "feature/chat-index"}, account,
                            {open, merged}};
    }
    // The argument is ignored: whichever repository is asked about, the answer is the same model,
    // and requests() below reads its list from that model too, so the two can't disagree.
    InspectorPullRequestSource* requestModel(const std::string&) const override { return requests_; }
    std::vector<HostedPullRequest> requests(const std::string&) const override { return requests_->shown.requests; }
    std::set<std::string> mergedAncestorHeads(const std::string&, const std::string&,
                                              const std::optional<std::string>&) const override
    {
        return {};
    }

private:
    ShownPullRequests* requests_;
};

// The id also names the log file: "claude-1" gives "/home/dev/.logs/claude-1.jsonl". The path is
// only text here, no file is written. Passing no session leaves providerSessionID empty.
ChatSession chat(const char* id, ChatSession::Provider provider, const char* title, double days,
                 std::optional<std::string> session)
{
    ChatSession made;
    made.id = id;
    made.provider = provider;
    made.title = title;
    made.path = std::string("/home/dev/.logs/") + id + ".jsonl";
    made.updatedAt = daysAgo(days);
    made.providerSessionID = std::move(session);
    return made;
}

Registrar inspector(
    "inspector-linked-worktree",
    [](Context&) -> Rendering {
        // The host is made first because the health source and the view are both given it as their
        // parent; returning it hands the whole tree to the gallery.
        auto host = std::make_unique<QWidget>();
        auto* health = new ShownHealth(host.get());
        auto* view = new WorkspaceInspectorContentView(health, {}, {}, host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        WorkspaceInspectorContentView::Inputs inputs;
        GitStatus status;
        status.isKnown = true;
        status.changedCount = 3;
        status.aheadCount = 2;
        // Both the status above and the metadata below are complete before the worktree is put
        // into the inputs.
        WorktreeSnapshot worktree("/home/dev/.worktrees/tandril/feature-chat-index", "feature/chat-index",
                                  std::string("4f2c9e1"), status, WorktreeRole::linked, std::nullopt, std::nullopt);
        worktree.branchMetadata = WorktreeBranchMetadata{daysAgo(1), RemoteBranchState::tracking, 2};
        inputs.context = WorkspaceInspectorContentView::Context{Repository(Uuid::random(), "tandril", "/home/dev/src/tandril"),
                                                                worktree};
        // One chat for each of four providers, newest first, from 0.1 to 5 days old. The second
        // title holds angle brackets and an ampersand, which would vanish or change if it were
        // drawn as rich text; the last one is too long for the 360 pixel width and has no session
        // id.
        inputs.chats = {
            chat("claude-1", ChatSession::Provider::claude, "Make the chat index incremental", 0.1, "1"),
            chat("codex-2", ChatSession::Provider::codex, "Refactor build <scripts> & tests", 0.8, "2"),
            chat("copilot-3", ChatSession::Provider::copilot, "Why does the cursor rewind after 64 KiB?", 2, "3"),
            chat("copilot-vscode-4", ChatSession::Provider::copilotVSCode,
                 "A very long title that a VS Code session got from its first prompt and that does not fit", 5,
                 std::nullopt),
        };
        view->setInputs(inputs);
        return host;
    },
    QSize(360, 980));

// With the home folder at /home/dev, "tandril" becomes "/home/dev/src/tandril" with
// "/home/dev/src/tandril/.git" beside it.
RepositorySuggestion suggestion(const char* name, int chats, int worktrees, std::set<RepositorySuggestion::Source> sources,
                                std::optional<Date> activity)
{
    const auto path = QDir::homePath().toStdString() + "/src/" + name;
    // The fields are filled by position, worktrees before chats, while the parameters come the
    // other way round. Both are ints, so swapping them would compile and show the wrong counts.
    return {name, path, path + "/.git", worktrees, std::move(sources), chats, activity};
}

std::unique_ptr<QWidget> suggestionsView(RepositorySuggestionsModel::LoadSuggestions load)
{
    return std::make_unique<RepositorySuggestionsView>(std::move(load), nullptr, nullptr, nullptr);
}

Registrar suggestionsLoading(
    "repository-suggestions-loading",
    [](Context&) -> Rendering {
        // Blocks its thread until a stop is requested, looking every 5 milliseconds, so the load
        // is still unfinished when the picture is taken.
        return suggestionsView([](std::stop_token stop) -> std::vector<RepositorySuggestion> {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A stopped load ends with an exception rather than an empty list, which would read as
            // a search that found nothing.
            throw CancellationError();
        });
    },
    QSize(900, 640));

Registrar suggestionsList(
    "repository-suggestions-list",
    [](Context&) -> Rendering {
        using Source = RepositorySuggestion::Source;
        // Covers the cases a row must cope with: several sources, one source, an ampersand in the
        // name, no chats, and a long name without any activity date.
        std::vector<RepositorySuggestion> list{
            suggestion("tandril", 42, 5, {Source::claude, Source::codex, Source::developerFolder}, daysAgo(0.2)),
            suggestion("hosting-client", 7, 2, {Source::copilot}, daysAgo(1.2)),
            suggestion("docs & site", 3, 1, {Source::claude, Source::copilot}, daysAgo(12)),
            suggestion("dotfiles", 0, 1, {Source::developerFolder}, daysAgo(40)),
            suggestion("a-repository-with-a-rather-long-name-that-needs-room", 0, 1, {Source::developerFolder},
                       std::nullopt),
        };
        // The list is captured by value, since the loader may run after this function has returned
        // and its local list is gone.
        return suggestionsView([list](std::stop_token) { return list; });
    },
    QSize(900, 700));

// An empty vector is a load that succeeded, unlike the loading case above, which never delivers a
// result.
Registrar suggestionsEmpty(
    "repository-suggestions-empty",
    [](Context&) -> Rendering { return suggestionsView([](std::stop_token) { return std::vector<RepositorySuggestion>{}; }); },
    QSize(900, 640));

} // namespace
} // namespace tandril::gallery
