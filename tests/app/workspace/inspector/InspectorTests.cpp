/*
 * These tests build the inspector's rows and cards, and then the whole content view, from
 * snapshots and chats made here, and check the texts, the visible cards and the actions that come
 * out. Data goes in through setters such as setInputs() and setChats(), or through a fake source
 * that emits changed(); actions come back through callbacks that write to a log. Animations, focus
 * changes and launches on worker threads finish later, so the tests wait for those before
 * checking. Locale and data folders are overridden wherever a text or an icon depends on them.
 */
#include "app/concurrency/Scheduler.h"
#include "app/launching/AgentChatLauncher.h"
#include "app/workspace/inspector/PullRequestModelSource.h"
#include "app/workspace/inspector/ChatProviderIcon.h"
#include "app/workspace/inspector/ChatsInspectorCard.h"
#include "app/workspace/inspector/InspectorRow.h"
#include "app/workspace/inspector/PullRequestsInspectorCard.h"
#include "app/workspace/inspector/StatusInspectorCard.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/inspector/WorktreeInspectorView.h"

#include "../AppTestSupport.h"
#include "support/LocaleOverride.h"
#include "support/EnvironmentOverride.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace tandril {
namespace {

using testing::EnvironmentOverride;

using testing::LocaleOverride;

using testing::pumpUntil;

// Every chat has the same fixed time, and a transcript path built from its id, so "codex-1" gives
// "/logs/codex-1.jsonl". A session without a provider identifier can't be resumed, only shown.
ChatSession chat(const std::string& id, ChatSession::Provider provider, std::optional<std::string> sessionID)
{
    ChatSession session;
    session.id = id;
    session.provider = provider;
    session.title = "Title of " + id;
    session.path = "/logs/" + id + ".jsonl";
    session.updatedAt = Date(std::chrono::duration<double>(1'700'000'000));
    session.providerSessionID = std::move(sessionID);
    return session;
}

// The status is marked as known with all counts at zero, and there is no branch metadata, which
// the status card shows as "Unknown" until a test adds some.
WorktreeSnapshot worktree(const std::string& path, WorktreeRole role = WorktreeRole::linked)
{
    GitStatus status;
    status.isKnown = true;
    WorktreeSnapshot snapshot(path, "feature", std::string("abc123"), status, role, std::nullopt, std::nullopt);
    return snapshot;
}

TEST(InspectorRow, OneLineValuesShortenInTheMiddleAndKeepTheWholeValueAsTooltip)
{
    const QString path = "/Users/someone/Developer/a/very/long/path/to/the/worktree/folder/end";
    InspectorRow row("Path", path, true, 1);
    row.resize(200, 30);
    row.show();
    EXPECT_TRUE(row.shownValue().contains(QChar(0x2026)));
    EXPECT_TRUE(row.shownValue().startsWith("/"));
    EXPECT_TRUE(row.shownValue().endsWith("end"));
    // Without a line limit the value is not shortened, even though this row has never been given a
    // width.
    InspectorRow unlimited("Title", path, false, std::nullopt);
    EXPECT_EQ(unlimited.shownValue(), path);
}

// What a selection of the shortened text stands for in the whole value.
TEST(InspectorRow, ASelectionOfTheShortenedTextStandsForThePartOfTheValueItCovers)
{
    const QString value = "Keep the sidebar scroll position when a repository refreshes in the background";
    // start and length count characters of the shown text, not of the value.
    struct Case {
        const char* name;
        QString shown;
        int start;
        int length;
        QString expected;
    };
    // The line break at index 23 replaces the value's space, so 15 characters from 17 cover
    // "scroll", the break and "position" and give "scroll position". The final ellipsis stands for
    // everything after "repo", so a selection that includes it runs to the end of the value.
    const QString wrapped = "Keep the sidebar scroll\nposition when a repo\u2026";
    // The first 13 characters and the last 10 come straight from the value. The ellipsis at index
    // 13 stands for the 55 characters between them in the value's 78, and a selection of it alone
    // gives just those.
    const QString middle = "Keep the side\u2026background";
    const std::vector<Case> cases = {
        {"all of a wrapped and cut text", wrapped, 0, int(wrapped.size()), value},
        {"its first word", wrapped, 0, 4, "Keep"},
        {"across the line break", wrapped, 17, 15, "scroll position"},
        {"from the second line to the ellipsis", wrapped, 24, int(wrapped.size()) - 24,
         value.mid(value.indexOf("position"))},
        {"all of a text cut in the middle", middle, 0, int(middle.size()), value},
        {"the ellipsis alone", middle, 13, 1, value.mid(13, value.size() - 13 - 10)},
        {"the tail after the ellipsis", middle, 14, 10, "background"},
        {"nothing", wrapped, 3, 0, ""},
        {"a text shown whole", value, 5, 3, "the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceOfShownSelection(c.shown, value, c.start, c.length), c.expected);
    }
}

// Rows align their caption and their value on one first baseline, also where the value is
// monospaced and smaller; a selected value copies the whole text the selection stands for.
TEST(InspectorRow, ValuesShareTheFirstBaselineAndCopyWhatTheSelectionStandsFor)
{
    // Long enough to overflow two lines at the window's width of 260, which the test needs for an
    // ellipsis at the end.
    const QString title = "Keep the sidebar's scroll position when a repository refreshes in the background "
                          "and the list of worktrees changes underneath it";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* branch = new InspectorRow("Target", "main", true, 2);
    auto* row = new InspectorRow("Title", title, false, 2);
    row->setValueSelectable(true);
    layout->addWidget(branch);
    layout->addWidget(row);
    window.resize(260, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Adds the font's ascent to the top of the label's contents, in window coordinates, so that
    // labels with different parents and fonts can be compared.
    auto baseline = [](QLabel* label) {
        return label->mapTo(label->window(), QPoint(0, label->contentsRect().top() + label->fontMetrics().ascent())).y();
    };
    const auto labels = branch->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // If both fonts had the same ascent, equal baselines would prove nothing about the alignment.
    EXPECT_NE(labels[0]->fontMetrics().ascent(), labels[1]->fontMetrics().ascent()) << "the two fonts differ";
    EXPECT_EQ(baseline(labels[0]), baseline(labels[1]));

    ASSERT_TRUE(row->shownValue().endsWith(QChar(0x2026))) << row->shownValue().toStdString();
    QLabel* value = nullptr;
    // The row has a label for the caption as well; the value's label is found by the text it
    // shows.
    for (auto* label : row->findChildren<QLabel*>()) {
        if (label->text() == row->shownValue()) value = label;
    }
    ASSERT_TRUE(value);
    // The copy key goes to whichever widget has the focus, so the value must have taken it before
    // any key is sent.
    QTest::mouseClick(value, Qt::LeftButton, {}, QPoint(2, value->height() / 2));
    ASSERT_TRUE(pumpUntil([&] { return value->hasFocus(); }));
    value->setSelection(0, int(value->text().size()));
    // Cleared first, so that text left from before can't make the check pass.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The whole shown text is selected, ellipsis included, so the copy is the full title without
    // the line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), title);
    value->setSelection(0, 4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Keep");
}

TEST(StatusInspectorCard, RowsFollowTheSnapshot)
{
    auto snapshot = worktree("/w/app");
    // Both counts are written even when they are zero, so the row keeps its form.
    EXPECT_EQ(StatusInspectorCard::divergenceText(snapshot.status), QString::fromUtf8("\u21910 \u21930"));
    snapshot.status.aheadCount = 2;
    snapshot.status.changedCount = 3;
    StatusInspectorCard card(snapshot);
    EXPECT_EQ(card.row(0)->value(), QString::fromUtf8("\u21912 \u21930"));
    EXPECT_EQ(card.row(1)->value(), "3 files");
    EXPECT_EQ(card.row(2)->value(), "feature");
    EXPECT_EQ(card.row(3)->value(), "/w/app");
    // Three cases to keep apart: no metadata at all is "Unknown", metadata without a remote branch
    // is "None", and a branch known to be gone is "Deleted on remote".
    EXPECT_EQ(card.row(4)->value(), "Unknown");
    snapshot.branchMetadata = WorktreeBranchMetadata{};
    card.setWorktree(snapshot);
    EXPECT_EQ(card.row(4)->value(), "None");
    snapshot.branchMetadata->remoteBranch = RemoteBranchState::deleted;
    card.setWorktree(snapshot);
    EXPECT_EQ(card.row(4)->value(), "Deleted on remote");
}

// Records what a chats card asks for. The actions keep a pointer to this object, so it is declared
// before the card in every test.
struct Calls {
    int refreshes = 0;
    std::vector<std::string> launched;
    std::vector<std::string> revealed;
    ChatsInspectorCard::Actions actions()
    {
        return {[this] { ++refreshes; }, [this](const ChatSession& c) { launched.push_back(c.id); },
                [this](const ChatSession& c) { revealed.push_back(c.id); }};
    }
};

TEST(ChatsInspectorCard, StatesAndRowActions)
{
    Calls calls;
    ChatsInspectorCard card(calls.actions());
    card.resize(320, 300);
    card.show();
    EXPECT_EQ(card.countText(), "0");
    EXPECT_TRUE(card.showsEmptySummary());

    // One chat for each way a row can behave. The first can be opened in its application; the
    // second has an identifier, but its provider offers no resuming here; the third has no
    // identifier. The last two fall back to their transcript.
    card.setChats({chat("codex-1", ChatSession::Provider::codex, "id-1"),
                   chat("copilot-vscode-2", ChatSession::Provider::copilotVSCode, "s2"),
                   chat("claude-3", ChatSession::Provider::claude, std::nullopt)});
    EXPECT_EQ(card.countText(), "3");
    ASSERT_EQ(card.rows().size(), 3u);
    EXPECT_EQ(card.rows()[0]->menuTitles(), (QStringList{"Open in Codex", "Show Transcript in File Manager"}));
    EXPECT_EQ(card.rows()[1]->menuTitles(), QStringList{"Show Transcript in File Manager"});
    EXPECT_EQ(ChatsInspectorCard::rowToolTip(card.rows()[2]->chat()), "Show Transcript in File Manager");
    // Activating a row does the first thing its menu offers, so each chat ends up in exactly one
    // of the two lists.
    for (auto* row : card.rows()) row->activate();
    EXPECT_EQ(calls.launched, std::vector<std::string>{"codex-1"});
    EXPECT_EQ(calls.revealed, (std::vector<std::string>{"copilot-vscode-2", "claude-3"}));

    ASSERT_TRUE(pumpUntil([&] { return card.rows()[0]->isVisible(); }));
    card.toggleButton()->click();
    // The state changes with the click, while the rows stay visible until the closing animation
    // ends.
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(card.countText(), "3");
    // The list closes over 0.15 s, then opens again.
    EXPECT_TRUE(card.rows()[0]->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !card.rows()[0]->isVisible(); }));
    card.toggleButton()->click();
    EXPECT_TRUE(card.isExpanded());
    // A row can be visible while its height is still zero at the start of the opening, so both are
    // waited for.
    ASSERT_TRUE(pumpUntil([&] { return card.rows()[2]->isVisible() && card.rows()[2]->height() > 0; }));
    card.refreshButton()->click();
    EXPECT_EQ(calls.refreshes, 1);
}

// The count is written as the locale writes numbers, and follows a change of the locale while
// the card is up.
TEST(ChatsInspectorCard, TheCountFollowsAChangeOfLocale)
{
    LocaleOverride english(QLocale(QLocale::English, QLocale::UnitedStates));
    Calls calls;
    ChatsInspectorCard card(calls.actions());
    card.setChats({chat("a", ChatSession::Provider::claude, "s"), chat("b", ChatSession::Provider::codex, "t"),
                   chat("c", ChatSession::Provider::codex, "u")});
    card.show();
    EXPECT_EQ(card.countText(), "3");
    {
        // The block ends this override before the second event is sent, so that the card finds the
        // English locale again.
        LocaleOverride arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
        QEvent change(QEvent::LocaleChange);
        // The card learns of the change from this event, which the test sends to the application
        // itself.
        QApplication::sendEvent(qApp, &change);
        EXPECT_EQ(card.countText(), QLocale(QLocale::Arabic, QLocale::Egypt).toString(3));
        // Makes sure that the Arabic count really looks different; otherwise the check above would
        // pass for a card that never updated.
        EXPECT_NE(card.countText(), "3");
    }
    QEvent back(QEvent::LocaleChange);
    QApplication::sendEvent(qApp, &back);
    EXPECT_EQ(card.countText(), "3");
}

// Whatever the time zone, 1'700'000'000 falls in November 2023; the time under a chat has hours
// and minutes but no seconds.
TEST(ChatsInspectorCard, DatesAreAbbreviatedInTheUsersLocale)
{
    // Both patterns are needed: a time with seconds also contains a match for the one with
    // minutes, so finding minutes alone would not rule seconds out.
    const QRegularExpression seconds(QStringLiteral("\\d:\\d\\d:\\d\\d"));
    const QRegularExpression minutes(QStringLiteral("\\d:\\d\\d"));
    for (const auto& [locale, month] : {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "Nov"},
                                        std::pair{QLocale(QLocale::French, QLocale::France), "nov."}}) {
        // Set before the card exists, so the date is written in this locale from the start. It
        // ends with each round of the loop.
        LocaleOverride override(locale);
        Calls calls;
        ChatsInspectorCard card(calls.actions());
        card.setChats({chat("c", ChatSession::Provider::claude, "s")});
        ASSERT_EQ(card.rows().size(), 1u);
        const QString text = card.rows()[0]->dateText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(month)) && text.contains("2023")) << text.toStdString();
        EXPECT_TRUE(text.contains(minutes)) << text.toStdString();
        EXPECT_FALSE(text.contains(seconds)) << text.toStdString();
    }
}

// An agent whose desktop application is installed shows that application's icon, in the chats
// card as in the icon on its own; without one, or for agents without an application, the tile.
TEST(ChatProviderIcon, TheInstalledApplicationsIconReplacesTheTile)
{
    QTemporaryDir data;
    // Only the sandbox's applications count, never the host's.
    EnvironmentOverride home("XDG_DATA_HOME", (data.path() + "/home").toStdString());
    // This folder is never created, so the system-wide search finds no entries.
    EnvironmentOverride dirs("XDG_DATA_DIRS", (data.path() + "/none").toStdString());
    // A plain red that differs from the tiles' own colours, so one pixel is enough to tell the
    // icon from the tile.
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(data.path() + "/claude.png"));

    // A point inside the rounded square, clear of the tile's symbol.
    auto colourAt = [](QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point); };
    // Allows some deviation from pure red, since the image is drawn at another size than its own.
    auto isRed = [](const QColor& colour) { return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60; };
    // Both icons are made before any application is installed, and the same objects are drawn
    // again afterwards.
    ChatProviderIcon claude(ChatSession::Provider::claude, 22);
    ChatProviderIcon codex(ChatSession::Provider::codex, 22);
    // Drawing once with no entry present also proves that the earlier miss isn't kept: the same
    // widget has to turn red after the entry is written.
    EXPECT_EQ(colourAt(claude, {2, 11}), ChatProviderIcon::fill(ChatSession::Provider::claude, claude.palette()));

    QDir().mkpath(data.path() + "/home/applications");
    for (const char* identifier : {"com.anthropic.claudefordesktop", "com.openai.codex"}) {
        QFile entry(data.path() + "/home/applications/" + identifier + ".desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Codex's entry names no icon: the tile stays.
        const QString icon = QString(identifier).contains("anthropic") ? "Icon=" + data.path() + "/claude.png\n" : "";
        entry.write(("[Desktop Entry]\nType=Application\nName=Agent\nExec=agent\n" + icon).toUtf8());
    }
    EXPECT_TRUE(isRed(colourAt(claude, {2, 11})));
    EXPECT_EQ(colourAt(codex, {2, 11}), ChatProviderIcon::fill(ChatSession::Provider::codex, codex.palette()));

    Calls calls;
    ChatsInspectorCard card(calls.actions());
    card.setChats({chat("c", ChatSession::Provider::claude, "s"), chat("p", ChatSession::Provider::copilot, "t")});
    card.resize(320, 200);
    auto* row = card.rows()[0];
    // The card is not shown in this test, so the row is given its size by hand before it is drawn.
    // The point checked lies at the left edge, halfway down its 34 pixels, where the icon is.
    row->resize(300, 34);
    EXPECT_TRUE(isRed(colourAt(*row, {2, 17})));
    auto* copilot = card.rows()[1];
    copilot->resize(300, 34);
    // No desktop entry was written for this provider, so its row keeps the tile beside a row that
    // has an icon.
    EXPECT_EQ(colourAt(*copilot, {2, 17}), ChatProviderIcon::fill(ChatSession::Provider::copilot, copilot->palette()));
}

// Plays the source of pull requests without loading anything. A test reads from loads what the
// card asked for, and decides with publish() what the card gets to show.
class FakePullRequests : public InspectorPullRequestSource {
public:
    State current;
    std::optional<std::string> error;
    struct Load {
        std::string path;
        std::uint64_t revision;
        bool force;
        // The card receives a copy of this task, and cancelling that copy shows here, which is how
        // the tests see that a load was given up.
        Task task;
    };
    std::vector<Load> loads;

    // The default state is the one the card shows as "Loading…".
    State state() const override { return current; }
    std::optional<std::string> refreshError() const override { return error; }
    Task load(const std::string& path, const std::string&, const std::vector<HostingAccount>&, std::uint64_t revision,
              bool force) override
    {
        loads.push_back({path, revision, force, Task()});
        return loads.back().task;
    }
    // The card reads the state, and the error with it, when changed() arrives; a test that wants
    // an error therefore sets it before calling this.
    void publish(State state)
    {
        current = std::move(state);
        emit changed();
    }
};

TEST(PullRequestsInspectorCard, LoadRestartsOnlyWhenItsKeyChanges)
{
    FakePullRequests model;
    PullRequestsInspectorCard card(&model, nullptr, nullptr);
    auto snapshot = worktree("/w/app");
    card.setInputs(snapshot, {});
    // The same inputs a second time are not a new reason to load, so a mere redraw doesn't restart
    // the request.
    card.setInputs(snapshot, {});
    ASSERT_EQ(model.loads.size(), 1u);
    EXPECT_FALSE(model.loads[0].force);

    card.refresh();
    ASSERT_EQ(model.loads.size(), 2u);
    // An explicit refresh replaces the load that is still running, and is the one case here that
    // passes force.
    EXPECT_TRUE(model.loads[0].task.isCancelled());
    EXPECT_TRUE(model.loads[1].force);

    // The inputs are the accounts, whether the card is visible, and the revision. Hiding the card
    // cancels the running load.
    card.setInputs(snapshot, {{}, false, 0});
    EXPECT_TRUE(model.loads[1].task.isCancelled());
    EXPECT_EQ(model.loads.size(), 2u); // hidden: nothing is loaded
    card.setInputs(snapshot, {{}, true, 0});
    ASSERT_EQ(model.loads.size(), 3u);
    // Becoming visible again loads anew, but the earlier forced refresh must not carry over to it.
    EXPECT_FALSE(model.loads[2].force);
    snapshot.head = "def456";
    // The head and the revision change together and still cause a single load, which carries the
    // new revision.
    card.setInputs(snapshot, {{}, true, 7});
    ASSERT_EQ(model.loads.size(), 4u);
    EXPECT_EQ(model.loads[3].revision, 7u);
    // Coming back to the application loads again although no input has changed, without force.
    card.applicationBecameActive();
    ASSERT_EQ(model.loads.size(), 5u);
    EXPECT_FALSE(model.loads[4].force);
}

TEST(PullRequestsInspectorCard, StatesShowTitlesNumbersAndPrompts)
{
    FakePullRequests model;
    int opened = 0;
    PullRequestsInspectorCard card(&model, [&] { ++opened; }, nullptr);
    EXPECT_EQ(card.titleText(), "Pull Requests");
    EXPECT_EQ(card.stateText(), "Loading…");

    // A host that is not one of the known public ones, so the prompt has to name the host itself.
    model.publish({InspectorPullRequestSource::State::Kind::connect, HostingRemote{"git.example.com", "a/b", "x"}});
    EXPECT_EQ(card.titleText(), "Pull Requests");
    EXPECT_TRUE(card.stateText().contains("git.example.com"));
    // The form is filled in from the remote: its host, with GitHub as the service where the host
    // doesn't tell, and no account to edit.
    const auto setup = PullRequestsInspectorCard::connectSetup(model.current.remote);
    EXPECT_EQ(setup.service, HostingService::github);
    EXPECT_EQ(setup.host, "git.example.com");
    EXPECT_EQ(setup.account, std::nullopt);

    HostingAccount gitlab;
    gitlab.service = HostingService::gitlab;
    HostedPullRequest request;
    request.number = 42;
    request.title = "Make it fast";
    request.url = "https://gitlab.com/a/b/-/merge_requests/42";
    request.state = HostedPullRequestState::merged;
    request.mergedAt = Date(std::chrono::duration<double>(1'700'000'000));
    {
        // The merge date: the abbreviated date of the user's locale, without a time.
        LocaleOverride english(QLocale(QLocale::English, QLocale::UnitedStates));
        // Published while the English locale is set, because the date's text is made when the card
        // takes in the state.
        model.publish({InspectorPullRequestSource::State::Kind::loaded, HostingRemote{"gitlab.com", "a/b", "x"},
                       gitlab, {request}});
        QString merged;
        // InspectorRow has no meta-object of its own, so it is told apart by its C++ type.
        for (auto* widget : card.findChildren<QWidget*>()) {
            auto* row = dynamic_cast<InspectorRow*>(widget);
            if (row && row->label() == "Merged") merged = row->value();
        }
        // A colon would mean that a time had been written after the date.
        EXPECT_TRUE(merged.contains("Nov") && merged.contains("2023") && !merged.contains(':')) << merged.toStdString();
    }
    // The account's service decides the wording: for GitLab the title says "Merge Requests" and
    // numbers are written with "!" where GitHub has "#".
    EXPECT_EQ(card.titleText(), "Merge Requests");
    EXPECT_EQ(card.requestNumberTexts(), QStringList{"!42"});
    EXPECT_FALSE(card.showsRefreshError());

    model.error = "timeout";
    // A failed refresh doesn't replace the loaded state: the card shows the empty list's text and
    // the error note together.
    model.publish({InspectorPullRequestSource::State::Kind::loaded, HostingRemote{"gitlab.com", "a/b", "x"}, gitlab, {}});
    EXPECT_EQ(card.stateText(), "No merge requests for this branch.");
    EXPECT_TRUE(card.showsRefreshError());
    // The note's symbol is drawn, not a warning sign in its text.
    EXPECT_FALSE(card.refreshErrorIcon()->pixmap().isNull());
    for (auto* label : card.findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QChar(0x26A0)));
}

TEST(PullRequestModelSource, TheHostingModelDrivesTheCard)
{
    HostedPullRequest request;
    request.number = 7;
    request.url = "https://github.com/o/r/pull/7";
    // The real model, with its three outside needs replaced: finding the remote, fetching the
    // requests and reading the clock. Model, adapter and card are declared in this order because
    // each holds a pointer to the one before.
    PullRequestInspectorModel model(
        [](const std::string&, std::stop_token) -> std::optional<HostingRemote> {
            return HostingRemote{"github.com", "o/r", "feature"};
        },
        [request](const HostingRemote&, const HostingAccount&, std::stop_token) {
            return std::vector<HostedPullRequest>{request};
        },
        [] { return Date(std::chrono::duration<double>(1'700'000'000)); }, std::make_shared<FakeScheduler>());
    PullRequestModelSource source(&model);
    PullRequestsInspectorCard card(&source, nullptr, nullptr);

    // Without an account on the remote's host the card offers to connect one.
    card.setInputs(worktree("/w"), {});
    // The remote is looked up asynchronously, so the state changes some time after setInputs() has
    // returned.
    ASSERT_TRUE(pumpUntil([&] { return source.state().kind == InspectorPullRequestSource::State::Kind::connect; }));
    EXPECT_EQ(card.titleText(), "Pull Requests");
    EXPECT_TRUE(card.stateText().contains("GitHub"));

    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "me", HostingAccount::Method::token};
    // The account's host matches the remote's, so the request can now be fetched. Its number
    // passes through model, adapter and card before it shows as "#7".
    card.setInputs(worktree("/w"), {{account}, true, 0});
    ASSERT_TRUE(pumpUntil([&] { return card.requestNumberTexts() == QStringList{"#7"}; }));
}

// Answers for every worktree alike: the given model, which may be null, no requests and no merged
// heads. A null model means the inspector has no pull-request card.
class FakeHealth : public InspectorHealthSource {
public:
    FakePullRequests* model = nullptr;
    InspectorPullRequestSource* requestModel(const std::string&) const override { return model; }
    std::vector<HostedPullRequest> requests(const std::string&) const override { return {}; }
    std::set<std::string> mergedAncestorHeads(const std::string&, const std::string&,
                                              const std::optional<std::string>&) const override
    {
        return {};
    }
};

// Builds a content view whose outside effects all end up in lists here. The view and its callbacks
// point into this object, so it has to be declared before the view.
struct ContentFixture {
    FakeHealth health;
    std::vector<ToolLaunchResult> failures;
    // Written by launches on worker threads.
    std::mutex mutex;
    std::vector<std::string> eventLog;
    void record(std::string event)
    {
        std::lock_guard lock(mutex);
        eventLog.push_back(std::move(event));
    }
    // Returns a copy, so that a test can go through the events while a worker adds more.
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex);
        return eventLog;
    }
    void clearEvents()
    {
        std::lock_guard lock(mutex);
        eventLog.clear();
    }
    std::vector<std::pair<WorktreeSnapshot, Repository>> pins;
    // What opening a link reports; false makes the launch count as failed.
    bool openResult = false;
    // Sessions whose resume fails as if the agent were missing.
    std::set<std::string> missing;

    std::unique_ptr<WorkspaceInspectorContentView> make()
    {
        WorkspaceInspectorContentView::Handlers handlers;
        handlers.togglePin = [this](const WorktreeSnapshot& w, const Repository& r) { pins.emplace_back(w, r); };
        handlers.launchFailure = [this](const ToolLaunchResult& result) { failures.push_back(result); };
        WorkspaceInspectorContentView::ChatLaunching launching;
        launching.recordSignal = [this](ActivationTelemetry::Signal, const UsagePayload& payload) {
            // at() throws if the payload has no provider, so a signal without one can't go
            // unnoticed.
            record("signal " + payload.at("provider"));
        };
        launching.openURL = [this](const std::string& url) {
            record("open " + url);
            return openResult;
        };
        launching.resumeClaude = [this](const std::string& id, const std::string& folder, const TerminalSettings&) {
            // Written before the failure is thrown, so an attempt that fails still appears in the
            // log.
            record("claude " + id + " in " + folder);
            if (missing.count(id)) throw AgentChatLauncher::ProgramNotFound("Claude was not found.");
        };
        // The same function serves both agents, so a Copilot launch is logged with the word
        // "claude" as well, and its failure carries the Claude message.
        launching.resumeCopilot = launching.resumeClaude;
        launching.revealFile = [this](const std::string& path) { record("reveal " + path); };
        return std::make_unique<WorkspaceInspectorContentView>(&health, handlers, launching);
    }
};

TEST(WorkspaceInspectorContentView, EmptyStatePinsAndPanels)
{
    ContentFixture fixture;
    auto view = fixture.make();
    EXPECT_TRUE(view->showsEmptyState());

    Repository repository(Uuid::random(), "app", "/w/app");
    Repository other(Uuid::random(), "other", "/w/other");
    WorkspaceInspectorContentView::Inputs inputs;
    inputs.context = WorkspaceInspectorContentView::Context{repository, worktree("/w/app-feature")};
    // Pinned in another repository's options only: not pinned here.
    inputs.organization.setOptions(RepositoryWorktreeOptions{{"/w/app-feature"}, std::nullopt}, other.id);
    view->setInputs(inputs);
    ASSERT_FALSE(view->showsEmptyState());
    auto* inspector = view->inspector();
    EXPECT_EQ(inspector->pinButton()->text(), "Pin");
    EXPECT_TRUE(inspector->pinButton()->isEnabled());
    // The health source has no model yet. This is the layout in which the safe-removal card
    // follows the status card directly.
    EXPECT_EQ(inspector->pullRequestsCard(), nullptr);
    EXPECT_TRUE(inspector->safeRemovalCard()->isHidden());
    EXPECT_TRUE(inspector->chatsCard()->isExpanded());
    inspector->pinButton()->click();
    ASSERT_EQ(fixture.pins.size(), 1u);
    EXPECT_EQ(fixture.pins[0].second.id, repository.id);

    // Collapsing survives a rebuild with the same worktree; a primary worktree cannot be pinned.
    inspector->chatsCard()->toggleButton()->click();
    inputs.context->worktree.role = WorktreeRole::primary;
    view->setInputs(inputs);
    // The same object as before, so new inputs for the same worktree update the inspector in
    // place; the collapsed card depends on that.
    EXPECT_EQ(view->inspector(), inspector);
    EXPECT_FALSE(inspector->chatsCard()->isExpanded());
    EXPECT_FALSE(inspector->pinButton()->isEnabled());

    // A merged... here gone remote branch with nothing blocking: the safe-removal card shows,
    // right after the status card when there is no pull-request card.
    inputs.context->worktree = worktree("/w/app-feature");
    inputs.context->worktree.branchMetadata = WorktreeBranchMetadata{std::nullopt, RemoteBranchState::deleted, 0};
    view->setInputs(inputs);
    EXPECT_FALSE(inspector->safeRemovalCard()->isHidden());
    EXPECT_EQ(inspector->visibleCards().at(1), inspector->safeRemovalCard());

    FakePullRequests requests;
    fixture.health.model = &requests;
    // No new inputs are set: the signal alone has to make the view ask for the model again and add
    // the card.
    emit fixture.health.changed();
    ASSERT_NE(inspector->pullRequestsCard(), nullptr);
    // The new card takes the place right after the status card, ahead of the safe-removal card
    // that stood there.
    EXPECT_EQ(inspector->visibleCards().at(1), inspector->pullRequestsCard());
    EXPECT_EQ(requests.loads.size(), 1u);

    inputs.context.reset();
    view->setInputs(inputs);
    EXPECT_TRUE(view->showsEmptyState());
}

TEST(WorkspaceInspectorContentView, LaunchingChatsReportsOnlyFailures)
{
    ContentFixture fixture;
    auto view = fixture.make();
    const auto tree = worktree("/w/app");

    // openResult is still false, so opening the link fails. The signal is recorded before the
    // attempt and does not depend on its result.
    view->launchChat(chat("codex-x", ChatSession::Provider::codex, "thread-1"), tree, {});
    ASSERT_TRUE(pumpUntil([&] { return fixture.failures.size() == 1; }));
    EXPECT_EQ(fixture.events(), (std::vector<std::string>{"signal codex", "open codex://threads/thread-1"}));
    EXPECT_EQ(fixture.failures[0].toolName, "Codex");
    EXPECT_EQ(fixture.failures[0].kind, ToolLaunchResult::Kind::failure);

    fixture.openResult = true;
    fixture.clearEvents();
    fixture.missing = {"def"};
    // Two launches at once, of which one works and one fails; they run on worker threads, so their
    // order is open.
    view->launchChat(chat("claude-y", ChatSession::Provider::claude, "abc"), tree, {});
    view->launchChat(chat("copilot-z", ChatSession::Provider::copilot, "def"), tree, {});
    ASSERT_TRUE(pumpUntil([&] {
        const auto events = fixture.events();
        // Waits for both outcomes, the failure of one launch and the logged start of the other,
        // since either can come first.
        return fixture.failures.size() == 2 &&
               std::find(events.begin(), events.end(), "claude abc in /w/app") != events.end();
    }));
    // A failure wrongly reported for the launch that worked could still be on its way; this gives
    // it time to arrive before the count is checked.
    testing::pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(fixture.failures.size(), 2u);
    // The tool's name comes from the chat's provider, while the message is passed on as the
    // exception gave it.
    EXPECT_EQ(fixture.failures[1].toolName, "Copilot");
    EXPECT_EQ(fixture.failures[1].message, "Claude was not found.");

    // An identifier that would read as an option never reaches the agent's command line.
    fixture.clearEvents();
    // One identifier starts with dashes and the other contains a line break. Both are refused
    // before a worker is started, so the failures are there at once and no waiting is needed.
    view->launchChat(chat("claude-evil", ChatSession::Provider::claude, "--dangerous"), tree, {});
    view->launchChat(chat("claude-evil2", ChatSession::Provider::claude, "a\nb"), tree, {});
    ASSERT_EQ(fixture.failures.size(), 4u);
    EXPECT_EQ(fixture.failures[2].toolName, "Claude");
    // Only the signals appear: the use is still counted, but no "claude … in …" entry means that
    // nothing was run.
    EXPECT_EQ(fixture.events(), (std::vector<std::string>{"signal claude", "signal claude"}));

    // Showing a transcript needs no session identifier, only the chat's path.
    view->revealChat(chat("copilot-vscode-1", ChatSession::Provider::copilotVSCode, std::nullopt));
    EXPECT_EQ(fixture.events().back(), "reveal /logs/copilot-vscode-1.jsonl");
    // The two bytes are U+009B, a control character outside ASCII, so checking for ASCII controls
    // alone would let it through. The literal is split because the "b" would otherwise be read as
    // another hex digit.
    EXPECT_FALSE(WorkspaceInspectorContentView::isSafeSessionIdentifier("a\xC2\x9B" "b"));
    EXPECT_TRUE(WorkspaceInspectorContentView::isSafeSessionIdentifier("0199aa00-1111-2222-3333-444455556666"));
}

// A click on a Codex chat opens its link; an identifier full of separators stays one segment
// below "threads" and cannot reach another place of the application.
TEST(WorkspaceInspectorContentView, ACodexLinkKeepsItsIdentifierInOneSegment)
{
    ContentFixture fixture;
    fixture.openResult = true;
    auto view = fixture.make();
    view->resize(320, 600);
    view->show();
    // The test clicks with the mouse, so the window must be on screen and laid out first, unlike
    // in the tests that call launchChat() directly.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    WorkspaceInspectorContentView::Inputs inputs;
    inputs.context = WorkspaceInspectorContentView::Context{Repository(Uuid::random(), "app", "/w/app"), worktree("/w/app")};
    inputs.chats = {chat("codex-1", ChatSession::Provider::codex, "../../settings?x#y")};
    view->setInputs(inputs);
    auto rows = view->inspector()->chatsCard()->rows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return rows[0]->isVisible(); }));
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
    // Two events are expected, the signal and then the link, and the second comes from a worker
    // thread.
    ASSERT_TRUE(pumpUntil([&] { return fixture.events().size() == 2; }));
    // Slashes become %2F, the question mark %3F and the hash %23, so none of them can end the
    // segment or begin a query or fragment. The dots stay, but without a bare slash after them
    // they are no path step.
    EXPECT_EQ(fixture.events()[1], "open codex://threads/..%2F..%2Fsettings%3Fx%23y");
    EXPECT_TRUE(fixture.failures.empty());
}

} // namespace
} // namespace tandril
