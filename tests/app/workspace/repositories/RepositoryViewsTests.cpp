/*
 * Builds the repository page, its cleanup and results sheets, the configuration section, the rules
 * editor and the inspector on made-up data, works them through their own controls, and checks what
 * they show or write. In the page tests, snapshots go into a RepositoryDetailModel, which reads
 * from a RepositoryHealthModel, which in turn asks a WorkspaceDataClient whose function members a
 * test can replace. The view gets plain pointers, so the models are declared before it and outlive
 * it. Widgets may catch up only once events are handled: a check for a change waits with
 * pumpUntil, and a check that nothing happens pumps for a fixed time first.
 */
#include "app/workspace/repositories/BrakelConfigurationSection.h"
#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryInspectorView.h"
#include "app/workspace/repositories/StaleWorktreeRulesView.h"

#include "../AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PathLabel.h"
#include "app/workspace/repositories/WorktreeStatusBadgeView.h"
#include "app/workspace/repositories/WorktreeTableDelegate.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QFontDatabase>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QApplication>
#include <QHelpEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QHeaderView>
#include <QTreeView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <mutex>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// A worktree that the stale filter ticks unless it is dirty: its status is known, no commit is
// missing from the remotes, and its remote branch is deleted. The name is the last path component,
// so "/wt/a" is called "a"; a path without a slash would be its own name, because npos + 1 is 0.
WorktreeSnapshot linked(const std::string& path, bool dirty = false)
{
    GitStatus status;
    status.isKnown = true;
    // One changed file is enough to block the cleanup of the worktree.
    status.changedCount = dirty ? 1 : 0;
    WorktreeSnapshot value(path, path.substr(path.rfind('/') + 1), "abcdef0", status, false);
    WorktreeBranchMetadata metadata;
    metadata.commitsNotOnRemotes = 0;
    metadata.remoteBranch = RemoteBranchState::deleted;
    value.branchMetadata = metadata;
    return value;
}

// Stands in for the desktop: records the addresses of one scheme it is asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and for one scheme, so an instance should
    // live only as long as the clicks it watches.
    explicit OpenedUrls(QString scheme) : scheme_(std::move(scheme))
    {
        // Qt finds the receiver by the method's name, so "open" must stay a slot taking one QUrl,
        // and the class needs Q_OBJECT.
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    // Gives the scheme back, so that a later instance, or another test, does not deliver to this
    // object.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(scheme_); }
    // Addresses in the order they arrived; a repeated one is kept, so the size counts the
    // openings.
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    QString scheme_;
};

// A hosting side with one merged pull request for the branch of the worktree "merged".
WorkspaceDataClient oneMergedRequest()
{
    // Starts from the test client and replaces only the two hosting calls; the others keep their
    // test behaviour.
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    // The branch is taken from the folder's name, so "/wt/merged" asks for the branch "merged" and
    // "/wt/other" for "other".
    data.hostingRemote = [](const std::string& path, std::stop_token) {
        return std::optional(HostingRemote{"github.com", "o/app", path.substr(path.rfind('/') + 1)});
    };
    data.pullRequests = [](const HostingRemote& remote, const HostingAccount&, std::stop_token) {
        // Another branch gets an empty list, which is a successful answer without requests and not
        // a failure.
        if (remote.branch != "merged") return std::vector<HostedPullRequest>{};
        HostedPullRequest request;
        request.number = 7;
        request.url = "https://github.com/o/app/pull/7";
        request.state = HostedPullRequestState::merged;
        request.headSHA = "abcdef0"; // the worktree's head
        return std::vector<HostedPullRequest>{request};
    };
    return data;
}

// Whether a symbol is drawn in `color`: its most opaque pixels have that colour and at most its
// opacity (the secondary style is a translucent one).
::testing::AssertionResult drawnIn(const QPixmap& symbol, const QColor& color)
{
    // ARGB32 holds colours that are not multiplied by their opacity, so a translucent pixel can be
    // compared with the wanted colour channel by channel.
    const QImage image = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent. An empty picture, or one with nothing drawn, leaves the alpha at 0
    // and fails below instead of matching a dark colour by chance.
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The edges of a symbol are smoothed and fainter than its body, so the most opaque
            // pixel stands for the ink. Of equally opaque pixels the first one stays.
            if (pixel.alpha() > strongest.alpha()) strongest = pixel;
        }
    }
    // The differences of the three channels are added up: 10 off in each gives 30 and passes, 14
    // off in each gives 42 and fails.
    const int distance = std::abs(strongest.red() - color.red()) + std::abs(strongest.green() - color.green()) +
                         std::abs(strongest.blue() - color.blue());
    // The upper bound on alpha tells a translucent style from the same colour drawn opaque; the 2
    // leaves room for rounding.
    if (strongest.alpha() > 0 && distance < 40 && strongest.alpha() <= color.alpha() + 2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "drawn in " << strongest.name(QColor::HexArgb).toStdString() << ", not "
                                         << color.name(QColor::HexArgb).toStdString();
}

HostingAccount anAccount()
{
    HostingAccount account;
    account.id = Uuid::random();
    // The same host as the remote in oneMergedRequest, so that the account belongs to it.
    account.host = "github.com";
    account.username = "me";
    return account;
}

} // namespace

// The view reports a whole set of rules for each click, built on the set before it, so a change of
// one box must carry along the fields the user did not touch.
TEST(StaleWorktreeRulesView, WritesEachChangeAndKeepsAnUnofferedPeriod)
{
    std::vector<StaleWorktreeRules> writes;
    // Inactivity is off and its period is 45 days, a value the picker does not offer.
    StaleWorktreeRulesView view(StaleWorktreeRules{true, true, true, false, 45},
                                [&writes](const StaleWorktreeRules& rules) { writes.push_back(rules); });
    EXPECT_FALSE(view.inactivityPicker()->isEnabled());
    // No entry stands for 45 days, so none is selected. Picking the nearest one instead would
    // quietly change the stored period.
    EXPECT_EQ(view.inactivityPicker()->currentIndex(), -1);
    EXPECT_TRUE(writes.empty()); // showing changes nothing
    view.inactiveBox()->click();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes.back().inactive);
    // Switching the rule on keeps the 45 days although the picker could not show them.
    EXPECT_EQ(writes.back().inactivityDays, 45);
    EXPECT_TRUE(view.inactivityPicker()->isEnabled());
    view.mergedBox()->click();
    EXPECT_FALSE(writes.back().merged);
    // The second write still has the first click's change, so the view goes on from its own latest
    // rules and not from those it was built with.
    EXPECT_TRUE(writes.back().inactive);
}

// The section has one row for the prefix and one for each setup command, or a single row with the
// reason when the configuration could not be read.
TEST(BrakelConfigurationSection, ShowsPrefixCommandsOrWhyNot)
{
    Repository repository(Uuid::random(), "p", "/p");
    // An explicit configuration path is used as it stands, even outside the repository's folder.
    repository.location.brakel = BrakelMetadata{std::string("/elsewhere/config.json")};
    BrakelConfiguration configuration;
    // A prefix of only blanks and a slash counts as none, as the first row shows.
    configuration.branchPrefix = " / ";
    // The same command twice must still give two rows: one for the prefix and two for the commands
    // make three.
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}, {"npm", {"ci"}}}};
    BrakelConfigurationSection section(repository, BrakelConfigurationLoad::Loaded{configuration});
    EXPECT_EQ(section.configurationFilePath(), "/elsewhere/config.json");
    const auto rows = section.rowTexts();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, appText("noneValue"));
    EXPECT_EQ(rows[1].second, "npm ci");
    // The labels differ although the commands are equal, so the rows can be told apart.
    EXPECT_NE(rows[1].first, rows[2].first);
    EXPECT_EQ(section.warningSymbol(), nullptr);
    // Setting a configuration replaces the rows already shown: three become one.
    section.setConfiguration(BrakelConfigurationLoad::Invalid{"/p/.brakelrc", "bad prefix"});
    ASSERT_EQ(section.rowTexts().size(), 1u);
    EXPECT_EQ(section.rowTexts()[0].second, "bad prefix");
    // The message as it came, after a drawn warning symbol in the secondary colour.
    ASSERT_NE(section.warningSymbol(), nullptr);
    EXPECT_TRUE(drawnIn(section.warningSymbol()->pixmap(), SharedColors::secondaryText()));
    auto labels = section.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) { return label->text() == "bad prefix"; }));

    Repository plain(Uuid::random(), "q", "/q");
    // Metadata without a path falls back to .brakelrc in the repository's own folder.
    plain.location.brakel = BrakelMetadata{};
    EXPECT_EQ(BrakelConfigurationSection(plain, {}).configurationFilePath(), "/q/.brakelrc");
}

// On a page as wide as the detail pane, a setup command longer than the box ends in an ellipsis
// inside it, with room after its label, and its tooltip holds it whole; a short one stays whole
// at the trailing edge.
TEST(BrakelConfigurationSection, ALongSetupCommandGivesWayAtItsEndInsideTheBox)
{
    std::vector<std::string> arguments;
    // Thirty long arguments are far more than a page 560 points wide can show in one line.
    for (int i = 0; i < 30; ++i) arguments.push_back("--workspace=packages/service-" + std::to_string(i));
    // Taken from the command's own display text, so that the shown label and the tooltip are both
    // compared with the uncut form.
    const QString whole = QString::fromStdString(BrakelBootstrapCommand{"npm", arguments}.displayCommand());
    BrakelConfiguration configuration;
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}, {"npm", arguments}}};
    RepositoryHealthModel health(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    Repository repository(Uuid::random(), "app", "/repos/app");
    repository.location.brakel = BrakelMetadata{};
    RepositoryDetailModel model(repository, &health, [] { return Date(); });
    RepositoryDetailView view(&model, BrakelConfigurationLoad::Loaded{configuration}, [] { return Task::finished(); });
    view.resize(560, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    BrakelConfigurationSection* box = view.configurationSection();
    ASSERT_NE(box, nullptr);
    QLabel* shortOne = nullptr;
    QLabel* longOne = nullptr;
    QLabel* longLabel = nullptr;
    // The text is shortened only once the layout has given the label its width, so the labels are
    // searched again on each pass until the long one ends in an ellipsis.
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->text() == "npm ci") shortOne = label;
            // Found by its start, because its end is what changes with the width.
            if (label->text().startsWith("npm --workspace")) longOne = label;
            if (label->text() == appText("brakelSetupCommandNumber", {std::int64_t(2)})) longLabel = label;
        }
        return shortOne && longOne && longLabel && longOne->text().endsWith(QChar(0x2026));
    })) << (longOne ? longOne->text().toStdString() : "no long command shown");
    // Without the ellipsis, the shown text must be an unchanged beginning of the command: the cut
    // is at the end, not in the middle.
    EXPECT_TRUE(whole.startsWith(longOne->text().chopped(1)));
    const QFontMetrics metrics = longOne->fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(longOne->text()), longOne->contentsRect().width());
    // topRight() is the last pixel inside the box, while a label's width() points one past its
    // last pixel. Hence the + 1 below: contents 500 wide from 0 give 499, and the label may reach
    // 499 - 8 + 1 = 492, which is 8 short of the edge.
    const int boxRight = box->mapTo(&view, box->contentsRect().topRight()).x();
    EXPECT_LE(longOne->mapTo(&view, QPoint(longOne->width(), 0)).x(), boxRight - 8 + 1);
    const int labelEnd = longLabel->mapTo(&view, QPoint(0, 0)).x() + longLabel->fontMetrics().horizontalAdvance(longLabel->text());
    // The command is drawn against the trailing edge, so its text starts one text width before the
    // right end of the label, which can be well inside the label's own rectangle.
    const int textStart = longOne->mapTo(&view, longOne->contentsRect().topRight()).x() -
                          metrics.horizontalAdvance(longOne->text());
    EXPECT_GE(textStart - labelEnd, BrakelConfigurationSection::valueSpacing);
    // The short command ends where the long one does.
    EXPECT_EQ(shortOne->mapTo(&view, QPoint(shortOne->width(), 0)).x(), longOne->mapTo(&view, QPoint(longOne->width(), 0)).x());
    const int shortEnd = shortOne->mapTo(&view, shortOne->contentsRect().topRight()).x();
    // The short text starts to the right of the second row's label, so it sits at the trailing
    // edge and not just behind its own label.
    EXPECT_GT(shortEnd - shortOne->fontMetrics().horizontalAdvance("npm ci"), longLabel->mapTo(&view, QPoint(0, 0)).x() + longLabel->width());

    // Hovering shows the whole command.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), longOne->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(longOne, &hover);
    ASSERT_TRUE(pumpUntil([] { return QToolTip::isVisible(); }));
    // The tooltip may be rich text with escapes, so it is turned back into plain text before it is
    // compared.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), whole);
    // The tooltip belongs to the whole application; left open, it would still be visible to the
    // next test that looks for one.
    QToolTip::hideText();
}

// From the press on Remove until the returned task finishes, the sheet must not close, change its
// option or start a second run.
TEST(RepositoryCleanupSheet, StaysLockedUntilTheRemovalReturns)
{
    // The heights fit 16 points plus 44 for each row: 1 row gives 60 and 5 give 236. Six would
    // give 280 and are held at 260, from where the list has to scroll.
    EXPECT_EQ(RepositoryCleanupSheet::listHeight(1), 60);
    EXPECT_EQ(RepositoryCleanupSheet::listHeight(5), 236);
    EXPECT_EQ(RepositoryCleanupSheet::listHeight(6), 260);

    RepositoryHealthModel health(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    std::vector<bool> requested;
    // Stands for a run that goes on until the test finishes it by hand.
    Task pending;
    RepositoryCleanupSheet sheet({linked("/wt/a"), linked("/wt/b")}, &health, [&](bool deleteBranches) {
        requested.push_back(deleteBranches);
        return pending;
    });
    sheet.show();
    const QString keeps = sheet.noteLabel()->text();
    sheet.deleteBranchesBox()->click();
    // The note tells what happens to the branches, so it must change together with the box.
    EXPECT_NE(sheet.noteLabel()->text(), keeps);
    sheet.removeButton()->click();
    // One request, carrying the state of the box at the moment of the press.
    EXPECT_EQ(requested, std::vector<bool>{true});
    // The run has not even started: still nothing may be pressed and nothing closes the sheet.
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.deleteBranchesBox()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Escape and a direct reject() are two ways to close a dialog, and both have to be refused
    // while the run is pending.
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    sheet.removeButton()->click();
    // A click on the disabled button does not reach the handler, so the count stays at one.
    EXPECT_EQ(requested.size(), 1u);
    pending.finish();
    // Checked without pumping events: the buttons come back as part of finishing the task.
    EXPECT_TRUE(sheet.removeButton()->isEnabled());
}

// Goes through a whole cleanup: rows are ticked by the stale filter, confirmed in the sheet,
// removed, and reported in the results sheet after one refresh.
TEST(RepositoryDetailView, BlockedRowsCannotBeTickedAndARunEndsInItsResults)
{
    // The removal callback may run on another thread than the test, so the list is written under a
    // lock. It is read only after the results are up, when the run is over.
    std::mutex mutex;
    std::vector<std::string> removed;
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    data.cleanupWorktree = [&](const WorktreeSnapshot& worktree, const Repository&, bool,
                               const std::optional<std::string>&, std::stop_token) {
        std::lock_guard lock(mutex);
        removed.push_back(worktree.path);
    };
    RepositoryHealthModel health(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
    const Repository repository(Uuid::random(), "app", "/repos/app");
    // A fixed time, so that ages of worktrees do not depend on the day the test runs.
    RepositoryDetailModel model(repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); });
    // The dirty worktree sits between the two others, so a run that took neighbouring rows instead
    // of the ticked ones would show.
    model.setWorktrees({linked("/wt/a"), linked("/wt/dirty", true), linked("/wt/b")});
    int refreshes = 0;
    // Plays the caller's reload after a run: the removed worktrees are gone from the model and
    // only the dirty one is left.
    RepositoryDetailView view(&model, {}, [&] {
        ++refreshes;
        model.setWorktrees({linked("/wt/dirty", true)});
        return Task::finished();
    });
    view.resize(900, 600);
    view.show();

    auto* table = view.tableModel();
    ASSERT_EQ(table->rowCount(), 3);
    QStandardItem* dirty = table->item(1, RepositoryDetailView::checkColumn);
    EXPECT_FALSE(dirty->isEnabled());
    EXPECT_EQ(dirty->toolTip(), title(WorktreeCleanupBlocker::uncommittedChanges));
    dirty->setCheckState(Qt::Checked); // as if forced through
    // The tick has to be refused in both places: the model never takes the path, and the view sets
    // the item back so that the table does not claim otherwise.
    EXPECT_TRUE(model.checked().empty());
    EXPECT_EQ(dirty->checkState(), Qt::Unchecked);
    EXPECT_FALSE(view.removeButton()->isEnabled());

    // The filter also ticks the rows it finds, but leaves out the blocked one.
    view.staleFilterButton()->click();
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/a", "/wt/b"}));
    ASSERT_TRUE(pumpUntil([&] { return view.removeButton()->isEnabled(); }));
    view.removeButton()->click();
    ASSERT_NE(view.cleanupSheet(), nullptr);
    view.cleanupSheet()->removeButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return view.resultsSheet() != nullptr; }));
    // One refresh for the whole run, not one for each of the two worktrees.
    EXPECT_EQ(refreshes, 1);
    // Removed in the order of the table.
    EXPECT_EQ(removed, (std::vector<std::string>{"/wt/a", "/wt/b"}));
    EXPECT_EQ(view.cleanupSheet(), nullptr);
    // The results hold one text block for each worktree, and a block is one line before wrapping.
    EXPECT_EQ(view.resultsSheet()->lineView()->document()->blockCount(), 2);
    // The ticks are dropped after the run; otherwise the paths of removed worktrees would stay
    // selected.
    EXPECT_TRUE(model.checked().empty());
    view.resultsSheet()->accept();
}

// The table as the page draws it: a request opens with one click; the check column is a fixed
// 24 points; the two-line worktree cells have room above and below their lines.
TEST(RepositoryDetailView, ARequestOpensWithOneClickAndTheTableKeepsItsProportions)
{
    RepositoryHealthModel health(oneMergedRequest(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    const Repository repository(Uuid::random(), "app", "/repos/app");
    const std::vector<WorktreeSnapshot> worktrees{linked("/wt/merged"), linked("/wt/other")};
    // The requests are loaded before the page exists, so the cell has its text the first time the
    // table is drawn.
    const Task loaded = health.refresh(worktrees, {}, {anAccount()}, true);
    ASSERT_TRUE(pumpUntil([&] { return loaded.isFinished(); }));
    RepositoryDetailModel model(repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); });
    model.setWorktrees(worktrees);
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTreeView* table = view.table();
    const QModelIndex request = view.tableModel()->index(0, RepositoryDetailView::requestColumn);
    ASSERT_EQ(request.data().toString(), "#7 Merged");
    // Installed just before the click, so that the address is recorded and no browser opens.
    OpenedUrls opened(QStringLiteral("https"));
    // visualRect() is in the coordinates of the viewport, so the click goes there and not to the
    // table, whose header would shift it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(request).center());
    ASSERT_TRUE(pumpUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl("https://github.com/o/app/pull/7")});
    // A click on a cell without a request opens nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(view.tableModel()->index(1, RepositoryDetailView::requestColumn)).center());
    // This row does have a request, but the click is on its worktree cell: the column decides as
    // well as the row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(view.tableModel()->index(0, RepositoryDetailView::worktreeColumn)).center());
    // Gives an unwanted opening time to arrive before the count is checked.
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(opened.urls.size(), 1u);

    EXPECT_EQ(table->header()->sectionSize(RepositoryDetailView::checkColumn), 24);
    EXPECT_EQ(table->header()->sectionResizeMode(RepositoryDetailView::checkColumn), QHeaderView::Fixed);
    const QModelIndex name = view.tableModel()->index(1, RepositoryDetailView::worktreeColumn);
    const int lines = table->fontMetrics().height() + QFontMetrics(WorktreeTableDelegate::branchFont(table->font())).height();
    // The two lines use different fonts, so their heights are added one by one, with the padding
    // once above and once below.
    EXPECT_GE(table->visualRect(name).height(), lines + 2 * WorktreeTableDelegate::verticalPadding);
}

// The confirmation counts the worktrees it was opened for: one worktree is "1 Worktree", and
// worktrees of the selection that change while the sheet is up still count (the run decides
// whether each may go), while the page's own button follows the table.
TEST(RepositoryDetailView, TheCleanupSheetCountsTheWorktreesOfItsSelection)
{
    RepositoryHealthModel health(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    // The sheet is a temporary that lives until the end of this statement, long enough for its
    // button's text to be read.
    EXPECT_EQ(RepositoryCleanupSheet({linked("/wt/a")}, &health, [](bool) { return Task::finished(); })
                  .removeButton()
                  ->text(),
              "Remove 1 Worktree");

    const Repository repository(Uuid::random(), "app", "/repos/app");
    RepositoryDetailModel model(repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); });
    model.setWorktrees({linked("/wt/a"), linked("/wt/b"), linked("/wt/c"), linked("/wt/d")});
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.staleFilterButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return view.removeButton()->isEnabled(); }));
    // The page's button ends in an ellipsis because it opens a confirmation; the button in the
    // sheet starts the run and has none.
    EXPECT_EQ(view.removeButton()->text(), "Remove 4 Worktrees\u2026");
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    ASSERT_NE(view.cleanupSheet(), nullptr);
    RepositoryCleanupSheet* sheet = view.cleanupSheet();
    EXPECT_EQ(sheet->removeButton()->text().toStdString(), "Remove 4 Worktrees");

    struct Change {
        std::vector<WorktreeSnapshot> worktrees;
        std::optional<QString> pageTitle; // the page's button once the table follows
    };
    // With two of the four dirty the page counts 4 - 2 = 2, and with all dirty it counts 0. In the
    // last case all are clean again and the page's title is left unchecked; only the sheet matters
    // there.
    const std::vector<Change> changes{
        {{linked("/wt/a"), linked("/wt/b", true), linked("/wt/c", true), linked("/wt/d")}, "Remove 2 Worktrees\u2026"},
        {{linked("/wt/a", true), linked("/wt/b", true), linked("/wt/c", true), linked("/wt/d", true)},
         "Remove 0 Worktrees\u2026"},
        {{linked("/wt/a"), linked("/wt/b"), linked("/wt/c"), linked("/wt/d")}, std::nullopt},
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        SCOPED_TRACE(index);
        model.setWorktrees(changes[index].worktrees);
        if (const auto& title = changes[index].pageTitle) {
            ASSERT_TRUE(pumpUntil([&] { return view.removeButton()->text() == *title; }))
                << view.removeButton()->text().toStdString();
        }
        // Lets the sheet react to the change if it listened to the table, so that the unchanged
        // count below means something.
        tandril::testing::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(sheet->removeButton()->text().toStdString(), "Remove 4 Worktrees");
        EXPECT_TRUE(sheet->removeButton()->isEnabled());
    }
    // No run was started, so the sheet may close.
    sheet->reject();
}

// A configuration path can point at anything, so the button hands a file to the desktop only if
// opening it cannot run it or block on it.
TEST(BrakelConfigurationSection, OpensTheFileOnlyWhenItIsARegularFileThatIsNotExecutable)
{
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    const std::string plain = root + "/plain.json", script = root + "/script.json", pipe = root + "/pipe.json";
    std::ofstream(plain) << "{}";
    std::ofstream(script) << "#!/bin/sh\n";
    // Sets the owner's execute bit. The name still ends in .json, so the file must be refused for
    // its mode and not for its name.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Mode 0600 has no execute bit, so the pipe can be refused only for its kind.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // One path opens; the script, the pipe, the folder and the missing file do not.
    const std::vector<std::pair<std::string, bool>> cases{
        {plain, true}, {script, false}, {pipe, false}, {root, false}, {root + "/missing.json", false}};
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path);
        // A new recorder for each path, so that addresses of the pass before do not count.
        OpenedUrls opened(QStringLiteral("file"));
        Repository repository(Uuid::random(), "p", root);
        repository.location.brakel = BrakelMetadata{path};
        BrakelConfigurationSection section(repository, {});
        section.openButton()->click();
        if (opens) {
            ASSERT_TRUE(pumpUntil([&] { return !opened.urls.empty(); }));
            EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(path))});
        } else {
            // A refusal gives no signal to wait for, so an opening gets 100 ms to show up.
            tandril::testing::pumpFor(std::chrono::milliseconds(100));
            EXPECT_TRUE(opened.urls.empty());
        }
    }
}

// The path label must stay useful at a narrow width: it keeps the start and the end of the path,
// and the tooltip holds the rest.
TEST(RepositoryDetailView, HeaderRevealsTheFolderAndShowsItsPathInTwoLinesAtMost)
{
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    RepositoryHealthModel health(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
    const std::string deep = "/home/dev/code/clients/northwind/platform/services/billing/reconciliation/tandril-app";
    Repository repository(Uuid::random(), "tandril-app", deep);
    repository.location.brakel = BrakelMetadata{};
    RepositoryDetailModel model(repository, &health, [] { return Date(); });
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    std::vector<QString> revealed;
    // Replaces the call that would open the desktop's file manager, and keeps the folder it was
    // given.
    view.setRevealer([&revealed](const QString& folder) { revealed.push_back(folder); });
    view.resize(520, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(view.revealButton(), Qt::LeftButton);
    EXPECT_EQ(revealed, std::vector<QString>{QString::fromStdString(deep)});

    // The start, then "…" and the end with the folder's own name; the whole path as tooltip.
    const QStringList lines = view.pathLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("/home/dev")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\u2026")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("/tandril-app")));
    // Searched for and not compared, because the tooltip may wrap the path in markup.
    EXPECT_EQ(view.pathLabel()->toolTip().toStdString().find(deep) != std::string::npos, true);
    // A path that fits stays on a single line, without an ellipsis or an empty second line.
    EXPECT_EQ(PathLabel::shownLines(QStringLiteral("/short"), view.pathLabel()->fontMetrics(), 300),
              QStringList{QStringLiteral("/short")});

    // A Brakel repository's symbol is green.
    auto* symbol = view.findChild<QLabel*>(QStringLiteral("repositorySymbol"));
    ASSERT_NE(symbol, nullptr);
    const QColor ink = tandril::testing::inkOf(symbol->pixmap().toImage());
    const QColor green = SystemColors::green(view.palette());
    // The summed distance of the three channels may reach 59, which leaves room for smoothed
    // edges.
    EXPECT_LT(std::abs(ink.red() - green.red()) + std::abs(ink.green() - green.green()) + std::abs(ink.blue() - green.blue()), 60)
        << ink.name().toStdString();
}

// The columns fill the table's width between their minimum and ideal widths; only below the
// minimums does the table scroll. A column dragged narrower than its minimum stops there.
TEST(RepositoryDetailView, ColumnsShareTheWidthBetweenTheirMinimumAndIdealWidths)
{
    using View = RepositoryDetailView;
    int minimums = 0;
    int ideals = 0;
    for (const auto& width : View::columnWidths) {
        minimums += width.minimum;
        ideals += width.ideal;
    }
    // The literal sums, 489 and 659, pin the table of widths: a changed column must be changed
    // here too.
    ASSERT_EQ(minimums, 24 + 140 + 65 + 70 + 75 + 115);
    ASSERT_EQ(ideals, 24 + 200 + 80 + 90 + 105 + 160);
    // The widths lie on and next to both limits: 300 is too narrow, 489 and 490 are at the
    // minimums, 658 and 659 at the ideals, and 1000 has room to spare.
    for (int available : {300, minimums, minimums + 1, 560, ideals - 1, ideals, 1000}) {
        SCOPED_TRACE(available);
        const auto widths = View::fittedColumnWidths(available);
        int sum = 0;
        for (int column = 0; column < View::columnCount; ++column) {
            sum += widths[column];
            EXPECT_GE(widths[column], View::columnWidths[column].minimum) << column;
            // The status column is left out of this limit, so it may be wider than its ideal even
            // when the others are not.
            if (available <= ideals && column != View::statusColumn) {
                EXPECT_LE(widths[column], View::columnWidths[column].ideal) << column;
            }
        }
        EXPECT_EQ(widths[View::checkColumn], View::checkColumnWidth);
        // The columns fill the width exactly, without a gap or a lost pixel. At 300 they still add
        // up to 489, and the table scrolls.
        EXPECT_EQ(sum, std::max(available, minimums));
    }
    // Room beyond the ideals widens the worktree and status columns only.
    const auto wide = View::fittedColumnWidths(ideals + 100);
    // The 100 extra points are halved: the worktree column grows from 200 to 250 and the status
    // column from 160 to 210, while the section column stays at 80.
    EXPECT_EQ(wide[View::worktreeColumn], 250);
    EXPECT_EQ(wide[View::sectionColumn], 80);
    EXPECT_EQ(wide[View::statusColumn], 210);

    RepositoryHealthModel health(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    RepositoryDetailModel model(Repository(Uuid::random(), "app", "/repos/app"), &health, [] { return Date(); });
    model.setWorktrees({linked("/wt/a")});
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(640, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.table()->header();
    auto shown = [&] {
        std::array<int, View::columnCount> sizes{};
        for (int column = 0; column < View::columnCount; ++column) sizes[column] = header->sectionSize(column);
        return sizes;
    };
    // Compared with the viewport's width and not the window's, because margins, frame and a scroll
    // bar take their part of it.
    ASSERT_TRUE(pumpUntil([&] { return shown() == View::fittedColumnWidths(view.table()->viewport()->width()); }));
    view.resize(1100, 500);
    ASSERT_TRUE(pumpUntil([&] { return shown() == View::fittedColumnWidths(view.table()->viewport()->width()); }));
    // Does what dragging the header's edge would do; the section stops at the column's minimum of
    // 75.
    header->resizeSection(View::requestColumn, 20);
    EXPECT_EQ(header->sectionSize(View::requestColumn), 75);
}

// The header follows the repository's fields in place: the Brakel mark is the sidebar's badge,
// the configuration section comes with the metadata. A failed fetch shows its message as it came,
// after a drawn warning symbol in the secondary style.
TEST(RepositoryDetailView, TheHeaderFollowsTheRepositoryAndTheRefreshErrorHasItsSymbol)
{
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    // The text of the exception is what the page has to show, unchanged.
    data.fetchRepository = [](const Repository&, std::stop_token) { throw std::runtime_error("no route to the remote"); };
    RepositoryHealthModel health(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
    Repository repository(Uuid::random(), "app", "/repos/app");
    RepositoryDetailModel model(repository, &health, [] { return Date(); });
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Without Brakel metadata the badge exists but is hidden, while the section is not made at
    // all; that is why the one is asked for its visibility and the other for null.
    EXPECT_FALSE(view.brakelBadge()->isVisible());
    EXPECT_EQ(view.configurationSection(), nullptr);
    EXPECT_FALSE(view.refreshErrorRow()->isVisible());

    const Task fetched = health.performRefresh(repository);
    // Waits for both, because the row may appear only after the task itself has finished.
    ASSERT_TRUE(pumpUntil([&] { return fetched.isFinished() && view.refreshErrorRow()->isVisible(); }));
    EXPECT_EQ(view.refreshErrorLabel()->text(), "no route to the remote");
    EXPECT_TRUE(drawnIn(view.refreshErrorSymbol()->pixmap(), SharedColors::secondaryText()));

    repository.name = "renamed";
    repository.location.brakel = BrakelMetadata{};
    // The changed copy keeps its id, so for the model it is the same repository with other fields
    // and the view is updated, not replaced.
    model.setRepository(repository);
    ASSERT_TRUE(pumpUntil([&] { return view.nameLabel()->text() == "renamed"; }));
    EXPECT_TRUE(view.brakelBadge()->isVisible());
    EXPECT_EQ(view.brakelBadge()->badge().title, "Brakel");
    // The same size as the sidebar's badge in the same font, so both draw the mark alike.
    EXPECT_EQ(view.brakelBadge()->sizeHint(), (WorktreeStatusBadge{"Brakel", {}, false}.sizeHint(view.brakelBadge()->font())));
    ASSERT_NE(view.configurationSection(), nullptr);
    EXPECT_TRUE(view.configurationSection()->isVisible());
    EXPECT_EQ(view.configurationSection()->configurationFilePath(), "/repos/app/.brakelrc");
}

// Checks the line breaking from both sides: each line fits the width, and one more character would
// not.
TEST(PathLabelLines, EachLineIsTheLongestThatFits)
{
    const QString path = QStringLiteral("/home/dev/code/clients/northwind/platform/services/billing/tandril-app");
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QString ellipsis = QStringLiteral("\u2026");
    // The path has 70 characters. In a font with one width for all, 70 fits on one line and 69
    // does not; 37 leaves 33 for a second line that needs no ellipsis, and 20 shows the first 20,
    // then an ellipsis and the last 19.
    for (int characters : {4, 9, 20, 37, 50, 69, 70, 200}) {
        SCOPED_TRACE(characters);
        const int width = metrics.horizontalAdvance(QString(characters, QLatin1Char('M')));
        const QStringList lines = PathLabel::shownLines(path, metrics, width);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width);
        if (lines.size() == 1) {
            // A single line must be the whole path; a cut always shows in two lines.
            EXPECT_EQ(lines[0], path);
            continue;
        }
        ASSERT_EQ(lines.size(), 2);
        // One more character would not fit on either line.
        EXPECT_TRUE(path.startsWith(lines[0]));
        EXPECT_GT(metrics.horizontalAdvance(path.left(lines[0].size() + 1)), width);
        const QString rest = path.mid(lines[0].size());
        // The whole remainder fits on the second line, so nothing is cut and there is no longer
        // tail to try.
        if (lines[1] == rest) continue;
        ASSERT_TRUE(lines[1].startsWith(ellipsis));
        const int tail = static_cast<int>(lines[1].size() - ellipsis.size());
        EXPECT_TRUE(rest.endsWith(lines[1].mid(ellipsis.size())));
        // The tail is extended by one character towards the start of the path, and must then
        // overflow together with its ellipsis.
        EXPECT_GT(metrics.horizontalAdvance(ellipsis + rest.right(tail + 1)), width);
    }
}

// Failure messages can be long, so they wrap inside the sheet, and copying gives the text without
// the wrapping.
TEST(CleanupResultsSheet, LinesWrapInsteadOfHidingAndCanBeCopied)
{
    // The 240 letters have no blank between them, so the line can only fit if it may also break
    // inside a word.
    const std::string longLine = "Failed to remove /home/dev/.worktrees/" + std::string(240, 'x') + ": fatal: locked";
    CleanupResultsSheet sheet({"Removed /wt/a", longLine});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* lines = sheet.lineView();
    EXPECT_EQ(lines->document()->blockCount(), 2);
    // A maximum of 0 means that nothing lies beyond the side of the view.
    EXPECT_EQ(lines->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(lines->document()->idealWidth(), lines->viewport()->width());
    // The shortcuts below go to the widget with the focus.
    lines->setFocus();
    QTest::keySequence(lines, QKeySequence::SelectAll);
    QTest::keySequence(lines, QKeySequence::Copy);
    // Only the break between the two results is copied; the wrapped line comes back in one piece.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString("Removed /wt/a\n" + longLine));
}

// Clicking into the results to select from them draws no caret: the lines look the same with
// the keyboard focus in them as with the focus on Done.
TEST(CleanupResultsSheet, ShowsNoCaretWhereTheUserClicks)
{
    // A caret that does not blink, so a picture shows it whenever it is drawn at all.
    QStyleHints* hints = QGuiApplication::styleHints();
    // The flash time is a setting of the whole application, so it is kept here and put back once
    // both pictures are taken.
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    CleanupResultsSheet sheet({"Removed fix/sidebar-scroll", "Removed spike/new-layout"});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTextEdit* lines = sheet.lineView();
    QWidget* viewport = lines->viewport();
    // Below the last line: the click puts the text's cursor at its very end.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 10));
    ASSERT_TRUE(pumpUntil([&] { return lines->hasFocus(); }));
    // characterCount() includes the separator that ends the last block, so the last place for a
    // cursor is one less. This proves that the click did place a cursor, where a caret would be
    // drawn.
    ASSERT_EQ(lines->textCursor().position(), lines->document()->characterCount() - 1);
    tandril::testing::pumpFor(std::chrono::milliseconds(20));
    const QImage focused = viewport->grab().toImage();
    // Tab must leave the text and not be typed into it, so the second picture is taken with the
    // focus elsewhere and nothing else changed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(pumpUntil([&] { return !lines->hasFocus(); }));
    tandril::testing::pumpFor(std::chrono::milliseconds(20));
    const QImage unfocused = viewport->grab().toImage();
    hints->setCursorFlashTime(flashTime);
    // Compared pixel by pixel; the cursor's position is the same in both, so a caret would be the
    // difference.
    EXPECT_TRUE(focused == unfocused) << "a caret is drawn in the read-only lines";
}

// First checks the counts, which summarize() derives from the inputs without a widget, then how
// the view writes and clears the repository's own stale rules.
TEST(RepositoryInspectorView, CountsAndTheRulesOverride)
{
    RepositoryHealthModel health(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(), [] { return Date(); });
    RepositoryInspectorView::Inputs inputs;
    inputs.repository = Repository(Uuid::random(), "app", "/repos/app");
    inputs.repository.location.gitCommonDirectoryPath = "/repos/app/.git";
    WorktreeSnapshot primary("/repos/app", "main", "abc", GitStatus{}, true);
    // One primary worktree, one under a .codex folder, one under /agents, and one that is only
    // pinned.
    inputs.worktrees = {primary, linked("/wt/app/.codex/worktrees/x"), linked("/agents/y"), linked("/wt/app/pinned")};
    inputs.agentWorktreeSearchPaths = {AgentWorktreeSearchPath("/agents"), AgentWorktreeSearchPath("/wt/app/.codex")};
    inputs.organization.togglePinned("/wt/app/pinned", inputs.repository.id);
    const auto summary = RepositoryInspectorView::summarize(inputs, health, Date());
    EXPECT_EQ(summary.worktreeCount, 4);
    EXPECT_EQ(summary.pinnedCount, 1);
    // The first linked worktree lies both in a .codex folder and under the second search path, yet
    // counts once; with the one under /agents that makes 2.
    EXPECT_EQ(summary.agentCount, 2);
    EXPECT_EQ(summary.perAgent.at(WorktreeAgent::codex), 1);
    EXPECT_EQ(summary.customAgentPathCount, 1);
    // A repository with a primary worktree shows its folder; a bare one, below, has none and shows
    // its git directory.
    EXPECT_EQ(summary.storePath, "/repos/app");
    auto bare = inputs;
    bare.repository.location.storage = RepositoryStorage::bare;
    bare.repository.location.primaryWorktreePath.reset();
    const auto bareSummary = RepositoryInspectorView::summarize(bare, health, Date());
    EXPECT_TRUE(bareSummary.isBare);
    EXPECT_EQ(bareSummary.storePath, "/repos/app/.git");
    // Nothing has been fetched into the health model, so there is no remote and no open request.
    EXPECT_FALSE(summary.remote);
    EXPECT_EQ(summary.openRequestCount, 0);

    std::vector<WorktreeOrganization> writes;
    RepositoryInspectorView view(inputs, &health, [&writes](const WorktreeOrganization& value) { writes.push_back(value); },
                                 [] {}, [] { return Date(); });
    // Without rules of its own the repository already uses the defaults, so there is nothing to go
    // back to.
    EXPECT_FALSE(view.useDefaultsButton()->isEnabled());
    view.rulesView()->closedBox()->click();
    ASSERT_EQ(writes.size(), 1u);
    const auto options = writes.back().options(inputs.repository.id);
    ASSERT_TRUE(options.staleRules);
    // The first click turns a default rule off, and that creates the repository's own set of
    // rules.
    EXPECT_FALSE(options.staleRules->closed);
    // Each write is a whole organization, so the pins have to be carried along with the changed
    // rules.
    EXPECT_TRUE(options.pinnedPaths.contains("/wt/app/pinned"));
    // The write was not fed back through the inputs, so the view has taken over its own change.
    EXPECT_TRUE(view.useDefaultsButton()->isEnabled());
    view.useDefaultsButton()->click();
    // Going back removes the repository's set instead of storing a copy of the defaults, and the
    // pins survive it.
    EXPECT_FALSE(writes.back().options(inputs.repository.id).staleRules);
    EXPECT_TRUE(writes.back().options(inputs.repository.id).pinnedPaths.contains("/wt/app/pinned"));
    EXPECT_FALSE(view.useDefaultsButton()->isEnabled());
}

#include "RepositoryViewsTests.moc"
