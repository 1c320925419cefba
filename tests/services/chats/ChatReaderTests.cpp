/*
 * Checks the steps that turn the agents' log records into chat titles, times, directories and
 * identifiers. The Claude and Copilot tests feed records one by one, in log order, into a reducer
 * and then look at its state or build the session from it; order matters because some values keep
 * the first record and others the last. The Codex tests write session files with fixed
 * modification times and combine them with an index of names. Text cleanup, date parsing and
 * project folder names are tested directly.
 */
#include "services/chats/ChatFiles.h"
#include "services/chats/ChatJSONLCursor.h"
#include "services/chats/ChatText.h"
#include "services/chats/ClaudeChatReader.h"
#include "services/chats/CodexChatReader.h"
#include "services/chats/CopilotChatReader.h"

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::jsonLines;
using testing::setModificationTime;
using testing::TemporaryFolder;
using testing::writeFile;

// Date's tick is one second held as a floating-point number, so the count keeps fractions such as
// .678.
double seconds(const Date& date)
{
    return date.time_since_epoch().count();
}

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(ChatText, NormalizesWhitespaceAndTruncatesByCharacters)
{
    // No-break and em spaces count as whitespace like tabs and line ends. Runs shrink to one space
    // and the ends are trimmed; text with nothing else left gives nullopt, not an empty string.
    EXPECT_EQ(normalizedChatText("  fix \n the\t\tbuild\r\n  now\u00A0please "), "fix the build now please");
    EXPECT_EQ(normalizedChatText(" \n\t\u2003"), std::nullopt);
    // The limit of 120 is inclusive: these 120 characters take 240 bytes and still stay whole.
    const auto exact = repeated("é", 120);
    EXPECT_EQ(truncatedChatTitle(exact), exact);
    // Characters, not bytes: a family emoji is one character of many bytes.
    const auto family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Over the limit, 119 characters are kept and the ellipsis is the 120th, so a cut title is as
    // long as the longest uncut one.
    EXPECT_EQ(truncatedChatTitle(repeated(family, 121)), repeated(family, 119) + "\u2026");
    EXPECT_EQ(truncatedChatTitle(repeated("a", 130)), repeated("a", 119) + "\u2026");
}

TEST(ChatFiles, InternetDatesWithAndWithoutFractionsOnly)
{
    EXPECT_DOUBLE_EQ(seconds(*parseInternetDateTime("2025-01-02T03:04:05.678Z")), 1735787045.678);
    EXPECT_DOUBLE_EQ(seconds(*parseInternetDateTime("2025-01-02T03:04:05Z")), 1735787045);
    // 05:04:05 at two hours ahead of UTC is 03:04:05 UTC, the same moment as the line above.
    EXPECT_DOUBLE_EQ(seconds(*parseInternetDateTime("2025-01-02T05:04:05+02:00")), 1735787045);
    // A space instead of "T" is refused, and so is a time without a zone, since it names no
    // definite moment.
    EXPECT_EQ(parseInternetDateTime("2025-01-02 03:04:05"), std::nullopt);
    EXPECT_EQ(parseInternetDateTime("2025-01-02T03:04:05"), std::nullopt);
}

ClaudeChatMetadataReducer reduceClaude(const std::vector<Json>& records)
{
    ClaudeChatMetadataReducer reducer;
    for (const auto& record : records) reducer.consume(record);
    return reducer;
}

// The message's role is separate from the record's type, so a "user" record can carry an
// assistant's message. "isMeta" is left out unless true, which makes the usual case a record
// without that key.
Json userPrompt(const Json& content, bool meta = false, const std::string& role = "user")
{
    Json record{{"type", "user"}, {"message", {{"role", role}, {"content", content}}}};
    if (meta) record["isMeta"] = true;
    return record;
}

TEST(ClaudeChatReader, WorkingDirectoryIsTheFirstAbsoluteOne)
{
    // The relative directory is passed over, and "/b" does not replace "/a" once an absolute one
    // has been found.
    auto reducer = reduceClaude({{{"cwd", "relative/dir"}}, {{"cwd", "/a"}}, {{"cwd", "/b"}}});
    EXPECT_EQ(reducer.workingDirectory, "/a");
}

TEST(ClaudeChatReader, TitlesFollowCustomThenAITitleThenFirstPrompt)
{
    struct Case {
        const char* name;
        std::vector<Json> records;
        // What title() must return when "stem" is passed as the fallback for chats without any
        // usable title.
        std::string title;
    };
    // Blank titles differ by kind: a blank AI title leaves the earlier one in place, while a blank
    // custom title removes the custom one and lets the AI title show again. Among the non-prompts,
    // the array whose first text is blank is passed over as a whole, so its second text "later" is
    // not used. A tool result before the text does no harm, and "Second prompt" comes too late to
    // replace "Real prompt".
    const std::vector<Case> cases{
        {"no title records", {}, "stem"},
        {"later AI title wins, blank one ignored",
         {{{"type", "ai-title"}, {"aiTitle", "First"}}, {{"type", "ai-title"}, {"aiTitle", "Second"}},
          {{"type", "ai-title"}, {"aiTitle", "  "}}},
         "Second"},
        {"blank custom title clears it",
         {{{"type", "ai-title"}, {"aiTitle", "AI"}}, {{"type", "custom-title"}, {"customTitle", "Mine"}},
          {{"type", "custom-title"}, {"customTitle", "   "}}},
         "AI"},
        {"custom title beats AI title",
         {{{"type", "custom-title"}, {"customTitle", " My   title "}}, {{"type", "ai-title"}, {"aiTitle", "AI"}}},
         "My title"},
        {"prompt normalized",
         {userPrompt("  Fix the\n  flaky   test  ")},
         "Fix the flaky test"},
        {"non-prompts skipped",
         {userPrompt("meta", true), userPrompt("assistant says", false, "assistant"),
          userPrompt("<command-name>/clear</command-name>"), userPrompt("<local-command-stdout>x"),
          userPrompt("[Request interrupted by user] and more"),
          userPrompt(Json::array({{{"type", "image"}}})),
          userPrompt(Json::array({{{"type", "text"}, {"text", " "}}, {{"type", "text"}, {"text", "later"}}})),
          userPrompt(Json::array({{{"type", "tool_result"}}, {{"type", "text"}, {"text", "Real prompt"}}})),
          userPrompt("Second prompt")},
         "Real prompt"},
        {"array holding a non-object gives no text", {userPrompt(Json::array({"text"})), userPrompt("ok")}, "ok"},
        {"prompt of 121 characters truncated", {userPrompt(repeated("b", 121))}, repeated("b", 119) + "\u2026"},
        {"prompt of 120 characters whole", {userPrompt(repeated("b", 120))}, repeated("b", 120)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reduceClaude(c.records).titleReducer.title("stem"), c.title) << c.name;
    }
}

TEST(ClaudeChatReader, ProjectFolderNames)
{
    // Candidates go from the most to the least altered spelling, without duplicates. Here
    // replacing all punctuation and replacing just "/" and "." give the same name, so two names
    // remain.
    EXPECT_EQ(claudeProjectDirectoryNames("/Users/dev/src/app.web"),
              (std::vector<std::string>{"-Users-dev-src-app-web", "-Users-dev-src-app.web"}));
    // In the first name "é" becomes one dash but the emoji two, matching their lengths in UTF-16
    // units; with the slash before it that makes the three dashes at the end. The last name
    // percent-encodes the UTF-8 bytes instead.
    auto names = claudeProjectDirectoryNames("/home/dév/a b/\U0001F600");
    EXPECT_EQ(names, (std::vector<std::string>{"-home-d-v-a-b---", "-home-dév-a b-\U0001F600",
                                               "-home-d%C3%A9v-a%20b-%F0%9F%98%80"}));
    // With both a dot and a non-ASCII letter all five spellings differ: everything replaced, then
    // the dot replaced with "é" plain or encoded, then the dot kept with "é" plain or encoded.
    names = claudeProjectDirectoryNames("/s/é.x");
    EXPECT_EQ(names, (std::vector<std::string>{"-s---x", "-s-é-x", "-s-%C3%A9-x", "-s-é.x", "-s-%C3%A9.x"}));
}

class CodexReaderTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    const std::string uuid = "0199aa00-1111-2222-3333-444455556666";

    std::string sessionFile(const std::string& name, const std::vector<Json>& records, double modified)
    {
        const auto path = folder / name;
        writeFile(path, jsonLines(records));
        // Has to follow the write, which would otherwise leave the current time on the file.
        setModificationTime(path, modified);
        return path;
    }
    static Json meta(const Json& payload) { return {{"type", "session_meta"}, {"payload", payload}}; }
};

TEST_F(CodexReaderTest, SessionMetaFindsTheFirstWorkingDirectoryAndReviewFlags)
{
    // "/x" sits in a record of another type and the next record has no directory, so the third one
    // decides; "/later" is ignored. A subagent named "helper" does not make the session a review.
    const auto path = sessionFile("a.jsonl",
                                  {{{"type", "other"}, {"payload", {{"cwd", "/x"}}}}, meta({{"id", "no cwd"}}),
                                   meta({{"cwd", "/repo"}, {"source", {{"subagent", {{"other", "helper"}}}}}}),
                                   meta({{"cwd", "/later"}})},
                                  1000);
    auto found = readCodexSessionMeta(path);
    EXPECT_EQ(found.workingDirectory, "/repo");
    EXPECT_FALSE(found.isReview);

    // Either mark is enough for a review: the thread source here, or the subagent name "guardian"
    // in the next file.
    sessionFile("b.jsonl", {meta({{"cwd", "/repo"}, {"thread_source", "guardian_review"}})}, 1000);
    EXPECT_TRUE(readCodexSessionMeta(folder / "b.jsonl").isReview);
    sessionFile("c.jsonl", {meta({{"cwd", "/repo"}, {"source", {{"subagent", {{"other", "guardian"}}}}}})}, 1000);
    EXPECT_TRUE(readCodexSessionMeta(folder / "c.jsonl").isReview);
    EXPECT_EQ(readCodexSessionMeta(folder / "missing.jsonl").workingDirectory, std::nullopt);
}

TEST_F(CodexReaderTest, SessionIndexKeepsTheLastRecordOfAnIdSortedById)
{
    // "b" comes first in the file but second in the result. An empty name falls back to the id, a
    // date that does not parse becomes distantPast, and the record without an id is dropped.
    const auto path = sessionFile("session_index.jsonl",
                                  {{{"id", "b"}, {"thread_name", "Old"}},
                                   {{"id", "a"}, {"thread_name", ""}, {"updated_at", "2025-01-02 03:04:05"}},
                                   {{"thread_name", "no id"}},
                                   {{"id", "b"}, {"thread_name", "New"}, {"updated_at", "2025-01-02T03:04:05Z"}}},
                                  1000);
    const auto entries = readCodexSessionIndex(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (IndexedCodexSession{"a", "a", distantPast}));
    EXPECT_EQ(entries[1].title, "New");
    EXPECT_DOUBLE_EQ(seconds(entries[1].updatedAt), 1735787045);
}

TEST_F(CodexReaderTest, SessionTakesTitleTimeAndIdentifierFromTheIndex)
{
    const auto path = sessionFile("rollout-2025-01-01T00-00-00-" + uuid + ".jsonl", {meta({{"cwd", "/repo"}})}, 1000);
    std::map<std::string, IndexedCodexSession> index{
        {uuid, {uuid, "Refactor build", Date(std::chrono::duration<double>(5000))}}};
    // The index wins over the file: its time of 5000 replaces the modification time of 1000. The
    // session's own id is still built from the file name.
    auto session = codexChatSession(path, fileModificationDate(path), index);
    EXPECT_EQ(session.id, "codex-rollout-2025-01-01T00-00-00-" + uuid);
    EXPECT_EQ(session.title, "Refactor build");
    EXPECT_DOUBLE_EQ(seconds(session.updatedAt), 5000);
    EXPECT_EQ(session.providerSessionID, uuid);

    // With an empty index the UUID at the end of the file name serves as title and provider id,
    // and the passed file date as the time.
    session = codexChatSession(path, fileModificationDate(path), {});
    EXPECT_EQ(session.title, uuid);
    EXPECT_DOUBLE_EQ(seconds(session.updatedAt), 1000);
    EXPECT_EQ(session.providerSessionID, uuid);

    // This file is not on disk, so the title comes from the name alone, with underscores turned
    // into spaces. There is no UUID in it and hence no provider id.
    session = codexChatSession(folder / "my_old_session.jsonl", Date{}, {});
    EXPECT_EQ(session.title, "my old session");
    EXPECT_EQ(session.providerSessionID, std::nullopt);

    // An index id found inside the stem when the stem's UUID is not indexed.
    session = codexChatSession(folder / "thread-abc123.jsonl", Date{}, {{"abc123", {"abc123", "By substring", Date{}}}});
    EXPECT_EQ(session.title, "By substring");
}

CopilotChatMetadataReducer reduceCopilot(const std::vector<Json>& events)
{
    CopilotChatMetadataReducer reducer;
    for (const auto& event : events) reducer.consume(event);
    return reducer;
}

// Without a timestamp the key is left out altogether, so the reducer sees an event that carries no
// time.
Json event(const std::string& type, const Json& data, const char* timestamp = nullptr)
{
    Json result{{"type", type}, {"data", data}};
    if (timestamp) result["timestamp"] = timestamp;
    return result;
}

TEST(CopilotChatReader, ReducesIdentifierDirectoryTitleAndTime)
{
    // The context change moves the directory from "/repo" to "/repo/wt", and the resume event
    // without one leaves it there. The blank title is ignored. The last event has a 2030 timestamp
    // but no "data", and it must not count for the time either.
    auto reducer = reduceCopilot({
        event("session.start", {{"sessionId", "s1"}, {"context", {{"cwd", "/repo"}}}}, "2025-01-01T00:00:00Z"),
        event("session.context_changed", {{"cwd", "/repo/wt"}}),
        event("session.resume", Json::object()),
        event("user.message", {{"content", "from agent"}}),
        event("session.title_changed", {{"title", "First"}}),
        event("session.title_changed", {{"title", "  "}}),
        {{"type", "session.title_changed"}, {"timestamp", "2030-01-01T00:00:00Z"}},
    });
    reducer.consume({{"type", "user.message"}, {"agentId", nullptr}, {"data", {{"content", "agent prompt"}}}});
    // Too late to become the prompt, this message still moves the time forward to half a second
    // past midnight on 2 January.
    reducer.consume(event("user.message", {{"content", "  " + repeated("p", 130)}}, "2025-01-02T00:00:00.500Z"));
    EXPECT_EQ(reducer.cwd, "/repo/wt");
    EXPECT_EQ(reducer.title, "First");
    EXPECT_EQ(reducer.prompt, "from agent");
    EXPECT_DOUBLE_EQ(seconds(*reducer.updatedAt), 1735776000.5);

    // Both a title and a prompt are known here, and the title goes first.
    auto metadata = copilotChatMetadata("/logs/s1/events.jsonl", reducer);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->session.id, "copilot-s1");
    EXPECT_EQ(metadata->session.title, "First");
    EXPECT_EQ(metadata->worktreePaths, std::vector<std::string>{"/repo/wt"});
    EXPECT_EQ(metadata->session.providerSessionID, "s1");

    // A second start without context clears the directory; no title or prompt: the id.
    reducer = reduceCopilot({event("session.start", {{"sessionId", "s2"}, {"context", {{"cwd", "relative/dir"}}}}),
                             event("user.message", {{"content", repeated("p", 130)}})});
    // Without a title the prompt is used, cut from 130 characters to 119 and an ellipsis. A
    // relative directory yields no worktree path, and with neither a timestamp nor a file on disk
    // the time is distantPast.
    metadata = copilotChatMetadata("/missing/events.jsonl", reducer);
    EXPECT_EQ(metadata->session.title, repeated("p", 119) + "\u2026");
    EXPECT_TRUE(metadata->worktreePaths.empty());
    EXPECT_EQ(metadata->session.updatedAt, distantPast);
    reducer.consume(event("session.start", {{"sessionId", "s3"}}));
    EXPECT_EQ(reducer.cwd, std::nullopt);
    EXPECT_EQ(copilotChatMetadata("/x", reduceCopilot({event("session.start", {{"sessionId", "x"}})}))->session.title,
              "x");
    // No session.start means no session id, and without an id there is no metadata at all, even
    // though a prompt exists.
    EXPECT_EQ(copilotChatMetadata("/x", reduceCopilot({event("user.message", {{"content", "hi"}})})), std::nullopt);
}

} // namespace
} // namespace tandril
