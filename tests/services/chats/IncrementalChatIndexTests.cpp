/*
 * Runs the incremental chat index on a temporary home folder with Claude, Codex, Copilot and VS
 * Code logs and checks which chats each worktree gets. The usual course is to write logs, ask
 * once, change files and ask the same index again with the changed paths. The index keeps its
 * reading state between calls, so those reported paths decide what it reads again, apart from
 * worktrees it has not tracked before. The last test compares an index updated through many small
 * appends with a fresh one over the same files.
 */
#include "services/chats/IncrementalChatIndex.h"

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

namespace tandril {
namespace {

using testing::ChatHome;
using testing::claudeFolderName;
using testing::jsonLines;
using testing::setModificationTime;

// Relative to the home folder, and used when no other configuration home applies. The list of
// relative paths must not be empty, since front() needs a first element.
const std::string vscodeStorage = ".config/" + IncrementalChatIndex::vscodeStorageRelativePaths().front();

class IncrementalChatIndexTest : public ::testing::Test {
protected:
    ChatHome home;
    // Neither worktree exists on disk; chats are matched by path text. "/work/app" is also the
    // beginning of "/work/app-feature", so matching by a plain prefix would mix up the two.
    std::string worktree = "/work/app";
    std::string other = "/work/app-feature";

    // The worktree path given here just picks the project folder. The records may name a different
    // working directory, which lets a test set the two against each other.
    std::string claudeTranscript(const std::string& worktreePath, const std::string& stem, const std::vector<Json>& records)
    {
        return home.write(".claude/projects/" + claudeFolderName(worktreePath) + "/" + stem + ".jsonl", jsonLines(records));
    }

    static std::vector<std::string> ids(const std::vector<ChatSession>& sessions)
    {
        std::vector<std::string> result;
        for (const auto& session : sessions) result.push_back(session.id);
        return result;
    }

    // A missing answer is recorded as a failure but comes back as an empty table, so the caller
    // can go on without touching an empty optional.
    IncrementalChatIndex::ChatTable ask(IncrementalChatIndex& index, const std::set<std::string>& paths,
                                        const std::set<std::string>& changed = {}, bool reconcile = false)
    {
        auto answer = index.chats(paths, changed, reconcile);
        EXPECT_TRUE(answer);
        return answer.value_or(IncrementalChatIndex::ChatTable{});
    }
};

TEST_F(IncrementalChatIndexTest, AttachesChatsByWorkingDirectoryOrProjectFolderNewestFirst)
{
    // Chat "a" attaches through its working directory, while "b" names none and attaches through
    // the project folder it lies in.
    const auto a = claudeTranscript(worktree, "a", {{{"cwd", worktree}}, {{"type", "ai-title"}, {"aiTitle", "Alpha"}}});
    const auto b = claudeTranscript(worktree, "b", {{{"type", "user"}, {"message", {{"role", "user"}, {"content", "Beta"}}}}});
    // Filed under the worktree's folder but run in the other worktree: attached there only.
    const auto c = claudeTranscript(worktree, "c", {{{"cwd", other}}});
    // A working directory below a worktree does not attach it.
    claudeTranscript(worktree, "d", {{{"cwd", worktree + "/sub"}}});
    // Fixed times make the order certain: "b" at 200 has to come before "a" at 100, although it
    // was written later by mere moments.
    setModificationTime(a, 100);
    setModificationTime(b, 200);
    setModificationTime(c, 300);

    IncrementalChatIndex index(home.path());
    // The answer is keyed by the paths as they were asked for. "/work/./app" gets the chats of
    // "/work/app" under its own spelling, and the relative path gets an empty entry.
    auto answer = ask(index, {worktree, other, "/work/./app", "relative"});
    EXPECT_EQ(ids(answer[worktree]), (std::vector<std::string>{"claude-b", "claude-a"}));
    EXPECT_EQ(answer[worktree][1].title, "Alpha");
    EXPECT_EQ(answer[worktree][0].title, "Beta");
    EXPECT_EQ(answer["/work/./app"], answer[worktree]);
    EXPECT_EQ(ids(answer[other]), std::vector<std::string>{"claude-c"});
    // The count comes first because operator[] would add a missing key with an empty list, which
    // would look the same as a real empty entry.
    EXPECT_TRUE(answer.count("relative") && answer["relative"].empty());

    // No paths: an empty answer, and chats attached through the project folder lose their paths.
    EXPECT_TRUE(ask(index, {}).empty());
    // Chat "c" names its working directory in the log, so it is found again after a call that
    // tracked no worktree.
    answer = ask(index, {other});
    EXPECT_EQ(ids(answer[other]), std::vector<std::string>{"claude-c"});
}

TEST_F(IncrementalChatIndexTest, FollowsAppendsRewritesAndRemovals)
{
    const auto path = claudeTranscript(worktree, "s",
                                       {{{"cwd", worktree}}, {{"type", "user"}, {"message", {{"role", "user"}, {"content", "First"}}}}});
    IncrementalChatIndex index(home.path());
    EXPECT_EQ(ask(index, {worktree})[worktree].at(0).title, "First");

    home.append(".claude/projects/" + claudeFolderName(worktree) + "/s.jsonl",
                jsonLines({{{"type", "user"}, {"message", {{"role", "user"}, {"content", "Later"}}}}}));
    // Gives the append a known time. The title stays with the first prompt, so the new time of
    // 5000 is what proves that the change was noticed.
    setModificationTime(path, 5000);
    auto answer = ask(index, {worktree}, {path});
    EXPECT_EQ(answer[worktree].at(0).title, "First");
    EXPECT_EQ(answer[worktree].at(0).updatedAt.time_since_epoch().count(), 5000);

    // A rewrite that loses the title keeps the title shown before.
    testing::writeFile(path, jsonLines({{{"cwd", worktree}}}));
    EXPECT_EQ(ask(index, {worktree}, {path})[worktree].at(0).title, "First");

    // A new transcript appears with its folder reported; then the folder goes away.
    const auto folder = home / (".claude/projects/" + claudeFolderName(worktree));
    claudeTranscript(worktree, "t", {{{"cwd", worktree}}});
    // Just the folder is reported, not the new file, so the index has to list the folder to find
    // "t".
    EXPECT_EQ(ask(index, {worktree}, {folder})[worktree].size(), 2u);
    home.remove(".claude/projects/" + claudeFolderName(worktree));
    // The removed folder can no longer be read itself; its parent is reported, and both chats must
    // go.
    EXPECT_TRUE(ask(index, {worktree}, {home / ".claude/projects"})[worktree].empty());
}

TEST_F(IncrementalChatIndexTest, WorktreePathsCompareUnderCanonicalEquivalence)
{
    // The log spells "café" decomposed, git composed.
    const std::string decomposed = "/work/cafe\u0301";
    // One spelling ends in "e" plus a combining accent, the other in a single code point, so their
    // bytes differ and a plain string comparison would miss the match. The answer still uses the
    // spelling asked for.
    const std::string composed = "/work/caf\u00e9";
    home.write(".copilot/session-state/s/events.jsonl",
               jsonLines({{{"type", "session.start"}, {"data", {{"sessionId", "s"}, {"context", {{"cwd", decomposed}}}}}}}));
    IncrementalChatIndex index(home.path());
    auto answer = ask(index, {composed});
    EXPECT_EQ(ids(answer[composed]), std::vector<std::string>{"copilot-s"});
}

TEST_F(IncrementalChatIndexTest, TheHomeFolderReportedAsChangedRescansEverything)
{
    IncrementalChatIndex index(home.path());
    // This first call makes the worktree a tracked one. Logs written afterwards are then found
    // through reported changes and not because the worktree is new.
    EXPECT_TRUE(ask(index, {worktree})[worktree].empty());
    claudeTranscript(worktree, "a", {{{"cwd", worktree}}});
    home.write(".codex/archived_sessions/x.jsonl",
               jsonLines({{{"type", "session_meta"}, {"payload", {{"cwd", worktree}}}}}));
    home.write(".copilot/session-state/s/events.jsonl",
               jsonLines({{{"type", "session.start"}, {"data", {{"sessionId", "s"}, {"context", {{"cwd", worktree}}}}}}}));
    // A change elsewhere in a tracked Claude folder's subfolders reads nothing.
    home.write(".claude/projects/" + claudeFolderName(worktree) + "/sub/b.jsonl", jsonLines({{{"cwd", worktree}}}));
    // Three logs that would attach have been written by now but not reported, and the answer stays
    // empty. The reported file lies one level too deep to count as a transcript.
    EXPECT_TRUE(ask(index, {worktree}, {home / (".claude/projects/" + claudeFolderName(worktree) + "/sub/b.jsonl")})[worktree].empty());
    // The three are one chat each from Claude, Codex and Copilot; a fourth would mean that the
    // file in "sub" was taken for a transcript.
    EXPECT_EQ(ask(index, {worktree}, {home.path()})[worktree].size(), 3u);
}

TEST_F(IncrementalChatIndexTest, NewlyTrackedWorktreeGetsItsChatsWithoutChangedPaths)
{
    claudeTranscript(other, "x", {{{"cwd", other}}});
    IncrementalChatIndex index(home.path());
    EXPECT_TRUE(ask(index, {worktree})[worktree].empty());
    // No changed path is passed. Asking for a worktree that was not tracked before is enough to
    // have its folder read.
    EXPECT_EQ(ids(ask(index, {worktree, other})[other]), std::vector<std::string>{"claude-x"});
}

TEST_F(IncrementalChatIndexTest, CodexSessionsFollowTheSessionIndexAndSkipReviews)
{
    const std::string uuid = "0199aa00-1111-2222-3333-444455556666";
    const Json meta{{"type", "session_meta"}, {"payload", {{"cwd", worktree}}}};
    // Four session files follow, but one chat is expected: the archived copy has the same id, the
    // review is left out, and the pending file breaks off inside its first record.
    const auto file = home.write(".codex/sessions/2025/01/01/rollout-" + uuid + ".jsonl", jsonLines({meta}));
    home.write(".codex/archived_sessions/rollout-" + uuid + ".jsonl", jsonLines({meta}));
    home.write(".codex/sessions/review.jsonl",
               jsonLines({{{"type", "session_meta"}, {"payload", {{"cwd", worktree}, {"thread_source", "guardian_review"}}}}}));
    home.write(".codex/sessions/pending.jsonl", "{\"type\":\"session_meta\",\"payl");
    setModificationTime(file, 1000);

    IncrementalChatIndex index(home.path());
    auto answer = ask(index, {worktree});
    ASSERT_EQ(answer[worktree].size(), 1u); // the same id under both roots counts once
    EXPECT_EQ(answer[worktree][0].title, uuid);

    home.write(".codex/session_index.jsonl",
               jsonLines({{{"id", uuid}, {"thread_name", "Refactor build"}, {"updated_at", "2030-01-01T00:00:00Z"}}}));
    // The session file itself has not changed. Reporting the index file alone must refresh the
    // title of a session that was read earlier.
    answer = ask(index, {worktree}, {home / ".codex/session_index.jsonl"});
    EXPECT_EQ(answer[worktree][0].title, "Refactor build");
    EXPECT_EQ(answer[worktree][0].providerSessionID, uuid);

    // The session record of a file that was still being written arrives later.
    home.append(".codex/sessions/pending.jsonl", "oad\":{\"cwd\":\"" + worktree + "\"}}\n");
    answer = ask(index, {worktree}, {home / ".codex/sessions/pending.jsonl"});
    EXPECT_EQ(answer[worktree].size(), 2u);
}

TEST_F(IncrementalChatIndexTest, CopilotAndVSCodeSessions)
{
    home.write(".copilot/session-state/s1/events.jsonl",
               jsonLines({{{"type", "session.start"},
                           {"data", {{"sessionId", "s1"}, {"context", {{"cwd", worktree}}}}},
                           {"timestamp", "2025-01-01T00:00:00Z"}}}));
    const auto storage = vscodeStorage + "/abc";
    // Ties the chats in this storage folder to "/work/app"; the session document below names no
    // directory of its own.
    home.write(storage + "/workspace.json", R"({"folder": "file:///work/app"})");
    const Json session{{"sessionId", "v1"}, {"requests", Json::array({{{"message", {{"text", "From VS Code"}}}}})}};
    home.write(storage + "/chatSessions/one.json", session.dump());

    IncrementalChatIndex index(home.path());
    auto answer = ask(index, {worktree});
    ASSERT_EQ(answer[worktree].size(), 2u);

    // A log twin of the whole document replaces it.
    home.write(storage + "/chatSessions/one.jsonl", jsonLines({{{"kind", 0}, {"v", {{"sessionId", "v1"}}}},
                                                                {{"kind", 1}, {"k", {"requests"}}, {"v", session["requests"]}},
                                                                {{"kind", 1}, {"k", {"customTitle"}}, {"v", "Log title"}}}));
    answer = ask(index, {worktree}, {home / (storage + "/chatSessions/one.jsonl")});
    // Still two, because the log and the document of the same name are one session. Counting both
    // would give three.
    ASSERT_EQ(answer[worktree].size(), 2u);
    // The order depends on when the files were written, so the session is picked by its provider
    // and not by its position.
    const auto vscode = answer[worktree][0].provider == ChatSession::Provider::copilotVSCode ? answer[worktree][0]
                                                                                               : answer[worktree][1];
    EXPECT_EQ(vscode.title, "Log title");
    EXPECT_EQ(vscode.path, home / (storage + "/chatSessions/one.jsonl"));

    // The workspace moves to a multi-root file, which joins the watch scope.
    const auto configuration = home.write("team.code-workspace", R"({"folders": [{"path": "/work/app-feature"}]})");
    // Overwrites the old link, so the VS Code chat leaves the first worktree, where the Copilot
    // chat remains, and moves to the other.
    home.write(storage + "/workspace.json", "{\"workspace\": \"file://" + configuration + "\"}");
    answer = ask(index, {worktree, other}, {home / (storage + "/workspace.json")});
    EXPECT_EQ(answer[worktree].size(), 1u);
    EXPECT_EQ(answer[other].size(), 1u);
    // The multi-root file lies outside the VS Code storage folder, so watching that folder would
    // not show changes to it. It has to be listed as a single file of its own.
    EXPECT_TRUE(index.watchRoots().files.count(configuration));
    EXPECT_TRUE(index.watchRoots().roots.count(home / vscodeStorage));
}

// VS Code's user data follows XDG_CONFIG_HOME; the scans and the watch scope use the same roots,
// and a relative value is ignored as the XDG rules say.
TEST_F(IncrementalChatIndexTest, VSCodeStorageFollowsTheConfigurationHome)
{
    const Json session{{"sessionId", "v1"}, {"requests", Json::array({{{"message", {{"text", "Elsewhere"}}}}})}};
    // The same session is stored under two roots, "abc" below the configured home and "def" below
    // the default one, and both point to the same worktree.
    const std::string storage = "xdg/" + IncrementalChatIndex::vscodeStorageRelativePaths().front() + "/abc";
    home.write(storage + "/workspace.json", R"({"folder": "file:///work/app"})");
    home.write(storage + "/chatSessions/one.json", session.dump());
    home.write(vscodeStorage + "/def/workspace.json", R"({"folder": "file:///work/app"})");
    home.write(vscodeStorage + "/def/chatSessions/two.json", session.dump());

    IncrementalChatIndex index(home.path(), home / "xdg");
    auto answer = ask(index, {worktree});
    ASSERT_EQ(answer[worktree].size(), 1u);
    // Both roots hold a session with the id "v1", so a count of one does not tell which was
    // scanned; the path does.
    EXPECT_EQ(answer[worktree][0].path, home / (storage + "/chatSessions/one.json"));
    const auto roots = index.watchRoots().roots;
    EXPECT_TRUE(roots.count(home / ("xdg/" + IncrementalChatIndex::vscodeStorageRelativePaths().front())));
    EXPECT_FALSE(roots.count(home / vscodeStorage));

    // A change below the configured root is seen through the same roots.
    home.write(storage + "/chatSessions/three.json", Json{{"sessionId", "v3"}, {"requests", session["requests"]}}.dump());
    EXPECT_EQ(ask(index, {worktree}, {home / (storage + "/chatSessions/three.json")})[worktree].size(), 2u);

    // An unset, an empty and a relative value must each lead back to ".config" in the home folder.
    for (const std::optional<std::string>& ignored : {std::optional<std::string>(), std::optional<std::string>(""),
                                                      std::optional<std::string>("xdg")}) {
        IncrementalChatIndex fallback(home.path(), ignored);
        // The "xdg" folder now holds two sessions, "v1" and "v3", so a count of one also shows
        // that it was not scanned.
        ASSERT_EQ(ask(fallback, {worktree})[worktree].size(), 1u);
        EXPECT_TRUE(fallback.watchRoots().roots.count(home / vscodeStorage));
    }
}

TEST_F(IncrementalChatIndexTest, KeepsReadingStateForAtMostEightVSCodeLogs)
{
    // Nine logs are one more than the limit. They name no directory and have no workspace.json, so
    // reading state is kept even for logs that attach to no worktree.
    for (int i = 0; i < 9; ++i) {
        home.write(vscodeStorage + "/ws/chatSessions/s" + std::to_string(i) + ".jsonl",
                   jsonLines({{{"kind", 0}, {"v", {{"sessionId", "s" + std::to_string(i)}}}}}));
    }
    IncrementalChatIndex index(home.path());
    ask(index, {worktree});
    EXPECT_EQ(index.keptVSCodeStates(), 8u);
}

TEST_F(IncrementalChatIndexTest, SpecialFilesDoNotBlockAndStoppedCallsGiveNoAnswer)
{
    home.makeFolder(".claude/projects/" + claudeFolderName(worktree));
    // Opening a FIFO for reading normally waits for a writer. One stands where a transcript would
    // be and one where a Copilot log would be, so two scans have to get past them.
    ASSERT_EQ(::mkfifo((home / (".claude/projects/" + claudeFolderName(worktree) + "/fifo.jsonl")).c_str(), 0600), 0);
    home.makeFolder(".copilot/session-state/s1");
    ASSERT_EQ(::mkfifo((home / ".copilot/session-state/s1/events.jsonl").c_str(), 0600), 0);
    claudeTranscript(worktree, "real", {{{"cwd", worktree}}});

    IncrementalChatIndex index(home.path());
    std::stop_source stop;
    stop.request_stop();
    // A stopped call gives nullopt and not an empty table, so that "no answer" cannot be mistaken
    // for "no chats".
    EXPECT_EQ(index.chats({worktree}, {}, false, stop.get_token()), std::nullopt);
    // The same index is asked again without changed paths. The stopped call must not have marked
    // the worktree as scanned, or the real transcript would stay unseen.
    EXPECT_EQ(ids(ask(index, {worktree})[worktree]), std::vector<std::string>{"claude-real"});
}

// For random append schedules, split anywhere (also inside a record and inside a UTF-8
// sequence), the index kept up to date by changed paths answers as a fresh index of the final files.
TEST_F(IncrementalChatIndexTest, IncrementalAnswersEqualAFreshIndexOfTheFinalFiles)
{
    const std::string uuid = "0199aa00-1111-2222-3333-444455556666";
    // With 18 characters before the 150 letters, the prompt is longer than the 120 that a title
    // may have. Cutting is therefore tested together with multi-byte characters.
    const std::string prompt = "Réparer le café \U0001F600 " + std::string(150, 'x');
    // Six files make five chats, because the Codex session index only names a session. The second
    // Claude transcript has no working directory and attaches through its folder, and the VS Code
    // log carries its own directory, so no workspace.json is needed.
    const std::vector<std::pair<std::string, std::string>> finals{
        {".claude/projects/" + claudeFolderName(worktree) + "/t1.jsonl",
         jsonLines({{{"type", "user"}, {"message", {{"role", "user"}, {"content", prompt}}}},
                    {{"cwd", worktree}},
                    {{"type", "ai-title"}, {"aiTitle", "Titre é"}},
                    {{"type", "custom-title"}, {"customTitle", "Mon titre \U0001F600"}}})},
        {".claude/projects/" + claudeFolderName(worktree) + "/t2.jsonl",
         jsonLines({{{"type", "user"}, {"message", {{"role", "user"}, {"content", "ünïcode"}}}}})},
        {".copilot/session-state/c1/events.jsonl",
         jsonLines({{{"type", "session.start"}, {"data", {{"sessionId", "c1"}, {"context", {{"cwd", worktree}}}}},
                     {"timestamp", "2025-01-01T00:00:00Z"}},
                    {{"type", "user.message"}, {"data", {{"content", prompt}}}, {"timestamp", "2025-01-02T00:00:00.250Z"}},
                    {{"type", "session.title_changed"}, {"data", {{"title", "Copilote ç"}}}}})},
        {".codex/sessions/rollout-" + uuid + ".jsonl",
         jsonLines({{{"type", "other"}, {"payload", {{"text", prompt}}}},
                    {{"type", "session_meta"}, {"payload", {{"cwd", worktree}}}}})},
        {".codex/session_index.jsonl", jsonLines({{{"id", uuid}, {"thread_name", "Codex é"}}})},
        {vscodeStorage + "/ws/chatSessions/v.jsonl",
         jsonLines({{{"kind", 0}, {"v", {{"sessionId", "v"}, {"workingDirectory", "file:///work/app"}}}},
                    {{"kind", 2}, {"k", {"requests"}}, {"v", {{{"message", {{"text", prompt}}}, {"timestamp", 5000}}}}},
                    {{"kind", 1}, {"k", {"customTitle"}}, {"v", "VS é \U0001F600"}}})},
    };

    for (unsigned seed = 1; seed <= 12; ++seed) {
        ChatHome scratch;
        // The standard fixes the numbers this generator gives for a seed, and they are used
        // directly through a remainder, so the schedule of a failing seed can be repeated.
        std::mt19937 random(seed);
        std::vector<std::size_t> written(finals.size(), 0);
        for (const auto& [relative, content] : finals) scratch.write(relative, "");
        IncrementalChatIndex incremental(scratch.path());
        // The worktree is tracked while all files are still empty, so all content reaches this
        // index later, as reported changes.
        incremental.chats({worktree}, {}, false);
        while (true) {
            // Collects the files that still have bytes to write; when there are none left, the
            // schedule is complete.
            std::vector<std::size_t> open;
            for (std::size_t i = 0; i < finals.size(); ++i) {
                if (written[i] < finals[i].second.size()) open.push_back(i);
            }
            if (open.empty()) break;
            const auto file = open[random() % open.size()];
            const auto& content = finals[file].second;
            // Takes from 1 to 90 bytes, or up to what is left: with 10 bytes remaining the count
            // is 1 to 10. An open file has at least one byte left, so the divisor is not zero, and
            // each round makes progress and ends the loop in time.
            const auto count = 1 + random() % std::min<std::size_t>(content.size() - written[file], 90);
            const auto path = scratch.append(finals[file].first, content.substr(written[file], count));
            written[file] += count;
            ASSERT_TRUE(incremental.chats({worktree}, {path}, false));
        }
        IncrementalChatIndex fresh(scratch.path());
        const auto expected = fresh.chats({worktree}, {}, false);
        // No change is reported here, so this answer rests on what the index gathered during the
        // appends. Both indexes look at the same files, so file times cannot make them differ.
        const auto actual = incremental.chats({worktree}, {}, false);
        ASSERT_TRUE(expected && actual);
        // Checks the expected number as well, since two equally incomplete answers would pass the
        // comparison below.
        EXPECT_EQ(expected->at(worktree).size(), 5u) << "seed " << seed;
        EXPECT_EQ(*actual, *expected) << "seed " << seed;
    }
}

} // namespace
} // namespace tandril
