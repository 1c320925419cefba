/*
 * Checks how repository suggestions are loaded, ticked, reported and added, first on the model
 * alone, then on the row text, then through the view with real clicks and key presses. The model
 * gets its data and its telemetry through injected callables, so a test supplies a list, pumps the
 * event loop until the load lands, and reads back state, selection and recorded signals. The
 * loader runs off the test thread, so what it shares with a test must be set before loading
 * starts. The row and date tests are pure text checks against a given home folder, a given "now"
 * and, where wording matters, an overridden locale.
 */
#include "app/concurrency/Background.h"
#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"
#include "app/workspace/onboarding/RepositorySuggestionsModel.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"

#include "../AppTestSupport.h"
#include "support/LocaleOverride.h"

#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tandril {
namespace {

using testing::LocaleOverride;

using Source = RepositorySuggestion::Source;
using Kind = RepositorySuggestionsModel::State::Kind;
using testing::pumpUntil;

// The values are positional, so their order must match the fields of the suggestion. The last
// activity stays unset, and tests that need a date assign it afterwards.
RepositorySuggestion suggestion(const std::string& name, int chats, int worktrees = 1, std::set<Source> sources = {})
{
    return {name, "/home/u/src/" + name, "/home/u/src/" + name + "/.git", worktrees, std::move(sources), chats,
            std::nullopt};
}

// Keeps each signal in the order sent. The returned callable holds a pointer to this object, so
// the recorder must stay in place for as long as a model may report to it.
struct Recorder {
    std::vector<std::pair<ActivationTelemetry::Signal, UsagePayload>> sent;
    RepositorySuggestionsModel::RecordSignal operation()
    {
        return [this](ActivationTelemetry::Signal signal, const UsagePayload& payload) { sent.emplace_back(signal, payload); };
    }
};

class SuggestionsModelTest : public ::testing::Test {
protected:
    // Atomic because the loader increments it on another thread while the test thread reads it.
    std::atomic<int> loads{0};
    // Has no lock: fill it before the load starts and leave it alone until the load has finished.
    std::vector<RepositorySuggestion> list;
    Recorder recorder;

    // The list is read when the load runs, not when the loader is made, so a test may still fill
    // it after building the model.
    RepositorySuggestionsModel::LoadSuggestions loader()
    {
        return [this](std::stop_token) {
            ++loads;
            return list;
        };
    }
    // Asks twice on purpose: the second request arrives with the first still pending and must not
    // start another load, which the tests confirm through the load count. A failed assertion here
    // leaves this helper, not the calling test.
    void load(RepositorySuggestionsModel& model)
    {
        model.loadIfNeeded();
        model.loadIfNeeded();
        ASSERT_TRUE(pumpUntil([&] { return model.state().kind == Kind::loaded; }));
    }
};

TEST_F(SuggestionsModelTest, LoadsOnceAndPreselectsTheFirstFiveWithChats)
{
    // Even indexes get a chat, which makes 6 of 12. Worktree counts cycle 1, 2, 3, so 8 of 12 have
    // more than one, and that is what the worktree figure below counts: a single worktree does not
    // qualify.
    for (int i = 0; i < 12; ++i) list.push_back(suggestion("r" + std::to_string(i), i % 2 == 0 && i < 14 ? 1 : 0, i % 3 + 1));
    RepositorySuggestionsModel model(loader(), recorder.operation());
    EXPECT_TRUE(model.selectedSuggestions().empty());
    load(model);
    // A request after the load has finished must do nothing either. The short pump gives an
    // unwanted reload time to show up in the count.
    model.loadIfNeeded();
    testing::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(loads, 1);
    // r10 has a chat as well, but it is the sixth such suggestion and stays unticked because
    // preselection ends at five.
    EXPECT_EQ(model.selectedIDs(), (std::set<std::string>{list[0].id(), list[2].id(), list[4].id(), list[6].id(),
                                                          list[8].id()}));
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].first, ActivationTelemetry::Signal::repositorySuggestionsShown);
    EXPECT_EQ(recorder.sent[0].second.at("suggestionCount"), "12");
    EXPECT_EQ(recorder.sent[0].second.at("suggestionsWithChats"), "6");
    EXPECT_EQ(recorder.sent[0].second.at("suggestionsWithWorktrees"), "8");
}

TEST_F(SuggestionsModelTest, EmptyAndChatlessListsSelectNothing)
{
    RepositorySuggestionsModel model(loader(), recorder.operation());
    load(model);
    EXPECT_TRUE(model.state().suggestions.empty());
    EXPECT_TRUE(model.selectedIDs().empty());
    ASSERT_EQ(recorder.sent.size(), 1u);
    // Zero counts must still be sent: at() throws on an absent key, so leaving one out fails the
    // test too.
    for (const char* key : {"suggestionCount", "suggestionsWithChats", "suggestionsWithWorktrees", "source.claude",
                            "source.codex", "source.copilot", "source.developerFolder"}) {
        EXPECT_EQ(recorder.sent[0].second.at(key), "0") << key;
    }
}

TEST_F(SuggestionsModelTest, AddsTickedFoldersInListOrderOnceAtATime)
{
    // b alone has chats, so it is the one ticked after loading, and it alone has more than one
    // worktree.
    list = {suggestion("a", 0), suggestion("b", 2, 3, {Source::claude}), suggestion("c", 0)};
    RepositorySuggestionsModel model(loader(), recorder.operation());
    std::vector<std::vector<std::string>> adds;
    // Holds the completion callback uncalled, which keeps the model in its adding state until the
    // test ends it.
    std::function<void()> finish;
    auto add = [&](const std::vector<std::string>& folders, std::function<void()> done) {
        adds.push_back(folders);
        finish = std::move(done);
    };
    model.addSelectedRepositories(add);
    EXPECT_TRUE(adds.empty()); // nothing loaded yet
    load(model);
    // Unticks b, which leaves the selection empty.
    model.toggleSelection(list[1]);
    model.addSelectedRepositories(add);
    EXPECT_TRUE(adds.empty()); // nothing ticked
    // Ticked in the order c, a, b, while the add below must pass a, b, c: list order wins over
    // click order.
    model.toggleSelection(list[2]);
    model.toggleSelection(list[0]);
    model.toggleSelection(list[1]);
    model.addSelectedRepositories(add);
    // The first add has not reported completion, so this one must be ignored.
    model.addSelectedRepositories(add);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0], (std::vector<std::string>{list[0].path, list[1].path, list[2].path}));
    EXPECT_TRUE(model.isAdding());
    // One signal for the list being shown and one for the accepted add; the three refused adds
    // recorded nothing.
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[1].second, (UsagePayload{{"addedCount", "3"},
                                                        {"suggestionCount", "3"},
                                                        {"addedWithChats", "1"},
                                                        {"addedWithWorktrees", "1"}}));
    finish();
    EXPECT_FALSE(model.isAdding());
    // Finishing an add ends the adding state but leaves the ticks as they were.
    EXPECT_EQ(model.selectedIDs().size(), 3u);
}

TEST_F(SuggestionsModelTest, AStoppedLoadIsNoAnswerAndLoadsAgain)
{
    // Declared before the model, so it outlives it: the loader refers to it from another thread.
    std::atomic<bool> started{false};
    RepositorySuggestionsModel model(
        [&](std::stop_token stop) -> std::vector<RepositorySuggestion> {
            ++loads;
            // The first load blocks until it is told to stop and then throws, as a cancelled load
            // does. The second returns at once.
            if (loads == 1) {
                started = true;
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                throw CancellationError();
            }
            return {suggestion("a", 1)};
        },
        recorder.operation());
    model.loadIfNeeded();
    // Wait until the loader is really running, so that the cancel meets a load in progress and the
    // count of 2 at the end holds.
    ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
    model.cancelLoading();
    EXPECT_EQ(model.state().kind, Kind::idle);
    // Leaves time for the cancelled load to unwind. Its late outcome must neither change the idle
    // state nor record a signal.
    testing::pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(model.state().kind, Kind::idle);
    EXPECT_TRUE(recorder.sent.empty());
    load(model);
    EXPECT_EQ(model.state().suggestions.size(), 1u);
    EXPECT_EQ(loads, 2);
}

TEST(RepositorySuggestionRowSpec, PathsIconsAndSummary)
{
    const Date now(std::chrono::system_clock::now());
    // A developer folder is a source but no chat provider, so no icon appears. With no chats, a
    // single worktree and no date, the summary has no parts and is empty.
    auto row = RepositorySuggestionRowSpec::make(suggestion("app", 0, 1, {Source::developerFolder}), "/home/u", now);
    EXPECT_EQ(row.path, "~/src/app");
    EXPECT_TRUE(row.providers.empty());
    EXPECT_EQ(row.summary, "");

    auto rich = suggestion("app", 3, 2, {Source::copilot, Source::claude, Source::developerFolder});
    rich.lastActivity = now;
    // With a different home folder the path is not under it and stays in full.
    row = RepositorySuggestionRowSpec::make(rich, "/home/other", now);
    EXPECT_EQ(row.path, "/home/u/src/app");
    EXPECT_EQ(row.providers, (std::vector<ChatSession::Provider>{ChatSession::Provider::claude, ChatSession::Provider::copilot}));
    EXPECT_EQ(row.summary, "3 chats, 2 worktrees, now");
    // "/home/u" is a textual prefix of "/home/u2/x" but not a parent folder, so nothing is
    // shortened.
    EXPECT_EQ(abbreviatingHome("/home/u2/x", "/home/u"), "/home/u2/x");
    EXPECT_EQ(relativeDateText(now - std::chrono::hours(24 * 3), now), "3 days ago");
}

// The summary is joined by the locale's list pattern, and its date is in the locale's words.
TEST(RepositorySuggestionRowSpec, TheSummaryFollowsTheLocale)
{
    const Date now(std::chrono::system_clock::now());
    auto rich = suggestion("app", 3, 2, {Source::claude});
    rich.lastActivity = now - std::chrono::hours(24 * 3);
    auto short_ = suggestion("app", 1, 1, {Source::claude});
    short_.lastActivity = now;
    {
        // Scoped so that the German override ends before the English one begins.
        LocaleOverride german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(RepositorySuggestionRowSpec::make(rich, "/home/u", now).summary, "3 chats, 2 worktrees und vor 3 Tagen");
        // The single worktree is left out, so two parts remain and the German pattern joins them
        // with "und".
        EXPECT_EQ(RepositorySuggestionRowSpec::make(short_, "/home/u", now).summary, "1 chat und jetzt");
        EXPECT_EQ(relativeDateText(now - std::chrono::hours(24 * 2), now), "vorgestern");
        // Ten days hold one whole week, so the text moves from days to weeks; likewise 40 days
        // below become one month.
        EXPECT_EQ(relativeDateText(now - std::chrono::hours(24 * 10), now), "letzte Woche");
    }
    LocaleOverride english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(RepositorySuggestionRowSpec::make(rich, "/home/u", now).summary, "3 chats, 2 worktrees, 3 days ago");
    EXPECT_EQ(relativeDateText(now - std::chrono::hours(24 * 40), now), "last month");
    EXPECT_EQ(relativeDateText(now + std::chrono::hours(24), now), "tomorrow");
}

// The activity date counts the largest whole unit between it and now, minutes and hours too,
// with words where the locale has them.
TEST(RepositorySuggestionRowSpec, ActivityDatesCountMinutesAndHours)
{
    LocaleOverride english(QLocale(QLocale::English, QLocale::UnitedStates));
    // A fixed instant keeps the cases independent of the clock.
    const Date now(std::chrono::seconds(2'000'000'000));
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Remainders are dropped, not rounded: 5 minutes 40 seconds gives 5 minutes. 23 hours still
    // counts as hours, while 25 hours hold one whole day and become "yesterday".
    const std::vector<std::pair<Date, const char*>> cases = {
        {now, "now"},
        {now - seconds(30), "30 seconds ago"},
        {now - minutes(1), "1 minute ago"},
        {now - minutes(5) - seconds(40), "5 minutes ago"},
        {now - minutes(59), "59 minutes ago"},
        {now - hours(3) - minutes(20), "3 hours ago"},
        {now - hours(23), "23 hours ago"},
        {now - hours(25), "yesterday"},
        {now - hours(24 * 3), "3 days ago"},
        {now + hours(2), "in 2 hours"},
    };
    for (const auto& [date, expected] : cases) EXPECT_EQ(relativeDateText(date, now), expected);
}

// The list of suggestions is 280 tall with a few rows, as long as the pane has the room.
TEST(RepositorySuggestionsView, TheListTakesItsIdealHeight)
{
    std::vector<RepositorySuggestion> list{suggestion("one", 1, 1, {Source::claude}), suggestion("two", 0, 1, {Source::codex})};
    RepositorySuggestionsView view([&](std::stop_token) { return list; }, nullptr,
                                   [](const std::vector<std::string>&, std::function<void()> done) { done(); }, [] {});
    view.resize(900, 800);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.display() == RepositorySuggestionsView::Display::list; }));
    // The height is polled because the layout may settle after the display has switched to the
    // list.
    ASSERT_TRUE(pumpUntil([&] { return view.listView()->height() >= 280; })) << view.listView()->height();
    // The upper bound shows that the list does not stretch to fill the 800 tall view.
    EXPECT_LE(view.listView()->height(), 320);
}

TEST(RepositorySuggestionsView, DisplaysFollowTheModel)
{
    // Captured by reference, so each view loads whatever the list holds at that time: nothing for
    // the first view, two entries for the second.
    std::vector<RepositorySuggestion> list;
    int chooses = 0;
    std::vector<std::vector<std::string>> adds;
    auto makeView = [&] {
        return std::make_unique<RepositorySuggestionsView>(
            [&](std::stop_token) { return list; }, nullptr,
            [&](const std::vector<std::string>& folders, std::function<void()> done) {
                adds.push_back(folders);
                done();
            },
            [&] { ++chooses; });
    };

    auto empty = makeView();
    EXPECT_EQ(empty->display(), RepositorySuggestionsView::Display::loading);
    empty->resize(800, 600);
    empty->show();
    ASSERT_TRUE(pumpUntil([&] { return empty->display() == RepositorySuggestionsView::Display::empty; }));
    empty->emptyAddButton()->click();
    EXPECT_EQ(chooses, 1);

    // Neither has chats, so nothing is preselected and the add button starts disabled with a count
    // of 0.
    list = {suggestion("a", 0), suggestion("b", 0)};
    auto view = makeView();
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(pumpUntil([&] { return view->display() == RepositorySuggestionsView::Display::list; }));
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->addButton()->text().contains("0"));
    // Return in the list must respect the empty selection just as the disabled button does.
    QTest::keyClick(view->listView(), Qt::Key_Return);
    EXPECT_TRUE(adds.empty());

    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // view itself.
    const QRect second = view->listView()->visualRect(view->listView()->model()->index(1, 0));
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(pumpUntil([&] { return view->addButton()->isEnabled(); }));
    EXPECT_TRUE(view->addButton()->text().contains("1"));
    QTest::keyClick(view->listView(), Qt::Key_Return);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0], std::vector<std::string>{list[1].path});
    view->chooseFolderButton()->click();
    // The empty page's button and this one share a callback, so the count goes from 1 to 2.
    EXPECT_EQ(chooses, 2);
}

} // namespace
} // namespace tandril
