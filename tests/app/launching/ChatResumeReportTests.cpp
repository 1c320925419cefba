/*
 * Clicks on listed chats and checks that a resume which works stays silent while one which fails
 * is reported once. The first test hands the inspector view its own launching functions and a
 * failure handler, so no program is started. The second drives the whole window: preferences and
 * TERMINAL lead to small scripts, and a log written by one of them proves the resume. Results may
 * come after the click has returned, so both tests wait for them.
 */
#include "app/launching/AgentChatLauncher.h"
#include "app/launching/LaunchResultsView.h"
#include "app/launching/LaunchTestSupport.h"
#include "app/workspace/inspector/ChatsInspectorCard.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/inspector/WorktreeInspectorView.h"

#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tandril {
namespace {

using testing::pumpUntil;

// Answers every question with nothing, so the inspector works without pull requests. The view
// holds on to a pointer, so the object is declared before the view and outlives it.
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

// The one id also goes into the title, the log path and the provider's session id, so the id a
// launcher receives names the row that was clicked.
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

TEST(ChatResume, OnlyAFailedResumeIsReported)
{
    NoHealth health;
    std::vector<ToolLaunchResult> failures;
    WorkspaceInspectorContentView::Handlers handlers;
    handlers.launchFailure = [&](const ToolLaunchResult& result) { failures.push_back(result); };
    WorkspaceInspectorContentView::ChatLaunching launching;
    // Guards resumed, which the launching functions may fill on another thread. failures has no
    // lock of its own, so its handler has to run on the thread that pumps events.
    std::mutex mutex;
    std::vector<std::string> resumed;
    launching.resumeClaude = [&](const std::string& id, const std::string&, const TerminalSettings&) {
        // Thrown before anything is recorded, so this chat counts as a failure only; the
        // exception's text is the message expected at the end.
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
    // All three are clicked without waiting in between; two resumes and one failure account for
    // every click.
    for (auto* row : rows) QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return resumed.size() == 2 && failures.size() == 1;
    }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].toolName, "Claude");
    EXPECT_EQ(failures[0].kind, ToolLaunchResult::Kind::failure);
    EXPECT_EQ(failures[0].message, "Claude was not found.");
}

// The window with a fake `claude` on the terminal settings' PATH and a fake terminal as the
// desktop's terminal: clicking a chat resumes it there and opens no sheet; a chat whose program
// is missing opens the launch results with its failure.
struct ChatResumeWindow : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    tandril::testing::TemporaryFolder tools;
    std::string resumedLog = tools / "claude-ran";
    std::optional<std::string> terminalBefore;

    ChatResumeWindow()
    {
        if (const char* value = std::getenv("TERMINAL")) terminalBefore = value;
        // Writes the working folder and then each argument on a line of its own. No program for
        // the other provider is put here, and its expected failure needs /usr/bin and /bin to have
        // none either.
        tools.program("bin/claude", "printf '%s\\n' \"$PWD\" \"$@\" > '" + resumedLog + "'\n");
        // A terminal runs the command script it is given after "-e".
        ::setenv("TERMINAL", tools.program("terminal/fake-terminal", "shift\nexec \"$1\"\n").c_str(), 1);
        values.preferences->withLock([&](std::any& value) {
            auto& settings = std::any_cast<WorkspacePreferences&>(value).terminalSettings;
            settings.loadsLoginShellEnvironment = false;
            // The slash binds tighter than the plus, so the text is appended to the path of the
            // bin folder, which comes first and wins over an installed program of the same name.
            settings.environmentOverrides = {{Uuid::random(), "PATH", tools / "bin" + ":/usr/bin:/bin"}};
        });
    }
    ~ChatResumeWindow() override
    {
        if (terminalBefore) {
            ::setenv("TERMINAL", terminalBefore->c_str(), 1);
        } else {
            ::unsetenv("TERMINAL");
        }
    }

    // Searches all widgets of the application, hidden ones included, so visibility has to be
    // checked; null when no sheet is shown.
    static const LaunchResultsView* shownSheet()
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* sheet = qobject_cast<LaunchResultsView*>(widget); sheet && sheet->isVisible()) return sheet;
        }
        return nullptr;
    }
};

TEST_F(ChatResumeWindow, AResumedChatOpensNoSheetAndAFailedOneOpensTheLaunchResults)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitForLoad(*view));
    // Canonical, because the temporary folder may be reached through a symbolic link, and this
    // text serves both as the table's key and as the expected working folder.
    const std::string mainPath = std::filesystem::canonical(main).string();
    values.select(repository.id, mainPath);
    const TandrilModel::ChatTable chats{
        {mainPath, {chat(ChatSession::Provider::claude, "c-1"), chat(ChatSession::Provider::copilot, "p-2")}}};
    // Supplies the table again as long as the view has no chats, and returns true once exactly two
    // rows are there in a visible inspector.
    const auto showChats = [&] {
        return pumpUntil([&] {
            // The chat index's own loads may still replace the table.
            if (view->worktreeInspector()->inputs().chats.empty()) view->model().updateChats(chats);
            auto* inspector = view->worktreeInspector()->inspector();
            return inspector && inspector->isVisible() && inspector->chatsCard()->rows().size() == 2;
        });
    };
    ASSERT_TRUE(showChats());
    auto rows = view->worktreeInspector()->inspector()->chatsCard()->rows();

    QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
    // Waits for content, not for the file: the shell creates it empty before printf writes.
    ASSERT_TRUE(tandril::testing::eventually([&] { return !tandril::testing::readFile(resumedLog).empty(); }));
    EXPECT_EQ(tandril::testing::lines(tandril::testing::readFile(resumedLog)),
              (std::vector<std::string>{mainPath, "--resume", "c-1"}));
    // Nothing may come of it: the terminal showing the session is the whole answer.
    EXPECT_FALSE(pumpUntil([] { return shownSheet() != nullptr; }, std::chrono::milliseconds(2000)));

    ASSERT_TRUE(showChats());
    // Fetched anew, as a table replaced in the meantime may have rebuilt the rows and left the old
    // pointers invalid.
    rows = view->worktreeInspector()->inspector()->chatsCard()->rows();
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
    ASSERT_TRUE(pumpUntil([] { return shownSheet() != nullptr; }));
    const auto results = shownSheet()->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].toolName, "Copilot");
    EXPECT_EQ(results[0].kind, ToolLaunchResult::Kind::failure);
}

} // namespace
} // namespace tandril
