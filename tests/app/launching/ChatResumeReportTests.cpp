#include "app/launching/AgentChatLauncher.h"
#include "app/workspace/inspector/ChatsInspectorCard.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"

#include "app/workspace/AppTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace tandril {
namespace {

using testing::pumpUntil;

class NoHealth : public InspectorHealthSource {
public:
    InspectorPullRequestSource* requestModel(const std::string&) const override { return nullptr; }
    std::vector<HostedPullRequest> requests(const std::string&) const override { return {}; }
    std::set<std::string> mergedAncestorHeads(const std::string&, const std::string&,
                                              const std::optional<std::string>&) const override
    {
        return {};
    }
};

ChatSession chat(ChatSession::Provider provider, const std::string& sessionID)
{
    ChatSession session;
    session.id = sessionID;
    session.provider = provider;
    session.title = "Chat " + sessionID;
    session.path = "/logs/" + sessionID + ".jsonl";
    session.updatedAt = Date(std::chrono::duration<double>(1'700'000'000));
    session.providerSessionID = sessionID;
    return session;
}

TEST(ChatResume, AResumedChatIsReportedWithItsTerminalAndAFailureOnlyAsAFailure)
{
    NoHealth health;
    std::vector<ToolLaunchResult> failures;
    std::vector<ToolLaunchResult> successes;
    WorkspaceInspectorContentView::Handlers handlers;
    handlers.launchFailure = [&](const ToolLaunchResult& result) { failures.push_back(result); };
    handlers.launchSucceeded = [&](const ToolLaunchResult& result) { successes.push_back(result); };
    WorkspaceInspectorContentView::ChatLaunching launching;
    std::mutex mutex;
    std::vector<std::string> resumed;
    launching.resumeClaude = [&](const std::string& id, const std::string&, const TerminalSettings&) {
        if (id == "gone") throw AgentChatLauncher::ProgramNotFound("Claude was not found.");
        std::lock_guard lock(mutex);
        resumed.push_back(id);
    };
    launching.resumeCopilot = launching.resumeClaude;
    WorkspaceInspectorContentView view(&health, handlers, launching);

    GitStatus status;
    status.isKnown = true;
    WorkspaceInspectorContentView::Inputs inputs;
    inputs.context = WorkspaceInspectorContentView::Context{
        Repository(Uuid::random(), "app", "/w/app"),
        WorktreeSnapshot("/w/app", "main", std::string("abc123"), status, WorktreeRole::linked, std::nullopt, std::nullopt)};
    inputs.chats = {chat(ChatSession::Provider::claude, "c-1"), chat(ChatSession::Provider::copilot, "p-2"),
                    chat(ChatSession::Provider::claude, "gone")};
    inputs.terminalSettings.chatTerminalApplication = ChatTerminalApplication::ghostty;
    view.setInputs(inputs);
    view.resize(320, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto rows = view.inspector()->chatsCard()->rows();
    ASSERT_EQ(rows.size(), 3u);
    for (auto* row : rows) QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(pumpUntil([&] { return successes.size() + failures.size() == 3; }));

    std::sort(successes.begin(), successes.end(), [](const auto& a, const auto& b) { return a.toolName < b.toolName; });
    ASSERT_EQ(successes.size(), 2u);
    EXPECT_EQ(successes[0].toolName, "Claude");
    EXPECT_EQ(successes[0].kind, ToolLaunchResult::Kind::success);
    EXPECT_EQ(successes[0].message, "Claude resumed in Ghostty.");
    EXPECT_EQ(successes[1].toolName, "Copilot");
    EXPECT_EQ(successes[1].message, "Copilot resumed in Ghostty.");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].toolName, "Claude");
    EXPECT_EQ(failures[0].message, "Claude was not found.");
}

} // namespace
} // namespace tandril
