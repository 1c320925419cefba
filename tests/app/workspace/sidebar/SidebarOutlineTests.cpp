#include "app/workspace/sidebar/SidebarEmptyStateView.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/ui/PlainText.h"
#include "app/ui/PulsingDot.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"
#include "app/workspace/AppTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::sidebarRepository;
using testing::sidebarWorktree;
using ID = SidebarContentID;

const Date now = Date(std::chrono::seconds(1'800'000'000));

// A sidebar over three repositories whose writes land back in its inputs, as the window does.
struct SidebarFixture {
    WorkspaceSidebarModel model;
    WorkspaceSidebarView view{model};
    SidebarInputs inputs;
    Repository alpha = sidebarRepository("alpha");
    Repository beta = sidebarRepository("beta", true);
    Repository gamma = sidebarRepository("gamma");
    std::vector<WorkspaceSelection> selections;
    std::vector<std::set<Uuid>> collapses;
    std::vector<double> offsets;
    std::vector<std::pair<std::set<std::int64_t>, std::int64_t>> moves;
    int opened = 0;
    int removed = 0;

    SidebarFixture()
    {
        inputs.repositories = {alpha, beta, gamma};
        inputs.worktreesByRepositoryID[alpha.id] = {sidebarWorktree("/src/alpha", "main", true),
                                                    sidebarWorktree("/wt/alpha/one", "one"),
                                                    sidebarWorktree("/wt/alpha/two", "two")};
        inputs.worktreesByRepositoryID[beta.id] = {sidebarWorktree("/src/beta", "main", true)};
        inputs.worktreesByRepositoryID[gamma.id] = {sidebarWorktree("/src/gamma", "trunk", true),
                                                    sidebarWorktree("/wt/gamma/x", "x")};
        SidebarCallbacks callbacks;
        callbacks.onSelect = [this](const WorkspaceSelection& selection) {
            selections.push_back(selection);
            inputs.selection = selection;
            view.setInputs(inputs);
        };
        callbacks.onCollapsedRepositoryIDsChange = [this](const std::set<Uuid>& collapsed) {
            collapses.push_back(collapsed);
            inputs.collapsedRepositoryIDs = collapsed;
        };
        callbacks.onScrollOffsetChange = [this](double offset) { offsets.push_back(offset); };
        callbacks.onMoveRepositories = [this](const std::set<std::int64_t>& sources, std::int64_t destination) {
            moves.emplace_back(sources, destination);
        };
        callbacks.onOpenSelection = [this] { ++opened; };
        callbacks.onRemoveSelection = [this] { ++removed; };
        view.setCallbacks(callbacks);
        view.setClock([] { return now; });
        view.resize(280, 500);
        view.setInputs(inputs);
    }
    SidebarOutlineView& outline() { return view.outline(); }
    SidebarOutlineModel& outlineModel() { return view.outline().outlineModel(); }
    QModelIndex index(const ID& id) { return outlineModel().indexFor(id); }
    void show()
    {
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    std::optional<ID> selectedRow()
    {
        auto rows = outline().selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return outlineModel().node(rows.first())->id;
    }
    QMimeData* dragOf(const Repository& repository)
    {
        return outlineModel().mimeData({index(ID::repository(repository.id))});
    }
};

TEST(SidebarOutlineModelTest, RowsHeightsAndTypeSelectText)
{
    SidebarFixture f;
    auto& model = f.outlineModel();
    ASSERT_EQ(model.rowCount(), 3);
    // alpha: primary, the worktrees header and its two rows; beta only its primary.
    EXPECT_EQ(model.rowCount(f.index(ID::repository(f.alpha.id))), 4);
    EXPECT_EQ(model.rowCount(f.index(ID::repository(f.beta.id))), 1);
    const auto section = f.index(ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees));
    ASSERT_TRUE(section.isValid());
    struct Case {
        QModelIndex index;
        int height;
        QString display;
    };
    const Case cases[] = {
        {f.index(ID::repository(f.alpha.id)), 35, "alpha"},
        {f.index(ID::repository(f.beta.id)), 55, "beta"}, // Brakel badge line
        {section, 27, "Worktrees"},
        {f.index(ID::worktree("/wt/alpha/one")), 45, "one"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index.data(Qt::SizeHintRole).toSize().height(), c.height) << c.display.toStdString();
        EXPECT_EQ(c.index.data(Qt::DisplayRole).toString(), c.display);
    }
    EXPECT_FALSE(section.flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(f.index(ID::worktree("/src/alpha")).flags().testFlag(Qt::ItemIsSelectable));
    // The model never removes rows itself (a move drag would otherwise delete its source).
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_EQ(model.rowCount(), 3);

    f.inputs.errorsByRepositoryID[f.gamma.id] = "fatal: not a git repository";
    f.view.setInputs(f.inputs);
    const auto error = f.index(ID::error(f.gamma.id));
    ASSERT_TRUE(error.isValid());
    EXPECT_EQ(error.row(), 3); // after the primary, the section header and its worktree
    EXPECT_EQ(error.data(Qt::SizeHintRole).toSize().height(), 86);
    EXPECT_EQ(error.data(Qt::DisplayRole).toString(), "gamma");
}

TEST(SidebarOutlineModelTest, ResetsOnlyWhenTheRowsChange)
{
    SidebarFixture f;
    auto& model = f.outlineModel();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    const void* nodeBefore = f.index(ID::worktree("/wt/alpha/one")).internalPointer();

    // A status change keeps the rows: one dataChanged for that row, no reset.
    f.inputs.worktreesByRepositoryID[f.alpha.id][1].status.behindCount = 4;
    f.view.setInputs(f.inputs);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>(), f.index(ID::worktree("/wt/alpha/one")));
    EXPECT_EQ(f.index(ID::worktree("/wt/alpha/one")).internalPointer(), nodeBefore);

    // Running and refreshing marks: data changes too, still no reset.
    f.inputs.runningWorktreeIDs = {"/wt/gamma/x"};
    f.inputs.refreshingRepositoryIDs = {f.beta.id};
    f.view.setInputs(f.inputs);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 3);

    // Losing the Brakel configuration re-measures that header only.
    changes.clear();
    f.inputs.repositories[1].location.brakel.reset();
    f.view.setInputs(f.inputs);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(2).value<QList<int>>().contains(Qt::SizeHintRole));
    EXPECT_EQ(f.index(ID::repository(f.beta.id)).data(Qt::SizeHintRole).toSize().height(), 35);

    // The same inputs again announce nothing.
    changes.clear();
    f.view.setInputs(f.inputs);
    EXPECT_EQ(changes.count(), 0);

    // A pin moves a row into a new section: the rows changed.
    f.inputs.organization.togglePinned("/wt/alpha/two", f.alpha.id);
    f.view.setInputs(f.inputs);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(f.index(ID::sectionHeader(f.alpha.id, WorktreeSection::pinned)).isValid());
}

TEST(SidebarOutlineModelTest, DragCarriesTheUpperCaseIdentifierAndDropsFollowTheRules)
{
    SidebarFixture f;
    auto& model = f.outlineModel();
    EXPECT_EQ(model.mimeTypes(), QStringList{"io.corvell.tandril.repository"});
    std::unique_ptr<QMimeData> drag(f.dragOf(f.gamma));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->data("io.corvell.tandril.repository").toStdString(), f.gamma.id.toString());
    EXPECT_EQ(QString::fromUtf8(drag->data("io.corvell.tandril.repository")),
              QString::fromUtf8(drag->data("io.corvell.tandril.repository")).toUpper());
    // Rows other than repository headers carry nothing.
    EXPECT_EQ(model.mimeData({f.index(ID::worktree("/wt/alpha/one"))}), nullptr);
    EXPECT_EQ(model.mimeData({f.index(ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees))}), nullptr);

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile("/tmp")});
    QMimeData notUuid;
    notUuid.setData("io.corvell.tandril.repository", "not-a-uuid");
    QMimeData unknown;
    unknown.setData("io.corvell.tandril.repository", QByteArray::fromStdString(Uuid::random().toString()));
    const QModelIndex onRow = f.index(ID::repository(f.alpha.id));
    struct Case {
        const char* name;
        const QMimeData* data;
        int row;
        QModelIndex parent;
        bool accepted;
    };
    const Case cases[] = {
        {"between roots", drag.get(), 0, {}, true},
        {"on the outline", drag.get(), -1, {}, true},
        {"onto a row", drag.get(), -1, onRow, false},
        {"between children", drag.get(), 1, onRow, false},
        {"a folder", &folder, 0, {}, false},
        {"not a uuid", &notUuid, 0, {}, false},
        {"not shown", &unknown, 0, {}, false},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "not a uuid" || std::string(c.name) == "not shown") {
            EXPECT_TRUE(model.canDropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent)) << c.name; // the format is there
        } else {
            EXPECT_EQ(model.canDropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent), c.accepted) << c.name;
        }
        EXPECT_EQ(model.dropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent), c.accepted) << c.name;
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(f.moves.size(), 2u);
    EXPECT_EQ(f.moves[0], (std::pair<std::set<std::int64_t>, std::int64_t>{{2}, 0}));
    EXPECT_EQ(f.moves[1], (std::pair<std::set<std::int64_t>, std::int64_t>{{2}, 3})); // below the last repository

    // While filtering nothing is dragged and no drop is taken.
    f.model.setFilter("a");
    EXPECT_EQ(f.dragOf(f.alpha), nullptr);
    EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(drag.get(), Qt::MoveAction, 0, 0, {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.moves.size(), 2u);
}

TEST(SidebarOutlineViewTest, SelectionFollowsTheBindingAndClicksWriteIt)
{
    SidebarFixture f;
    f.show();
    // From outside: a worktree, then a repository without worktree (its header).
    f.inputs.selection = {f.alpha.id, std::string("/wt/alpha/two")};
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.selectedRow(), ID::worktree("/wt/alpha/two"));
    f.inputs.selection = {f.gamma.id, std::nullopt};
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.selectedRow(), ID::repository(f.gamma.id));
    EXPECT_TRUE(f.selections.empty()); // applying the binding writes nothing back

    // A click on a worktree writes repository and worktree; on a header, no worktree.
    auto& outline = f.outline();
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualRect(f.index(ID::worktree("/wt/alpha/one"))).center());
    ASSERT_EQ(f.selections.size(), 1u);
    EXPECT_EQ(f.selections.back(), (WorkspaceSelection{f.alpha.id, std::string("/wt/alpha/one")}));
    const QRect header = outline.visualRect(f.index(ID::repository(f.beta.id)));
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(header.center().x() - 40, header.top() + 12));
    ASSERT_EQ(f.selections.size(), 2u);
    EXPECT_EQ(f.selections.back(), (WorkspaceSelection{f.beta.id, std::nullopt}));
    // Section headers select nothing.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                      outline.visualRect(f.index(ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees))).center());
    EXPECT_EQ(f.selections.size(), 2u);
    EXPECT_EQ(f.selectedRow(), ID::repository(f.beta.id));

    // A worktree the filter hides leaves the outline's selection alone.
    f.inputs.selection = {f.gamma.id, std::string("/wt/gamma/x")};
    f.model.setFilter("alpha");
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.outline().selectionID(), ID::worktree("/wt/gamma/x"));
    EXPECT_NE(f.selectedRow(), ID::worktree("/wt/gamma/x"));
    EXPECT_EQ(f.selections.size(), 2u);
}

TEST(SidebarOutlineViewTest, CollapseIsWrittenBackOnlyWithoutAFilter)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    const auto alpha = f.index(ID::repository(f.alpha.id));
    EXPECT_TRUE(outline.isExpanded(alpha));
    outline.collapse(alpha);
    ASSERT_EQ(f.collapses.size(), 1u);
    EXPECT_EQ(f.collapses.back(), std::set<Uuid>{f.alpha.id});
    f.view.setInputs(f.inputs);
    EXPECT_FALSE(outline.isExpanded(f.index(ID::repository(f.alpha.id))));

    // A selected worktree inside a collapsed repository shows no selection.
    f.inputs.selection = {f.alpha.id, std::string("/wt/alpha/one")};
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.selectedRow(), std::nullopt);

    // A filter expands everything without touching the stored set; collapsing then stores nothing.
    f.model.setFilter("a");
    EXPECT_TRUE(outline.isExpanded(f.index(ID::repository(f.alpha.id))));
    outline.collapse(f.index(ID::repository(f.gamma.id)));
    EXPECT_EQ(f.collapses.size(), 1u);
    // Clearing the filter brings the stored state back.
    f.model.setFilter("");
    EXPECT_FALSE(outline.isExpanded(f.index(ID::repository(f.alpha.id))));
    EXPECT_TRUE(outline.isExpanded(f.index(ID::repository(f.gamma.id))));
    EXPECT_EQ(f.collapses.size(), 1u);
}

TEST(SidebarOutlineViewTest, KeysOpenAndRemoveTheSelection)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    outline.setFocus();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int opened;
        int removed;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 1, 0},
        {Qt::Key_Return, Qt::AltModifier, 2, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 3, 0},
        {Qt::Key_Backspace, Qt::NoModifier, 3, 0},
        {Qt::Key_Backspace, Qt::ControlModifier, 3, 1},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, 3, 2},
    };
    for (const auto& c : cases) {
        QTest::keyClick(&outline, c.key, c.modifiers);
        EXPECT_EQ(f.opened, c.opened) << c.key;
        EXPECT_EQ(f.removed, c.removed) << c.key;
    }
    // Without callbacks the keys do nothing.
    outline.setCallbacks({});
    QTest::keyClick(&outline, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(f.removed, 2);
}

TEST(SidebarOutlineViewTest, RightPressOpensTheRowMenuWithoutSelecting)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    f.inputs.selection = {f.gamma.id, std::nullopt};
    f.view.setInputs(f.inputs);
    QMenu* opened = nullptr;
    QObject::connect(&outline, &SidebarOutlineView::menuOpened, [&](QMenu* menu) { opened = menu; });
    const QPoint primary = outline.visualRect(f.index(ID::worktree("/src/alpha"))).center();
    QTest::mousePress(outline.viewport(), Qt::RightButton, {}, primary);
    QContextMenuEvent event(QContextMenuEvent::Mouse, primary, outline.viewport()->mapToGlobal(primary));
    QApplication::sendEvent(outline.viewport(), &event);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(f.selectedRow(), ID::repository(f.gamma.id));
    EXPECT_TRUE(f.selections.empty());
    std::map<QString, bool> enabled;
    for (auto* action : opened->actions()) {
        if (!action->isSeparator()) enabled[action->property("key").toString()] = action->isEnabled();
    }
    EXPECT_FALSE(enabled.at("worktreePinAction"));
    EXPECT_FALSE(enabled.at("worktreeDeleteMenuItem"));
    EXPECT_TRUE(enabled.at("worktreeHideAction"));
    opened->close();
    QTest::mouseRelease(outline.viewport(), Qt::RightButton, {}, primary); // the click ends
    // Section headers and error rows have no menu.
    EXPECT_TRUE(outline.menuEntries(f.index(ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees))).empty());
    // The header's menu button shows the repository menu.
    opened = nullptr;
    const auto header = f.index(ID::repository(f.alpha.id));
    const QRect more = outline.delegate().buttonRect(*f.outlineModel().node(header), outline.visualRect(header),
                                                     SidebarDelegate::Button::moreActions, outline.font());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, more.center());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->actions().size(), 5);
    EXPECT_TRUE(f.selections.empty()); // the button does not select its row
    opened->close();
}

TEST(SidebarOutlineViewTest, HeaderButtonsAndErrorRowStartTheirCallbacksLater)
{
    SidebarFixture f;
    std::vector<std::string> calls;
    SidebarCallbacks callbacks;
    callbacks.onNewWorktree = [&](const Repository& repository) { calls.push_back("new " + repository.name); };
    callbacks.onRefreshRepository = [&](const Repository& repository) { calls.push_back("retry " + repository.name); };
    callbacks.onReselectRepository = [&](const Repository& repository) { calls.push_back("reselect " + repository.name); };
    f.view.setCallbacks(callbacks);
    f.inputs.errorsByRepositoryID[f.gamma.id] = "gone";
    f.inputs.preparingWorktreeRepositoryIDs = {f.beta.id};
    f.view.setInputs(f.inputs);
    f.show();
    auto& outline = f.outline();
    auto click = [&](const ID& id, SidebarDelegate::Button button) {
        const auto index = f.index(id);
        outline.scrollTo(index);
        const QRect rect = outline.delegate().buttonRect(*f.outlineModel().node(index), outline.visualRect(index), button,
                                                         outline.font());
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, rect.center());
    };
    click(ID::repository(f.alpha.id), SidebarDelegate::Button::newWorktree);
    click(ID::repository(f.beta.id), SidebarDelegate::Button::newWorktree); // preparing: disabled
    click(ID::error(f.gamma.id), SidebarDelegate::Button::retry);
    click(ID::error(f.gamma.id), SidebarDelegate::Button::reselect);
    EXPECT_TRUE(calls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"new alpha", "retry gamma", "reselect gamma"}));
}

// A sidebar of its own that records the offsets it writes back.
struct ScrollingSidebar {
    WorkspaceSidebarModel model;
    WorkspaceSidebarView view{model};
    std::vector<double> offsets;

    ScrollingSidebar()
    {
        SidebarCallbacks callbacks;
        callbacks.onScrollOffsetChange = [this](double offset) { offsets.push_back(offset); };
        view.setCallbacks(callbacks);
        view.resize(280, 400);
    }
};

TEST(SidebarOutlineViewTest, ScrollOffsetIsRestoredOnceAndWrittenOnlyByTheUser)
{
    SidebarFixture f;
    // Many worktrees so the outline scrolls.
    for (int i = 0; i < 40; ++i) {
        f.inputs.worktreesByRepositoryID[f.gamma.id].push_back(sidebarWorktree("/wt/gamma/w" + std::to_string(i), "b"));
    }
    f.inputs.organization.sidebarScrollOffset = 300;
    ScrollingSidebar sidebar;
    auto& view = sidebar.view;
    auto& offsets = sidebar.offsets;
    SidebarInputs empty = f.inputs;
    empty.repositories.clear();
    view.setInputs(empty); // no rows yet: nothing to restore
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setInputs(f.inputs);
    auto* bar = view.outline().verticalScrollBar();
    ASSERT_TRUE(::tandril::testing::sidebarPumpUntil([&] { return bar->value() == 300; }));
    EXPECT_TRUE(offsets.empty());

    // A reload (new rows) keeps the offset and writes nothing.
    f.inputs.worktreesByRepositoryID[f.gamma.id].push_back(sidebarWorktree("/wt/gamma/new", "new"));
    view.setInputs(f.inputs);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), 300);
    // The stored offset changing is not applied again.
    f.inputs.organization.sidebarScrollOffset = 0;
    view.setInputs(f.inputs);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), 300);
    EXPECT_TRUE(offsets.empty());
    // The user's scrolling is written back.
    bar->setValue(120);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.back(), 120);
}

// A start hands the sidebar its repositories first, then the worktrees of one repository
// after another: the stored offset waits for rows tall enough to hold it.
TEST(SidebarOutlineViewTest, TheStoredScrollOffsetWaitsForRowsThatArriveInStages)
{
    const struct {
        const char* name;
        int selectedRepository; // whose third worktree is selected; -1: none
        bool shownAtOnce;       // or only once the repositories are there
        int userScrollsAfter;   // stages before the user's wheel turn; -1: never
    } cases[] = {
        {"nothing selected", -1, true, -1},
        {"a worktree of the last repository selected", 3, true, -1},
        {"a worktree of the first repository selected", 0, true, -1},
        {"shown after the repositories arrived", 1, false, -1},
        {"the user scrolls before the rows are tall enough", -1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollingSidebar sidebar;
        auto& view = sidebar.view;
        auto& offsets = sidebar.offsets;
        auto show = [&] {
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        };
        if (c.shownAtOnce) show();
        SidebarInputs inputs;
        inputs.organization.sidebarScrollOffset = 306;
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) inputs.repositories.push_back(sidebarRepository(name));
        if (c.selectedRepository >= 0) {
            const Repository& repository = inputs.repositories[static_cast<std::size_t>(c.selectedRepository)];
            inputs.selection = {repository.id, "/wt/" + repository.name + "/2"};
        }
        view.setInputs(inputs);
        QApplication::processEvents();
        if (!c.shownAtOnce) show();
        auto* bar = view.outline().verticalScrollBar();
        int stage = 0;
        for (const auto& repository : std::vector<Repository>(inputs.repositories)) {
            if (stage++ == c.userScrollsAfter) {
                // Upwards: the rows below are not all there yet.
                QWheelEvent wheel(QPointF(100, 100), view.outline().viewport()->mapToGlobal(QPointF(100, 100)), {},
                                  QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
                QApplication::sendEvent(view.outline().viewport(), &wheel);
                ASSERT_FALSE(offsets.empty());
            }
            auto& worktrees = inputs.worktreesByRepositoryID[repository.id];
            worktrees.push_back(sidebarWorktree("/src/" + repository.name, "main", true));
            for (int i = 0; i < 4; ++i) worktrees.push_back(sidebarWorktree("/wt/" + repository.name + "/" + std::to_string(i), "b"));
            view.setInputs(inputs);
            QApplication::processEvents();
        }
        ASSERT_GT(bar->maximum(), 306);
        if (c.userScrollsAfter < 0) {
            EXPECT_EQ(bar->value(), 306);
            EXPECT_TRUE(offsets.empty()); // the restore writes nothing back
        } else {
            // The user's offset holds from then on, and is the one written.
            EXPECT_EQ(bar->value(), offsets.back());
            EXPECT_NE(bar->value(), 306);
        }
    }
}

TEST(WorkspaceSidebarViewTest, FilterFieldOverlayAndOrganizedGroups)
{
    SidebarFixture f;
    f.show();
    auto& field = f.view.filterField();
    EXPECT_FALSE(field.lineEdit()->placeholderText().isEmpty());
    QTest::keyClicks(field.lineEdit(), "ONE");
    EXPECT_EQ(f.model.filter(), "ONE");
    ASSERT_EQ(f.view.displayedGroups().size(), 1u);
    EXPECT_EQ(f.view.displayedGroups()[0].allWorktrees.size(), 2u); // primary kept above the match
    EXPECT_EQ(f.view.emptyState().state(), SidebarOverlayState::none);
    QTest::keyClicks(field.lineEdit(), "zzz");
    EXPECT_EQ(f.view.emptyState().state(), SidebarOverlayState::noFilterMatches);
    EXPECT_FALSE(f.view.emptyState().addButton()->isVisible());
    // The window sets the filter: the field follows.
    f.model.setFilter("");
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(f.view.emptyState().isVisible());

    f.inputs.repositories.clear();
    f.model.setFilter("x");
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.view.emptyState().state(), SidebarOverlayState::noRepositories);
    EXPECT_TRUE(f.view.emptyState().addButton()->isVisible());

    // Focus from outside and back.
    QSignalSpy focus(&f.view, &WorkspaceSidebarView::filterFocusChanged);
    f.view.setFilterFocused(true);
    EXPECT_TRUE(::tandril::testing::sidebarPumpUntil([&] { return f.view.isFilterFocused(); }));
    f.outline().setFocus();
    EXPECT_TRUE(::tandril::testing::sidebarPumpUntil([&] { return !f.view.isFilterFocused(); }));
    ASSERT_GE(focus.count(), 1);
    EXPECT_FALSE(focus.last().at(0).toBool());
}

TEST(WorkspaceSidebarViewTest, AddButtonStartsOneFlowPerPress)
{
    WorkspaceSidebarModel model;
    WorkspaceSidebarView view(model);
    int added = 0;
    SidebarCallbacks callbacks;
    callbacks.onAddRepository = [&] { ++added; };
    view.setCallbacks(callbacks);
    view.setInputs({});
    view.emptyState().addButton()->click();
    view.emptyState().addButton()->click();
    EXPECT_EQ(added, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(added, 2);
}

TEST(SidebarOutlineViewTest, AnimationTimerRunsOnlyForVisibleAnimatedRows)
{
    SidebarFixture f;
    f.show();
    EXPECT_FALSE(f.outline().isAnimationRunning());
    f.inputs.runningWorktreeIDs = {"/wt/alpha/one"};
    f.view.setInputs(f.inputs);
    EXPECT_EQ(f.outline().isAnimationRunning(), !PulsingDot::systemPrefersReducedMotion());
    // Collapsed away: nothing visible moves.
    f.outline().collapse(f.index(ID::repository(f.alpha.id)));
    EXPECT_FALSE(f.outline().isAnimationRunning());
    f.inputs.runningWorktreeIDs.clear();
    f.view.setInputs(f.inputs);
    EXPECT_FALSE(f.outline().isAnimationRunning());
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// Two repositories can list one folder (a repository nested in another's worktree, or the same
// folder added twice under different names): it is shown once, under the first of them.
TEST(SidebarOutlineViewTest, AWorktreeThatTwoRepositoriesListShowsOnceUnderTheFirst)
{
    SidebarFixture f;
    f.show();
    f.inputs.worktreesByRepositoryID[f.gamma.id].push_back(sidebarWorktree("/wt/alpha/one", "one"));
    f.inputs.selection = {f.gamma.id, std::string("/wt/alpha/one")};
    for (int round = 0; round < 3; ++round) {
        f.view.setInputs(f.inputs);
        QApplication::processEvents();
    }
    auto groups = f.view.displayedGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(testing::paths(groups[0].allWorktrees), (std::vector<std::string>{"/src/alpha", "/wt/alpha/one", "/wt/alpha/two"}));
    EXPECT_EQ(testing::paths(groups[2].allWorktrees), (std::vector<std::string>{"/src/gamma", "/wt/gamma/x"}));
    EXPECT_TRUE(f.index(ID::worktree("/wt/alpha/one")).isValid());
    // Filtering down to it keeps it under the first repository only.
    f.model.setFilter("one");
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    groups = f.view.displayedGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].repository.id, f.alpha.id);
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// A sidebar taller than its window: gamma lists forty more worktrees.
struct LongSidebarFixture : SidebarFixture {
    LongSidebarFixture()
    {
        for (int i = 0; i < 40; ++i) {
            inputs.worktreesByRepositoryID[gamma.id].push_back(sidebarWorktree("/wt/gamma/w" + std::to_string(i), "b"));
        }
        view.setInputs(inputs);
    }
    bool isInView(const ID& id)
    {
        // Whole but for the pixel Qt's scrolling may leave at the edge.
        const QModelIndex row = index(id);
        const QRect rect = outline().visualRect(row);
        return row.isValid() && outline().viewport()->rect().intersected(rect).height() >= rect.height() - 1;
    }
    void scrollToTop()
    {
        outline().verticalScrollBar()->setValue(0);
        QApplication::processEvents();
    }
};

TEST(SidebarOutlineViewTest, TheSelectionComesIntoViewWhenTheWindowMovesIt)
{
    LongSidebarFixture f;
    f.show();
    const ID last = ID::worktree("/wt/gamma/w39");
    ASSERT_FALSE(f.isInView(last));

    // Chosen from the menu: the rows stay, the selection moves to a row out of view.
    f.inputs.selection = {f.gamma.id, std::string("/wt/gamma/w39")};
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    EXPECT_TRUE(f.isInView(last));

    // Filtered to it, scrolled away, then the filter cleared: it comes back into view.
    f.model.setFilter("w39");
    QApplication::processEvents();
    f.model.setFilter("");
    QApplication::processEvents();
    EXPECT_TRUE(f.isInView(last));

    // A repository added and selected at once shows its header.
    f.scrollToTop();
    Repository delta = sidebarRepository("delta");
    f.inputs.repositories.push_back(delta);
    f.inputs.selection = {delta.id, std::nullopt};
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    EXPECT_TRUE(f.isInView(ID::repository(delta.id)));

    // A worktree selected before its repository's rows are loaded shows once they are.
    f.scrollToTop();
    f.inputs.selection = {delta.id, std::string("/src/delta")};
    f.view.setInputs(f.inputs);
    f.inputs.worktreesByRepositoryID[delta.id] = {sidebarWorktree("/src/delta", "main", true)};
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    EXPECT_TRUE(f.isInView(ID::worktree("/src/delta")));

    // Only the user's own scrolling (to the top) was written back, and later renders leave it.
    EXPECT_EQ(f.offsets, std::vector<double>(f.offsets.size(), 0.0));
    f.scrollToTop();
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    EXPECT_EQ(f.outline().verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// The pixels of `rect` in the outline as it paints now.
QImage pixels(SidebarOutlineView& outline, const QRect& rect)
{
    outline.viewport()->repaint();
    return outline.viewport()->grab(rect).toImage();
}

bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        }
    }
    return true;
}

// The error row is as tall as the lines its message takes at the row's width, three at most:
// each line is a band of ink between the title and the two buttons, the third cut with an
// ellipsis when there is more, and the row's tip gives all of the message.
TEST(SidebarOutlineViewTest, TheErrorRowShowsTheLinesOfItsMessageThreeAtMost)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    // Letters without ascenders or descenders: the message's lines never touch.
    auto words = [](int count) {
        QStringList words;
        for (int i = 0; i < count; ++i) words << QStringLiteral("no access");
        return words.join(QLatin1Char(' ')).toStdString();
    };
    // The bands of ink down the card, over its background beside the text.
    auto bands = [&](const QRect& row) {
        const QImage image = pixels(outline, row);
        const QRgb card = image.pixel(10, image.height() / 2);
        int count = 0;
        bool inInk = false;
        for (int y = 4; y < image.height() - 4; ++y) {
            bool ink = false;
            for (int x = 16; x < image.width() - 20 && !ink; ++x) {
                const QRgb pixel = image.pixel(x, y);
                ink = std::abs(qRed(pixel) - qRed(card)) + std::abs(qGreen(pixel) - qGreen(card)) +
                          std::abs(qBlue(pixel) - qBlue(card)) > 90;
            }
            if (ink && !inInk) ++count;
            inInk = ink;
        }
        return count;
    };
    const auto row = [&] {
        const QModelIndex index = f.index(ID::error(f.gamma.id));
        outline.scrollTo(index);
        return outline.visualRect(index);
    };
    const struct {
        std::string message;
        int lines;
    } cases[] = {{"gone", 1}, {words(6), 2}, {words(40), 3}};
    int shorter = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        f.inputs.errorsByRepositoryID[f.gamma.id] = c.message;
        f.view.setInputs(f.inputs);
        QApplication::processEvents();
        const QRect rect = row();
        EXPECT_EQ(bands(rect), 1 + c.lines + 2);
        EXPECT_GT(rect.height(), shorter);
        shorter = rect.height();
        // Both buttons inside the row, retry above reselect.
        const auto& node = *f.outlineModel().node(f.index(ID::error(f.gamma.id)));
        const QRect retry = outline.delegate().buttonRect(node, rect, SidebarDelegate::Button::retry, outline.font());
        const QRect reselect = outline.delegate().buttonRect(node, rect, SidebarDelegate::Button::reselect, outline.font());
        EXPECT_TRUE(rect.contains(retry));
        EXPECT_TRUE(rect.contains(reselect));
        EXPECT_LT(retry.bottom(), reselect.top());

        QHelpEvent tip(QEvent::ToolTip, QPoint(rect.center().x(), rect.top() + 30),
                       outline.viewport()->mapToGlobal(QPoint(rect.center().x(), rect.top() + 30)));
        QApplication::sendEvent(outline.viewport(), &tip);
        EXPECT_EQ(QToolTip::text(), plainToolTip(QString::fromStdString(c.message)));
        QToolTip::hideText();
    }

    // A narrower sidebar: the two lines become three, and the row grows to show them.
    f.inputs.errorsByRepositoryID[f.gamma.id] = words(6);
    f.view.setInputs(f.inputs);
    QApplication::processEvents();
    const int wide = row().height();
    f.view.resize(160, f.view.height());
    EXPECT_TRUE(::tandril::testing::sidebarPumpUntil([&] { return row().height() > wide; }));
    EXPECT_EQ(bands(row()), 1 + 3 + 2);
}

TEST(SidebarOutlineViewTest, TheChevronTogglesARepositoryAndADoubleClickOnlySelects)
{
    SidebarFixture f;
    Repository empty = sidebarRepository("empty");
    f.inputs.repositories.push_back(empty); // no worktrees listed yet
    f.view.setInputs(f.inputs);
    f.show();
    auto& outline = f.outline();
    auto header = [&](const Repository& repository) { return f.index(ID::repository(repository.id)); };
    // The chevron's own square, at the leading end of the header's toggle area.
    auto chevron = [&](const Repository& repository) {
        const QRect toggle = outline.delegate().buttonRect(*f.outlineModel().node(header(repository)),
                                                           outline.visualRect(header(repository)),
                                                           SidebarDelegate::Button::disclosure, outline.font());
        return QRect(toggle.left(), toggle.top(), 16, toggle.height());
    };

    // A double click on a header's name selects it and leaves it open.
    const QRect beta = outline.visualRect(header(f.beta));
    const QPoint name(chevron(f.beta).right() + 40, beta.top() + 12);
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, name);
    QTest::mouseDClick(outline.viewport(), Qt::LeftButton, {}, name);
    QTest::mouseRelease(outline.viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(outline.isExpanded(header(f.beta)));
    EXPECT_TRUE(f.collapses.empty());
    ASSERT_FALSE(f.selections.empty());
    EXPECT_EQ(f.selections.back(), (WorkspaceSelection{f.beta.id, std::nullopt}));

    // A click on the book beside the chevron selects its repository and leaves it open.
    const QPoint book(chevron(f.alpha).right() + 9, chevron(f.alpha).center().y());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, book);
    EXPECT_TRUE(outline.isExpanded(header(f.alpha)));
    EXPECT_TRUE(f.collapses.empty());
    EXPECT_EQ(f.selections.back(), (WorkspaceSelection{f.alpha.id, std::nullopt}));

    // A click on the chevron collapses its repository, writes the collapse and selects nothing.
    const QImage open = pixels(outline, chevron(f.alpha));
    const std::size_t selections = f.selections.size();
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, chevron(f.alpha).center());
    EXPECT_FALSE(outline.isExpanded(header(f.alpha)));
    ASSERT_EQ(f.collapses.size(), 1u);
    EXPECT_EQ(f.collapses.back(), std::set<Uuid>{f.alpha.id});
    EXPECT_EQ(f.selections.size(), selections);

    // Open or collapsed, a repository with rows shows its chevron, each its own way; one
    // without rows shows none.
    const QImage collapsed = pixels(outline, chevron(f.alpha));
    EXPECT_FALSE(isBlank(open));
    EXPECT_FALSE(isBlank(collapsed));
    EXPECT_NE(collapsed, open);
    EXPECT_TRUE(isBlank(pixels(outline, chevron(empty))));

    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, chevron(f.alpha).center());
    EXPECT_TRUE(outline.isExpanded(header(f.alpha)));
    EXPECT_EQ(f.collapses.back(), std::set<Uuid>{});
}

TEST(SidebarOutlineViewTest, AHoveredHeaderButtonIsLit)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    const auto alpha = f.index(ID::repository(f.alpha.id));
    const QRect plus = outline.delegate().buttonRect(*f.outlineModel().node(alpha), outline.visualRect(alpha),
                                                     SidebarDelegate::Button::newWorktree, outline.font());
    const QImage resting = pixels(outline, plus);
    QTest::mouseMove(outline.viewport(), plus.center());
    ASSERT_EQ(QModelIndex(outline.delegate().hoveredIndex()), alpha);
    EXPECT_NE(pixels(outline, plus), resting);
}

// Beside its chevron each repository header shows a book standing up, its spine down the left:
// in the secondary colour, and in the emphasis colour while the header is selected in the key
// window.
TEST(SidebarOutlineViewTest, TheRepositoryHeaderShowsABook)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    const QPalette& palette = outline.palette();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        f.inputs.selection = selected ? WorkspaceSelection{f.alpha.id, std::nullopt} : WorkspaceSelection{f.beta.id, std::nullopt};
        f.view.setInputs(f.inputs);
        const QModelIndex header = f.index(ID::repository(f.alpha.id));
        const QRect disclosure = outline.delegate().buttonRect(*f.outlineModel().node(header), outline.visualRect(header),
                                                               SidebarDelegate::Button::disclosure, outline.font());
        // Between the chevron and the name.
        const QImage area = pixels(outline, QRect(disclosure.right() + 1, disclosure.center().y() - 9, 18, 18));
        const QColor behind = area.pixelColor(0, 0);
        auto distance = [&](int x, int y) {
            const QColor pixel = area.pixelColor(x, y);
            return std::abs(pixel.red() - behind.red()) + std::abs(pixel.green() - behind.green()) +
                   std::abs(pixel.blue() - behind.blue());
        };
        int strongest = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) strongest = std::max(strongest, distance(x, y));
        }
        ASSERT_GT(strongest, 100) << "nothing drawn";
        // Its ink, and the colour of its fully covered pixels.
        QRect bounds;
        QImage core(area.size(), QImage::Format_ARGB32);
        core.fill(Qt::transparent);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                if (distance(x, y) * 2 > strongest) bounds |= QRect(x, y, 1, 1);
                if (distance(x, y) * 10 >= strongest * 9) core.setPixelColor(x, y, area.pixelColor(x, y));
            }
        }
        EXPECT_GT(bounds.height(), bounds.width());
        for (int y = bounds.top() + bounds.height() / 5; y <= bounds.bottom() - bounds.height() / 5; ++y) {
            EXPECT_TRUE(distance(bounds.left(), y) * 2 > strongest && distance(bounds.left() + 1, y) * 2 > strongest)
                << "no spine at row " << y;
            EXPECT_FALSE(distance(bounds.center().x() + 1, y) * 2 > strongest) << "the cover is not hollow at row " << y;
        }
        // The secondary colour is the text's at 0.55 over what is behind.
        auto over = [&](const QColor& color, double alpha) {
            return QColor(int(color.red() * alpha + behind.red() * (1 - alpha)), int(color.green() * alpha + behind.green() * (1 - alpha)),
                          int(color.blue() * alpha + behind.blue() * (1 - alpha)));
        };
        const QColor expected = selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : over(text, 0.55);
        EXPECT_TRUE(testing::isNearColor(testing::inkOf(core), expected))
            << testing::inkOf(core).name().toStdString() << " for " << expected.name().toStdString();
    }
}

// The selected row keeps its highlight (its colours, the tile's and the badge's too) while its
// window is the active one, whichever control of it has the focus; another window taking over
// draws it like an unselected row.
TEST(SidebarOutlineViewTest, TheSelectedRowStaysHighlightedWhileItsWindowIsActive)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    const struct {
        const char* name;
        WorkspaceSelection selection;
        ID row;
    } cases[] = {
        {"worktree row", {f.alpha.id, std::string("/wt/alpha/one")}, ID::worktree("/wt/alpha/one")},
        {"header with its Brakel badge", {f.beta.id, std::nullopt}, ID::repository(f.beta.id)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.inputs.selection = c.selection;
        f.view.setInputs(f.inputs);
        ASSERT_EQ(f.selectedRow(), c.row);
        f.view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
        outline.setFocus();
        ASSERT_TRUE(outline.hasFocus());
        const QImage focused = pixels(outline, outline.visualRect(f.index(c.row)));

        // A click into the filter field, another control of the same window.
        QLineEdit& field = *f.view.filterField().lineEdit();
        QTest::mouseClick(&field, Qt::LeftButton, {}, field.rect().center());
        ASSERT_TRUE(field.hasFocus());
        EXPECT_EQ(pixels(outline, outline.visualRect(f.index(c.row))), focused);

        // Another window active: the row is drawn as an unselected one would be.
        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_NE(pixels(outline, outline.visualRect(f.index(c.row))), focused);
    }
}

TEST(SidebarOutlineViewTest, ArrowKeysStepFromRowToRowOverSectionHeadersAndErrorRows)
{
    SidebarFixture f;
    f.inputs.errorsByRepositoryID[f.gamma.id] = "gone";
    f.inputs.selection = {f.alpha.id, std::string("/src/alpha")};
    f.view.setInputs(f.inputs);
    f.show();
    auto& outline = f.outline();
    outline.setFocus();
    const struct {
        Qt::Key key;
        ID selected;
    } steps[] = {
        {Qt::Key_Down, ID::worktree("/wt/alpha/one")}, // over "Worktrees"
        {Qt::Key_Up, ID::worktree("/src/alpha")},
        {Qt::Key_Up, ID::repository(f.alpha.id)},
        {Qt::Key_Down, ID::worktree("/src/alpha")},
        {Qt::Key_Down, ID::worktree("/wt/alpha/one")},
        {Qt::Key_Down, ID::worktree("/wt/alpha/two")},
        {Qt::Key_Down, ID::repository(f.beta.id)},
        {Qt::Key_Down, ID::worktree("/src/beta")},
        {Qt::Key_Down, ID::repository(f.gamma.id)},
        {Qt::Key_Down, ID::worktree("/src/gamma")},
        {Qt::Key_Down, ID::worktree("/wt/gamma/x")},
        {Qt::Key_Down, ID::worktree("/wt/gamma/x")}, // only the error row below: it stays
        {Qt::Key_Up, ID::worktree("/src/gamma")},
        {Qt::Key_End, ID::worktree("/wt/gamma/x")},  // the last row is the error row
    };
    for (const auto& step : steps) {
        QTest::keyClick(&outline, step.key);
        EXPECT_EQ(f.selectedRow(), step.selected) << f.selections.size();
        EXPECT_EQ(f.outline().selectionID(), step.selected);
    }
    EXPECT_EQ(f.selections.back(), (WorkspaceSelection{f.gamma.id, std::string("/wt/gamma/x")}));

    // A click on a row that takes no selection leaves the keyboard where the selection is: no
    // focus frame on that row, and the next arrow key moves on from the selected one.
    const struct {
        const char* name;
        ID clicked;
        ID afterDown;
    } clicks[] = {
        {"section header", ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees), ID::repository(f.gamma.id)},
        {"error row", ID::error(f.gamma.id), ID::repository(f.gamma.id)},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        f.inputs.selection = {f.beta.id, std::string("/src/beta")};
        f.view.setInputs(f.inputs);
        ASSERT_EQ(outline.currentIndex(), f.index(ID::worktree("/src/beta")));
        const QRect row = outline.visualRect(f.index(c.clicked));
        // Inside the row, clear of the error row's buttons.
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 20, row.top() + 10));
        EXPECT_EQ(f.selectedRow(), ID::worktree("/src/beta"));
        EXPECT_EQ(outline.currentIndex(), f.index(ID::worktree("/src/beta")));
        QTest::keyClick(&outline, Qt::Key_Down);
        EXPECT_EQ(f.selectedRow(), c.afterDown);
    }
}

TEST(SidebarOutlineViewTest, ARepositoryIsDroppedOnlyBetweenRepositories)
{
    SidebarFixture f;
    f.inputs.collapsedRepositoryIDs = {f.beta.id};
    f.view.setInputs(f.inputs);
    f.show();
    auto& outline = f.outline();
    std::unique_ptr<QMimeData> drag(f.dragOf(f.gamma));
    ASSERT_TRUE(drag);
    // Enters, moves and drops at `point` as a real drag does; true when the drop was taken.
    auto drop = [&](const QPoint& point) {
        QDragEnterEvent enter(point, Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline.viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline.viewport(), &move);
        QDropEvent release(QPointF(point), Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(outline.viewport(), &release);
        EXPECT_EQ(release.isAccepted(), move.isAccepted()) << "the move promised what the drop did";
        QCoreApplication::processEvents();
        return release.isAccepted();
    };
    auto rect = [&](const ID& id) { return outline.visualRect(f.index(id)); };
    const QRect alpha = rect(ID::repository(f.alpha.id));
    const QRect beta = rect(ID::repository(f.beta.id));
    const QRect gamma = rect(ID::repository(f.gamma.id));
    const QRect lastRow = rect(ID::worktree("/wt/gamma/x"));
    ASSERT_LT(lastRow.bottom() + 20, outline.viewport()->height());
    const struct {
        const char* name;
        QPoint point;
        bool taken;
    } cases[] = {
        {"onto a header", alpha.center(), false},
        {"onto a collapsed header", beta.center(), false},
        {"onto a worktree row", rect(ID::worktree("/wt/alpha/one")).center(), false},
        {"onto a section header", rect(ID::sectionHeader(f.alpha.id, WorktreeSection::worktrees)).center(), false},
        {"below an open header, above its rows", QPoint(alpha.center().x(), alpha.bottom() - 1), false},
        {"above a header", QPoint(beta.center().x(), beta.top() + 1), true},
        {"below a collapsed header", QPoint(beta.center().x(), beta.bottom() - 1), true},
        {"below every row", QPoint(gamma.center().x(), lastRow.bottom() + 10), true},
    };
    for (const auto& c : cases) EXPECT_EQ(drop(c.point), c.taken) << c.name;
    using Move = std::pair<std::set<std::int64_t>, std::int64_t>;
    EXPECT_EQ(f.moves, (std::vector<Move>{{{2}, 1}, {{2}, 2}, {{2}, 3}}));

    // A folder dragged over the sidebar is not taken here: it is the window's.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile("/tmp")});
    QDragMoveEvent move(beta.topLeft() + QPoint(10, 1), Qt::CopyAction, &folder, Qt::LeftButton, {});
    QApplication::sendEvent(outline.viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// The window hands the sidebar's own writes back a turn later. A filter typed before then,
// without waiting, must not undo the click and the collapse the user just made.
TEST(SidebarOutlineViewTest, AFilterTypedBeforeTheWindowAnswersKeepsWhatTheUserDid)
{
    SidebarFixture f;
    SidebarCallbacks callbacks;
    callbacks.onSelect = [&](const WorkspaceSelection& selection) {
        f.selections.push_back(selection);
        QTimer::singleShot(0, &f.view, [&f, selection] {
            f.inputs.selection = selection;
            f.view.setInputs(f.inputs);
        });
    };
    callbacks.onCollapsedRepositoryIDsChange = [&](const std::set<Uuid>& collapsed) {
        QTimer::singleShot(0, &f.view, [&f, collapsed] {
            f.inputs.collapsedRepositoryIDs = collapsed;
            f.view.setInputs(f.inputs);
        });
    };
    f.view.setCallbacks(callbacks);
    f.inputs.selection = {f.alpha.id, std::string("/src/alpha")};
    f.view.setInputs(f.inputs);
    f.show();
    auto& outline = f.outline();
    const QRect row = outline.visualRect(f.index(ID::worktree("/wt/gamma/x")));
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, row.center());
    const auto beta = f.index(ID::repository(f.beta.id));
    const QRect chevron = outline.delegate().buttonRect(*f.outlineModel().node(beta), outline.visualRect(beta),
                                                        SidebarDelegate::Button::disclosure, outline.font());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, chevron.center());
    ASSERT_FALSE(outline.isExpanded(beta));
    QLineEdit& field = *f.view.filterField().lineEdit();
    QTest::keyClick(&field, Qt::Key_A);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(f.selectedRow(), ID::worktree("/wt/gamma/x"));
    EXPECT_FALSE(outline.isExpanded(f.index(ID::repository(f.beta.id))));
    QApplication::processEvents();
    EXPECT_EQ(f.selectedRow(), ID::worktree("/wt/gamma/x"));
    EXPECT_FALSE(outline.isExpanded(f.index(ID::repository(f.beta.id))));
    EXPECT_EQ(f.selections.size(), 1u);
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// The running dot reads on every row: on the accent of the selected row in the active window
// it stands out from the selection as it does from the plain background elsewhere.
TEST(SidebarOutlineViewTest, TheRunningDotShowsOnTheSelectedRow)
{
    SidebarFixture f;
    f.outline().delegate().setReduceMotion(true); // a steady dot
    f.show();
    auto& outline = f.outline();
    const ID row = ID::worktree("/wt/alpha/one");
    const QColor highlight = outline.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = outline.palette().color(QPalette::Active, QPalette::Window);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        f.inputs.selection = selected ? WorkspaceSelection{f.alpha.id, std::string("/wt/alpha/one")}
                                      : WorkspaceSelection{f.beta.id, std::nullopt};
        f.inputs.runningWorktreeIDs.clear();
        f.view.setInputs(f.inputs);
        const QImage idle = pixels(outline, outline.visualRect(f.index(row)));
        f.inputs.runningWorktreeIDs = {"/wt/alpha/one"};
        f.view.setInputs(f.inputs);
        const QImage running = pixels(outline, outline.visualRect(f.index(row)));
        // The dot: the pixels that running changed, in the colour they took.
        QImage dot(running.size(), QImage::Format_ARGB32);
        dot.fill(Qt::transparent);
        int changed = 0;
        for (int y = 0; y < running.height(); ++y) {
            for (int x = 0; x < running.width(); ++x) {
                if (running.pixel(x, y) == idle.pixel(x, y)) continue;
                dot.setPixel(x, y, running.pixel(x, y) | 0xff000000u);
                ++changed;
            }
        }
        ASSERT_GT(changed, 20) << "no dot was drawn";
        const QColor ink = testing::inkOf(dot);
        const QColor behind = selected ? highlight : base;
        const int distance = std::abs(ink.red() - behind.red()) + std::abs(ink.green() - behind.green()) +
                             std::abs(ink.blue() - behind.blue());
        EXPECT_GT(distance, 150) << ink.name().toStdString() << " on " << behind.name().toStdString();
    }
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// Each part of a header tips its own text, and the tip of one part goes as soon as the pointer
// leaves it, before the pointer has rested anywhere: a name's tip never stands over "+".
TEST(SidebarOutlineViewTest, EachPartOfAHeaderTipsItsOwnText)
{
    SidebarFixture f;
    f.show();
    auto& outline = f.outline();
    QWidget* viewport = outline.viewport();
    const auto header = f.index(ID::repository(f.alpha.id));
    const auto& node = *f.outlineModel().node(header);
    const QRect row = outline.visualRect(header);
    auto button = [&](SidebarDelegate::Button which) {
        return outline.delegate().buttonRect(node, row, which, outline.font()).center();
    };
    const QPoint name(row.left() + 60, button(SidebarDelegate::Button::newWorktree).y());
    const QPoint plus = button(SidebarDelegate::Button::newWorktree);
    const QPoint more = button(SidebarDelegate::Button::moreActions);
    const QString repositoryTip = header.data(Qt::ToolTipRole).toString();
    const struct {
        QPoint from;
        QString fromTip;
        QPoint to;
    } moves[] = {
        {name, repositoryTip, plus},
        {plus, RepositoryHeaderRowSpec::newWorktreeTitle(), more},
        {more, RepositoryHeaderRowSpec::moreActionsTitle(), name},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.fromTip.toStdString());
        QTest::mouseMove(viewport, move.from);
        QHelpEvent rest(QEvent::ToolTip, move.from, viewport->mapToGlobal(move.from));
        QApplication::sendEvent(viewport, &rest);
        ASSERT_TRUE(QToolTip::isVisible());
        ASSERT_EQ(QToolTip::text(), move.fromTip);
        // The pointer moves on; it has not rested there yet.
        QMouseEvent leave(QEvent::MouseMove, QPointF(move.to), viewport->mapToGlobal(QPointF(move.to)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &leave);
        // Well before a tip's own time runs out (ten seconds).
        EXPECT_TRUE(::tandril::testing::pumpUntil([&] { return !QToolTip::isVisible(); }, std::chrono::seconds(3)));
        QToolTip::hideText();
    }
    // Resting on each part shows its own text.
    for (const auto& [point, text] : {std::pair{plus, RepositoryHeaderRowSpec::newWorktreeTitle()},
                                      std::pair{more, RepositoryHeaderRowSpec::moreActionsTitle()},
                                      std::pair{name, repositoryTip}}) {
        QTest::mouseMove(viewport, point);
        EXPECT_TRUE(::tandril::testing::sidebarPumpUntil([&] { return QToolTip::isVisible() && QToolTip::text() == text; }))
            << text.toStdString();
    }
    QToolTip::hideText();
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// Type-select goes from row to row that takes a selection: a section header whose title begins
// with the typed letters ("Worktrees" for "w") is passed over, never a dead end.
TEST(SidebarOutlineViewTest, TypeSelectPassesOverSectionHeaders)
{
    // Keys typed in one burst, as a user types them, into a sidebar of its own.
    auto typed = [](const std::vector<const char*>& bursts) {
        SidebarFixture f;
        f.inputs.worktreesByRepositoryID[f.alpha.id] = {sidebarWorktree("/src/alpha", "main", true),
                                                        sidebarWorktree("/wt/alpha/web", "web"),
                                                        sidebarWorktree("/wt/alpha/wiki", "wiki")};
        f.inputs.worktreesByRepositoryID[f.gamma.id] = {sidebarWorktree("/src/gamma", "trunk", true),
                                                        sidebarWorktree("/wt/gamma/wasm", "wasm")};
        f.inputs.selection = {f.alpha.id, std::string("/src/alpha")};
        f.view.setInputs(f.inputs);
        f.show();
        f.outline().setFocus();
        std::vector<std::string> selected;
        for (const char* keys : bursts) {
            QTest::keyClicks(&f.outline(), keys);
            const auto row = f.selectedRow();
            selected.push_back(row ? row->path : "");
        }
        // Each step told the window.
        EXPECT_EQ(f.selections.size(), bursts.size());
        if (!f.selections.empty()) {
            EXPECT_EQ(f.selections.back().worktreeID, selected.back());
        }
        return selected;
    };
    // The same key again and again: the next row that begins with it, over beta and gamma's
    // section header, and round to the top.
    EXPECT_EQ(typed({"w", "w", "w", "w"}),
              (std::vector<std::string>{"/wt/alpha/web", "/wt/alpha/wiki", "/wt/gamma/wasm", "/wt/alpha/web"}));
    // A word: its first letter, then the row that begins with it all.
    EXPECT_EQ(typed({"w", "i"}), (std::vector<std::string>{"/wt/alpha/web", "/wt/alpha/wiki"}));
}

// "-", "+" and "*" typed into the outline are letters of a name, whatever row type-select has
// reached: a repository opens and closes by its chevron and the arrow keys alone.
TEST(SidebarOutlineViewTest, MinusPlusAndAsteriskAreTypedNotCollapseOrExpand)
{
    struct OneWord {
        const int interval = QApplication::keyboardInputInterval();
        OneWord() { QApplication::setKeyboardInputInterval(600'000); }
        ~OneWord() { QApplication::setKeyboardInputInterval(interval); }
    } oneWord;
    const struct {
        const char* typed;
        bool gammaCollapsed;
        const char* lands; // the row's type-select name
    } cases[] = {
        {"gamma-x", false, "gamma-x"}, // past the expanded gamma header
        {"gamma+", true, "gamma"},     // on the collapsed header
        {"gamma*", true, "gamma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SidebarFixture f;
        f.inputs.worktreesByRepositoryID[f.gamma.id] = {sidebarWorktree("/src/gamma", "trunk", true),
                                                        sidebarWorktree("/wt/gamma/gamma-x", "x")};
        if (c.gammaCollapsed) f.inputs.collapsedRepositoryIDs = {f.gamma.id};
        f.inputs.selection = {f.alpha.id, std::nullopt};
        f.view.setInputs(f.inputs);
        f.show();
        f.outline().setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        EXPECT_EQ(f.outline().currentIndex().data().toString(), QString::fromLatin1(c.lands));
        EXPECT_EQ(f.outline().isExpanded(f.index(ID::repository(f.gamma.id))), !c.gammaCollapsed);
        EXPECT_TRUE(f.outline().isExpanded(f.index(ID::repository(f.alpha.id))));
        EXPECT_TRUE(f.collapses.empty()) << "a collapse was stored";
    }
}

} // namespace
} // namespace tandril
