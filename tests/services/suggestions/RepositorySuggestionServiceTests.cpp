/*
 * Builds throwaway home folders holding Git repositories and chat transcripts with chosen
 * modification times, then checks which repositories the suggestion service derives from them. The
 * fixture's writers place Claude and Codex transcripts where the service looks, and its services
 * share one fixed clock, so ages are exact offsets from `now`. The first tests look up the
 * repository around a single folder, including linked worktrees and Git files written by hand. The
 * next follow sightings through merging, exclusion, age limits and ordering, and the last calls
 * the ordering function alone.
 */
#include "services/suggestions/RepositorySuggestionService.h"

#include "services/chats/ChatFiles.h"
#include "support/GitTestRepository.h"
#include "../chats/ChatTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace tandril {
namespace {

namespace fs = std::filesystem;
using testing::GitSandbox;
using testing::jsonLines;
using testing::setModificationTime;

// The fixed present, in seconds on the same scale as the file times, so that the age checks do not
// depend on when the tests run.
constexpr double now = 2'000'000'000;
constexpr double day = 86'400;

class SuggestionTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    // A reference to what the sandbox returns, so it must stay declared after `sandbox`: members
    // are initialised in declaration order.
    const std::string& home = sandbox.root();

    std::string write(const std::string& relative, const std::string& content, double modified = now - day)
    {
        const auto path = sandbox.path(relative);
        fs::create_directories(fs::path(path).parent_path());
        testing::writeFile(path, content);
        // Set last, because writing the content would itself move the time.
        setModificationTime(path, modified);
        return path;
    }
    // An empty cwd writes a transcript of one summary line that names no folder; otherwise the
    // folder stands on the second line. Transcripts with the same project share one folder.
    std::string claude(const std::string& project, const std::string& stem, const std::string& cwd, double modified)
    {
        return write(".claude/projects/" + project + "/" + stem + ".jsonl",
                     cwd.empty() ? jsonLines({{{"type", "summary"}}}) : jsonLines({{{"type", "summary"}}, {{"cwd", cwd}}}),
                     modified);
    }
    std::string codex(const std::string& stem, const std::string& cwd, double modified)
    {
        return write(".codex/sessions/2025/" + stem + ".jsonl",
                     jsonLines({{{"type", "session_meta"}, {"payload", {{"cwd", cwd}}}}}), modified);
    }
    // Codex sessions are bounded twice, by number and by an age of 120 days. The tests lower only
    // the number.
    RepositorySuggestionService service(int codexLimit = 400) const
    {
        return RepositorySuggestionService(home, codexLimit, 120 * day,
                                           [] { return Date(std::chrono::duration<double>(now)); });
    }
    static double seconds(const std::optional<Date>& date) { return date ? date->time_since_epoch().count() : -1; }
};

TEST_F(SuggestionTest, LookupFollowsLinkedWorktreesToTheCommonDirectory)
{
    const auto app = sandbox.makeRepository("src/app");
    sandbox.git(app, {"worktree", "add", "-q", "-b", "feature", sandbox.path("wt/feature")});
    fs::create_directories(app + "/deep/below");
    // The local variable hides the member function within its own initialiser, hence `this->`.
    auto service = this->service();

    auto entry = service.gitRepositoryEntry(app + "/deep/below");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "app");
    EXPECT_EQ(entry->importPath, app);
    EXPECT_EQ(entry->gitCommonDirectoryPath, app + "/.git");
    EXPECT_EQ(entry->worktreeCount, 2);
    EXPECT_TRUE(entry->lastGitActivity);
    EXPECT_EQ(service.gitRepositoryEntry(sandbox.path("wt/feature")), entry);

    EXPECT_EQ(service.gitRepositoryEntry("/usr/share"), std::nullopt);
    // Lookup climbs towards the root and does not descend: home has a repository below it but lies
    // in none.
    EXPECT_EQ(service.gitRepositoryEntry(home), std::nullopt);
}

TEST_F(SuggestionTest, LookupReadsGitFilesAndCommonDirectoriesLeniently)
{
    // A bare repository's linked worktree, written by hand: a blank first line, a relative gitdir.
    write("srv/app.git/HEAD", "ref: refs/heads/main\n", 1000);
    write("srv/app.git/worktrees/one/commondir", "../..\n");
    fs::create_directories(sandbox.path("srv/app.git/worktrees/two"));
    // The pointer is relative to work/one, so `../../` lands in the sandbox root. The tab before
    // it and the blanks and carriage return after it must be trimmed, or the path would name
    // nothing.
    write("work/one/.git", "\ngitdir: \t../../srv/app.git/worktrees/one  \r\n");
    auto entry = service().gitRepositoryEntry(sandbox.path("work/one"));
    ASSERT_TRUE(entry);
    // The name is that of app.git without its suffix, while the path to import is the worktree,
    // since a bare repository has no checkout of its own.
    EXPECT_EQ(entry->name, "app");
    EXPECT_EQ(entry->importPath, sandbox.path("work/one"));
    EXPECT_EQ(entry->gitCommonDirectoryPath, sandbox.path("srv/app.git"));
    EXPECT_EQ(entry->worktreeCount, 2);
    // Taken from HEAD, written above with time 1000. The pointer files carry the default time of a
    // day before `now` and do not count as activity.
    EXPECT_EQ(seconds(entry->lastGitActivity), 1000);

    // "commondir" of only a line feed: the git directory is the common directory.
    write("srv/app.git/worktrees/one/commondir", "\n");
    EXPECT_EQ(service().gitRepositoryEntry(sandbox.path("work/one"))->gitCommonDirectoryPath,
              sandbox.path("srv/app.git/worktrees/one"));

    write("work/broken/.git", "no pointer here\n");
    EXPECT_EQ(service().gitRepositoryEntry(sandbox.path("work/broken")), std::nullopt);
    // A FIFO in place of the ".git" file is no pointer and does not block.
    fs::create_directories(sandbox.path("work/fifo"));
    // Nothing opens the write end, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(sandbox.path("work/fifo/.git").c_str(), 0600), 0);
    EXPECT_EQ(service().gitRepositoryEntry(sandbox.path("work/fifo")), std::nullopt);
}

TEST_F(SuggestionTest, SightingsOfOneRepositoryMerge)
{
    const auto app = sandbox.makeRepository("Developer/app");
    // Git's own files are made older than each chat below, so the chats decide the last activity.
    setModificationTime(app + "/.git/index", now - 50 * day);
    setModificationTime(app + "/.git/HEAD", now - 50 * day);
    // Of the three transcripts in this project, the newest, b, names no folder and c names a
    // relative one. Only a supplies the path, yet all three are counted.
    claude("-app", "a", app, now - 3 * day);
    claude("-app", "b", "", now - 2 * day);
    claude("-app", "c", "relative", now - 10 * day);
    for (int i = 0; i < 5; ++i) codex("s" + std::to_string(i), app + "/sub", now - (5 + i) * day);

    auto suggestions = service().suggestions({}, 12);
    ASSERT_TRUE(suggestions);
    ASSERT_EQ(suggestions->size(), 1u);
    const auto& suggestion = suggestions->front();
    EXPECT_EQ(suggestion.sources, (std::set<RepositorySuggestion::Source>{RepositorySuggestion::Source::claude,
                                                                          RepositorySuggestion::Source::codex,
                                                                          RepositorySuggestion::Source::developerFolder}));
    // Three Claude transcripts plus five Codex sessions; the latter name a folder below the
    // repository and still merge into it.
    EXPECT_EQ(suggestion.chatCount, 8);
    EXPECT_EQ(seconds(suggestion.lastActivity), now - 2 * day);
    EXPECT_EQ(suggestion.path, app);
    EXPECT_EQ(suggestion.id(), app + "/.git");

    // Exclusion goes by the Git common directory: this path to the checkout leaves the suggestion
    // in place, whereas app/.git removes it.
    EXPECT_TRUE(service().suggestions({app + "/sub/.."}, 12)->front().id() == app + "/.git");
    EXPECT_TRUE(service().suggestions({app + "/.git"}, 12)->empty());
    EXPECT_TRUE(service().suggestions({}, 0)->empty());
    // A stopped search gives no value at all, unlike a limit of zero, which gives an empty list.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(service().suggestions({}, 12, stop.get_token()), std::nullopt);
}

TEST_F(SuggestionTest, OrderLimitsAndSkippedFolders)
{
    // Documents2 only shares its first letters with Documents: a chat in Documents2 is suggested,
    // one in Documents is not, so folders must not be compared by plain text prefix.
    for (const char* name : {"src/repo10", "src/repo2", "src/Chatty", "src/Recent", "Documents2/kept", "Documents/inside"}) {
        const auto repository = sandbox.makeRepository(name);
        for (const char* file : {"index", "HEAD"}) setModificationTime(repository + "/.git/" + file, now - 400 * day);
    }
    // Only the fourth newest transcript names a folder: no sighting.
    for (int i = 0; i < 4; ++i) claude("-old", "t" + std::to_string(i), i == 3 ? sandbox.path("src/repo10") : "", now - i);
    // The 120 days do not apply to Claude transcripts: this one is 300 days old and still ranks
    // Chatty before the repositories without chats.
    claude("-chatty", "x", sandbox.path("src/Chatty"), now - 300 * day);
    // This session.resume event adds no sighting. At one day old it would otherwise put Recent
    // first and raise its chat count to 2.
    write(".copilot/session-state/s1/events.jsonl",
          jsonLines({{{"type", "session.resume"}, {"data", {{"context", {{"cwd", sandbox.path("src/Recent")}}}}}}}));
    fs::create_directories(sandbox.path(".copilot/session-state/s2"));
    ASSERT_EQ(::mkfifo(sandbox.path(".copilot/session-state/s2/events.jsonl").c_str(), 0600), 0);
    // Exactly 120 days old still counts; one second more, as in the next session, does not. That
    // leaves repo2 known from its developer folder alone.
    codex("edge", sandbox.path("src/Recent"), now - 120 * day);
    codex("too-old", sandbox.path("src/repo2"), now - 120 * day - 1);
    codex("docs", sandbox.path("Documents/inside"), now);
    codex("kept", sandbox.path("Documents2/kept"), now - 110 * day);
    // A second way to the repositories in src; each must still be listed once.
    fs::create_directory_symlink(sandbox.path("src"), sandbox.path("Code"));

    auto suggestions = service().suggestions({}, 12);
    ASSERT_TRUE(suggestions);
    std::vector<std::string> names;
    for (const auto& suggestion : *suggestions) names.push_back(suggestion.name);
    // Chats first by date, then by date and name: repo2 before repo10.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Recent", "Chatty", "repo2", "repo10"}));
    EXPECT_EQ((*suggestions)[1].chatCount, 1);
    EXPECT_EQ((*suggestions)[3].sources, std::set<RepositorySuggestion::Source>{RepositorySuggestion::Source::developerFolder});

    // With one Codex session allowed, only the newest is read.
    auto limited = service(1).codexActivities();
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].path, sandbox.path("Documents/inside"));
    EXPECT_EQ(service().suggestions({}, 2)->size(), 2u);
}

TEST(RepositorySuggestionOrder, NamesCompareAsFileBrowsersDo)
{
    // Without chats or dates the name decides, and digits compare as numbers: 2 comes before 10,
    // although the character 1 sorts before 2.
    RepositorySuggestion two{"repo2", "/a", "/a/.git", 1, {}, 0, std::nullopt};
    RepositorySuggestion ten{"repo10", "/b", "/b/.git", 1, {}, 0, std::nullopt};
    EXPECT_TRUE(RepositorySuggestionService::suggestionOrder(two, ten));
    // Even a date one second after distantPast comes before a missing one, whatever the names.
    ten.lastActivity = distantPast + std::chrono::duration<double>(1);
    EXPECT_TRUE(RepositorySuggestionService::suggestionOrder(ten, two));
    // A single chat outweighs a date: `two` still has none, yet now comes first.
    two.chatCount = 1;
    EXPECT_TRUE(RepositorySuggestionService::suggestionOrder(two, ten));
}

} // namespace
} // namespace tandril
