/*
 * Checks the pruning JSON parser and the path from VS Code's chat storage to session metadata:
 * file URLs, workspace descriptions, session records and whole session files. The session tests
 * build records as Json values and pass them to `reduce`, which serialises each one, parses it
 * back and feeds it in order to a single reducer before asking for the metadata. `initial` makes
 * the kind 0 record that sets the state; records of other kinds then change that state, so their
 * order matters. Tests that need files write them into a temporary folder of their own.
 */
#include "services/chats/PruningJsonParser.h"
#include "services/chats/VSCodeChatReader.h"

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::setModificationTime;
using testing::TemporaryFolder;
using testing::writeFile;

TEST(PruningJsonParser, ReadsJson5AndStrictJsonOnlyWhereAsked)
{
    const std::string json5 = "// comment\n{unquoted: 'single', \"n\": +0x1F, list: [1, 2,], /* c */ f: .5,}";
    auto value = parseJsonPruning(json5, {.json5 = true});
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["unquoted"], "single");
    // Json5 allows the plus sign and hexadecimal: 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ((*value)["n"], 31.0);
    EXPECT_EQ((*value)["list"], Json::array({1, 2}));
    // Without options the parser is strict, so the text that was just accepted is refused.
    EXPECT_EQ(parseJsonPruning(json5), std::nullopt);
    EXPECT_EQ(parseJsonPruning("{\"a\":1} x"), std::nullopt);
    // The byte 0xFF never occurs in valid UTF-8, so the document is refused even though the byte
    // sits inside a string.
    EXPECT_EQ(parseJsonPruning("{\"a\":\"\xFF\"}"), std::nullopt);
    // The brackets balance, so this is well-formed JSON; it is the nesting of 600 levels that gets
    // it refused.
    EXPECT_EQ(parseJsonPruning(std::string(600, '[') + std::string(600, ']')), std::nullopt);
    EXPECT_EQ(*parseJsonPruning(R"({"s":"\u00e9\ud83d\ude00","i":-12,"d":1e2})"),
              (Json{{"s", "é\U0001F600"}, {"i", -12}, {"d", 100.0}}));

    // The filter gets the path of the enclosing container and the key. It decides only at the
    // root, where the path is empty, and lets everything deeper through. So "x" survives inside
    // "a", while "b" goes with its whole subtree.
    const JsonKeyFilter onlyA = [](const JsonPath& path, std::string_view key) { return !path.empty() || key == "a"; };
    EXPECT_EQ(*parseJsonPruning(R"({"a":{"x":1},"b":{"deep":[1,2,{"z":"q"}]}})", {.filter = &onlyA}),
              (Json{{"a", {{"x", 1}}}}));
}

TEST(VSCodeChatReader, FileURLsMustBeLocal)
{
    EXPECT_EQ(vscodeFileURL("file:///Users/me/My%20Project"), "/Users/me/My Project");
    EXPECT_EQ(vscodeFileURL("file://localhost/srv/app"), "/srv/app");
    EXPECT_EQ(vscodeFileURL("file://server/share"), std::nullopt);
    // The host is compared with case, so only the lower-case spelling of localhost counts as
    // local.
    EXPECT_EQ(vscodeFileURL("file://LOCALHOST/srv"), std::nullopt);
    EXPECT_EQ(vscodeFileURL("vscode-remote://ssh-remote+box/home/me"), std::nullopt);
    EXPECT_EQ(vscodeFileURL("/Users/me/plain"), std::nullopt);
    EXPECT_EQ(vscodeFileURL(42), std::nullopt);
}

TEST(VSCodeChatReader, WorkspaceFoldersFromFolderOrWorkspaceFile)
{
    TemporaryFolder folder;
    writeFile(folder / "single.json", R"({"folder": "file:///Users/me/app%20one"})");
    EXPECT_EQ(readVSCodeWorkspacePaths(folder / "single.json").paths, std::vector<std::string>{"/Users/me/app one"});

    writeFile(folder / "remote.json", R"({"folder": "vscode-remote://box/home"})");
    // A remote folder is not an error: the result equals a default-constructed value, with no
    // paths and no configuration path.
    EXPECT_EQ(readVSCodeWorkspacePaths(folder / "remote.json"), VSCodeWorkspaceFolders{});

    const auto workspaceFile = folder / "team.code-workspace";
    // Relative paths are resolved against the folder holding the workspace file, and dot segments
    // are folded. For a file in /tmp/x, '../app/./web' becomes /tmp/app/web.
    writeFile(workspaceFile, "{ // JSON5\n folders: [ {path: '../app/./web'}, {uri: 'file:///srv/api'}, ], }");
    writeFile(folder / "multi.json", "{\"workspace\": \"file://" + workspaceFile + "\"}");
    auto folders = readVSCodeWorkspacePaths(folder / "multi.json");
    const auto parent = folder.path().substr(0, folder.path().rfind('/'));
    EXPECT_EQ(folders.paths, (std::vector<std::string>{parent + "/app/web", "/srv/api"}));
    EXPECT_EQ(folders.configurationPath, workspaceFile);

    // One entry of the wrong type, here the bare string 'b', discards the entire list, including
    // the valid 'a'. The configuration path is still reported.
    writeFile(workspaceFile, "{folders: [{path: 'a'}, 'b']}");
    folders = readVSCodeWorkspacePaths(folder / "multi.json");
    EXPECT_TRUE(folders.paths.empty());
    EXPECT_EQ(folders.configurationPath, workspaceFile);
}

Json initial(const Json& session)
{
    return {{"kind", 0}, {"v", session}};
}

// The fixed storage path matters to callers: its name without the extension, "my chat", ends the
// session id they expect. The workspace folders are what the session falls back on when it names
// no directory itself.
std::optional<IndexedChatMetadata> reduce(const std::vector<Json>& records,
                                          const std::vector<std::string>& workspace = {"/work/app"})
{
    VSCodeChatMetadataReducer reducer;
    for (const auto& record : records) {
        // Through the pruning record parser, as the index reads them.
        Json parsed;
        EXPECT_TRUE(parseVSCodeSessionRecord(record.dump(), parsed));
        reducer.consume(parsed);
    }
    return reducer.metadata("/storage/ws/chatSessions/my chat.jsonl", workspace);
}

// A request with this agent lets a session claim working paths; a session whose only request has
// another agent gets none.
const Json copilotAgent = {{"extensionId", {{"value", "GitHub.Copilot-Chat"}}}};

TEST(VSCodeChatReader, SessionFromInitialStateAndMutations)
{
    const Json session{{"sessionId", "s1"},
                       {"creationDate", 1000000},
                       {"responderUsername", "huge and dropped"},
                       {"requests",
                        Json::array({{{"message", {{"text", "  First   prompt "}, {"parts", Json::array()}}},
                                      {"timestamp", 2000000},
                                      {"response", "dropped"},
                                      {"agent", copilotAgent}}})}};
    auto metadata = reduce({initial(session)});
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->session.id, "copilot-vscode-/storage/ws/chatSessions/my chat");
    // The title comes from the first prompt, with the ends trimmed and inner runs of spaces
    // reduced to one.
    EXPECT_EQ(metadata->session.title, "First prompt");
    // Timestamps in the records are milliseconds and the result counts seconds: 2000000 / 1000 =
    // 2000. The request's time wins over the earlier creation date.
    EXPECT_EQ(metadata->session.updatedAt.time_since_epoch().count(), 2000);
    EXPECT_EQ(metadata->session.providerSessionID, "s1");
    EXPECT_EQ(metadata->worktreePaths, std::vector<std::string>{"/work/app"});
    EXPECT_TRUE(metadata->usesWorkspacePaths);
    EXPECT_EQ(metadata->session.launchTarget(), std::nullopt);

    // A mutation before the initial record has no effect; a later initial record replaces all.
    metadata = reduce({{{"kind", 1}, {"k", {"customTitle"}}, {"v", "Early"}}, initial(session)});
    EXPECT_EQ(metadata->session.title, "First prompt");

    metadata = reduce({initial(session), {{"kind", 1}, {"k", {"customTitle"}}, {"v", std::string(130, 'c')}}});
    // Titles are limited to 120 characters, the ellipsis included: of 130 characters, 119 are kept
    // and one is the ellipsis.
    EXPECT_EQ(metadata->session.title, std::string(119, 'c') + "\u2026");
    metadata = reduce({initial(session), {{"kind", 1}, {"k", {"customTitle"}}, {"v", "Named"}},
                       {{"kind", 1}, {"k", {"customTitle"}}, {"v", "   "}}});
    // A blank custom title counts as none, so the title falls back to the prompt and not to the
    // earlier "Named".
    EXPECT_EQ(metadata->session.title, "First prompt");

    // Appends at "i" equal to the count, none beyond it, replacement at 0.
    const Json second{{"message", {{"text", "Second"}}}, {"timestamp", 3000000}};
    // The session holds one request, so index 1 is the end of the list. The appended request is
    // newer, which moves the update time from 2000 to 3000.
    metadata = reduce({initial(session), {{"kind", 2}, {"k", {"requests"}}, {"v", {second}}, {"i", 1}}});
    EXPECT_EQ(metadata->session.updatedAt.time_since_epoch().count(), 3000);
    metadata = reduce({initial(session), {{"kind", 2}, {"k", {"requests"}}, {"v", {second}}, {"i", 5}}});
    EXPECT_EQ(metadata->session.updatedAt.time_since_epoch().count(), 2000);
    metadata = reduce({initial(session), {{"kind", 2}, {"k", {"requests"}}, {"v", {second}}, {"i", 0}}});
    EXPECT_EQ(metadata->session.title, "Second");

    // Irrelevant and too deep paths are ignored; deleting a request leaves null: no requests.
    metadata = reduce({initial(session), {{"kind", 1}, {"k", {"requests", 0, "response"}}, {"v", "x"}},
                       {{"kind", 1}, {"k", Json(std::vector<std::string>(64, "requests"))}, {"v", "x"}}});
    // The request and its agent are untouched by both records, so the workspace path still
    // applies.
    EXPECT_EQ(metadata->worktreePaths, std::vector<std::string>{"/work/app"});
    metadata = reduce({initial(session), {{"kind", 3}, {"k", {"requests", 0}}}});
    EXPECT_TRUE(metadata->worktreePaths.empty());
    EXPECT_FALSE(metadata->usesWorkspacePaths);
}

TEST(VSCodeChatReader, AgentRuleAndWorkingDirectory)
{
    Json session{{"sessionId", "s1"},
                 {"requests", Json::array({{{"message", "hi"}, {"agent", {{"extensionId", "other.agent"}}}}})}};
    auto metadata = reduce({initial(session)});
    EXPECT_TRUE(metadata->worktreePaths.empty());
    EXPECT_EQ(metadata->session.title, "hi");

    // A working directory given by the session takes precedence over the workspace folders, which
    // is why the flag below is false.
    session["workingDirectory"] = "file:///work/wt";
    session["requests"][0]["agent"] = copilotAgent;
    metadata = reduce({initial(session)});
    EXPECT_EQ(metadata->worktreePaths, std::vector<std::string>{"/work/wt"});
    EXPECT_FALSE(metadata->usesWorkspacePaths);

    // A plain path is not a file URL, so it gives no directory. It still counts as given: the
    // workspace folders are not used in its place.
    session["workingDirectory"] = "/work/wt";
    metadata = reduce({initial(session)});
    EXPECT_TRUE(metadata->worktreePaths.empty());
    EXPECT_FALSE(metadata->usesWorkspacePaths);

    // With neither a session id nor a request there is nothing to report. An id alone is enough,
    // as the next case shows, and then also serves as the title.
    EXPECT_EQ(reduce({initial({{"requests", Json::array()}})}), std::nullopt);
    metadata = reduce({initial({{"sessionId", "only-id"}})});
    EXPECT_EQ(metadata->session.title, "only-id");
    EXPECT_TRUE(metadata->worktreePaths.empty());
}

TEST(VSCodeChatReader, WholeDocumentsAndSessionFileSelection)
{
    TemporaryFolder folder;
    const auto path = folder / "b.json";
    writeFile(path, "{sessionId: 'doc', requests: [{message: {text: 'From JSON5'}},], // end\n}");
    // The document carries no timestamps, so the file's modification time becomes the update time.
    setModificationTime(path, 4242);
    auto metadata = readVSCodeSession(path, {"/w"});
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->session.title, "From JSON5");
    EXPECT_EQ(metadata->session.updatedAt.time_since_epoch().count(), 4242);
    EXPECT_EQ(metadata->session.id, "copilot-vscode-" + folder / "b");
    writeFile(path, "not json");
    EXPECT_EQ(readVSCodeSession(path, {}), std::nullopt);

    // When both forms of a session exist, the .jsonl file replaces the .json one. Extensions are
    // matched with case, which leaves out "c.JSON".
    EXPECT_EQ(vscodeSessionFileNames({"a.json", "a.jsonl", "b.json", "notes.txt", "c.JSON"}),
              (std::vector<std::string>{"a.jsonl", "b.json"}));
}

} // namespace
} // namespace tandril
