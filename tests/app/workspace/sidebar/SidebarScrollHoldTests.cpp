// The sidebar of a large workspace, scrolled to the middle, stays where the user left it while
// its rows change under it: through the real window, over real repositories.

#include "app/workspace/sidebar/LargeSidebar.h"
#include "WheelNotches.h"

#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/WorktreeOrganization.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace tandril {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using ID = SidebarContentID;
using namespace std::chrono_literals;

using testing::LargeSidebar;
constexpr int repositoryCount = LargeSidebar::repositoryCount;
constexpr int linkedPerRepository = LargeSidebar::linkedPerRepository;
constexpr int rowHeight = LargeSidebar::rowHeight;

// Pinning, hiding, a worktree added outside, a cleanup and a cleared filter each change the rows
// of a sidebar scrolled to the middle: the offset stays within a row of where the user left it,
// it is what the next start restores, and a later chevron click does not move it either.
TEST_F(LargeSidebar, TheOffsetHoldsThroughEveryChangeOfTheRows)
{
    ASSERT_GT(bar().maximum(), 6000);
    struct Step {
        const char* name;
        std::function<int()> offset; // where the user scrolls first
        bool holdsOnTheWay;          // or shows a short list on the way (a filter)
        // Changes the rows while the sidebar is scrolled; returns once the change is shown.
        std::function<void()> act;
    };
    // Where the header of the repository a cleanup works in is in view, a notch below the top.
    const auto cleanupOffset = [&] {
        const QRect header = outline().visualRect(rows().indexFor(ID::repository(repositories[cleanableRepository].id)));
        return bar().value() + header.top() - 200;
    };
    const std::vector<Step> steps = {
        {"pin", [] { return 2200; }, true,
         [&] {
             const std::string path = linkedInView().at(2);
             chooseFromMenu(ID::worktree(path), "worktreePinAction");
             const Uuid repository = repositories.at(*repositoryOf(path)).id;
             ASSERT_TRUE(pumpUntil([&] { return rows().indexFor(ID::sectionHeader(repository, WorktreeSection::pinned)).isValid(); }));
         }},
        {"hide", [] { return 2900; }, true,
         [&] {
             const std::string path = linkedInView().at(1);
             chooseFromMenu(ID::worktree(path), "worktreeHideAction");
             ASSERT_TRUE(pumpUntil([&] { return !rows().indexFor(ID::worktree(path)).isValid(); }));
         }},
        {"a worktree added outside", [] { return 3600; }, true,
         [&] {
             const std::string path = addWorktreeOutside(*repositoryOf(linkedInView().at(0)), "outside");
             ASSERT_TRUE(pumpUntil([&] { return rows().indexFor(ID::worktree(path)).isValid(); }));
         }},
        {"a cleanup", cleanupOffset, true,
         [&] {
             const Repository& repository = repositories[cleanableRepository];
             clickRow(ID::repository(repository.id));
             RepositoryDetailView* page = nullptr;
             ASSERT_TRUE(pumpUntil([&] {
                 page = view->repositoryDetail();
                 return page && page->isVisible() && page->tableModel()->rowCount() == linkedPerRepository + 1;
             }));
             // Two of its worktrees ticked once their health allows it, then Remove and confirm.
             ASSERT_TRUE(pumpUntil([&] {
                 int ticked = 0;
                 for (int row = 0; row < page->tableModel()->rowCount() && ticked < 2; ++row) {
                     QStandardItem* check = page->tableModel()->item(row, RepositoryDetailView::checkColumn);
                     if (!check || !check->isCheckable() || !check->isEnabled()) continue;
                     if (check->checkState() != Qt::Checked) check->setCheckState(Qt::Checked);
                     ++ticked;
                 }
                 return ticked == 2 && page->removeButton()->isEnabled();
             }));
             QTest::mouseClick(page->removeButton(), Qt::LeftButton);
             ASSERT_TRUE(pumpUntil([&] { return page->cleanupSheet() && page->cleanupSheet()->isVisible(); }));
             QTest::mouseClick(page->cleanupSheet()->removeButton(), Qt::LeftButton);
             ASSERT_TRUE(pumpUntil([&] { return page->resultsSheet() != nullptr; }, 30s));
             page->resultsSheet()->close();
             const auto listed = view->model().worktreesByRepositoryID().at(repository.id);
             ASSERT_EQ(listed.size(), static_cast<std::size_t>(linkedPerRepository + 1 - 2));
         }},
        {"a filter typed and cleared", [] { return 4300; }, false,
         [&] {
             // The selection is a worktree in view; the filter names it, then goes.
             const std::string path = linkedInView().at(1);
             clickRow(ID::worktree(path));
             ASSERT_EQ(values.currentSelection().worktreeID, path);
             QLineEdit* field = view->sidebar()->filterField().lineEdit();
             QTest::mouseClick(field, Qt::LeftButton);
             QTest::keyClicks(field, QString::fromStdString(std::filesystem::path(path).filename().string()));
             ASSERT_TRUE(pumpUntil([&] { return rows().rowCount() == 1; }));
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_Backspace);
             ASSERT_TRUE(pumpUntil([&] { return rows().rowCount() == repositoryCount; }));
             EXPECT_TRUE(isInView(ID::worktree(path)));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        wheelTo(step.offset());
        const int before = bar().value();
        ASSERT_EQ(storedOffset(), before);
        // Every offset the list took on the way, not only where it ended.
        int lowest = before;
        int highest = before;
        const auto watch = QObject::connect(&bar(), &QScrollBar::valueChanged, [&](int value) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        });
        step.act();
        pumpFor(100ms);
        QObject::disconnect(watch);
        EXPECT_LE(std::abs(bar().value() - before), rowHeight) << "from " << before << " to " << bar().value();
        if (step.holdsOnTheWay) {
            EXPECT_LE(before - lowest, rowHeight) << "on the way down to " << lowest;
            EXPECT_LE(highest - before, rowHeight) << "on the way up to " << highest;
        }
        EXPECT_EQ(storedOffset(), bar().value());
        // Collapsing and opening a repository in view moves nothing above it.
        const int settled = bar().value();
        const Uuid repository = headerInView();
        ASSERT_TRUE(rows().indexFor(ID::repository(repository)).isValid()) << "no header in view";
        clickChevron(repository);
        EXPECT_FALSE(outline().isExpanded(rows().indexFor(ID::repository(repository))));
        clickChevron(repository);
        pumpFor(50ms);
        EXPECT_EQ(bar().value(), settled) << "a chevron click moved the list";
    }
}

// The selected row goes away (hidden, deleted, removed outside, its repository removed) while
// the sidebar is scrolled to the middle: the window selects another row, out of view, and the
// list stays where the user left it, which is also what the next start restores.
TEST_F(LargeSidebar, TheOffsetStaysWhenTheSelectedRowGoesAway)
{
    struct Case {
        const char* name;
        int offset;
        // Makes the selected row `path` go away; returns once it has.
        std::function<void(const std::string& path)> act;
    };
    const auto gone = [&](const std::string& path) {
        ASSERT_TRUE(pumpUntil([&] { return !rows().indexFor(ID::worktree(path)).isValid(); }, 30s));
    };
    const std::vector<Case> cases = {
        {"hidden", 2200,
         [&](const std::string& path) {
             chooseFromMenu(ID::worktree(path), "worktreeHideAction");
             gone(path);
         }},
        {"deleted", 2900,
         [&](const std::string& path) {
             chooseFromMenu(ID::worktree(path), "worktreeDeleteMenuItem");
             ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() && view->deletionAlert()->isVisible(); }));
             confirm(view->deletionAlert());
             gone(path);
         }},
        {"removed outside", 3600,
         [&](const std::string& path) {
             removeWorktreeOutside(path);
             gone(path);
         }},
        {"its repository removed", 4300,
         [&](const std::string& path) {
             chooseFromMenu(ID::worktree(path), "repositoryRemoveAction");
             ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
             confirm(view->presentedDialog());
             gone(path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wheelTo(c.offset);
        const std::string path = linkedInView().at(1);
        clickRow(ID::worktree(path));
        ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == path; }));
        const int before = bar().value();
        ASSERT_TRUE(pumpUntil([&] { return storedOffset() == before; }));
        int lowest = before;
        int highest = before;
        const auto watch = QObject::connect(&bar(), &QScrollBar::valueChanged, [&](int value) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        });
        c.act(path);
        pumpFor(100ms);
        QObject::disconnect(watch);
        EXPECT_LE(std::abs(bar().value() - before), rowHeight) << "from " << before << " to " << bar().value();
        EXPECT_LE(before - lowest, rowHeight) << "on the way down to " << lowest;
        EXPECT_LE(highest - before, rowHeight) << "on the way up to " << highest;
        EXPECT_EQ(storedOffset(), bar().value());
    }
}

// Any change of the rows, handed over as the window does (a turn after the user's write): the
// offset of a sidebar scrolled to the middle stays, also through the layouts that come later.
TEST(SidebarScrollHold, EveryKindOfRowChangeKeepsTheOffset)
{
    WorkspaceSidebarModel model;
    WorkspaceSidebarView view(model);
    SidebarInputs inputs;
    std::vector<double> written;
    for (int r = 0; r < repositoryCount; ++r) {
        Repository repository = testing::sidebarRepository("repo" + std::to_string(r));
        auto& worktrees = inputs.worktreesByRepositoryID[repository.id];
        worktrees.push_back(testing::sidebarWorktree(repository.location.projectRootPath, "main", true));
        for (int i = 0; i < linkedPerRepository; ++i) {
            worktrees.push_back(testing::sidebarWorktree("/wt/" + repository.name + "/" + std::to_string(i), "b"));
        }
        inputs.repositories.push_back(repository);
    }
    SidebarCallbacks callbacks;
    callbacks.onScrollOffsetChange = [&](double offset) {
        written.push_back(offset);
        QTimer::singleShot(0, &view, [&, offset] {
            inputs.organization.sidebarScrollOffset = offset;
            view.setInputs(inputs);
        });
    };
    callbacks.onSelect = [&](const WorkspaceSelection& selection) {
        QTimer::singleShot(0, &view, [&, selection] {
            inputs.selection = selection;
            view.setInputs(inputs);
        });
    };
    view.setCallbacks(callbacks);
    view.resize(280, 600);
    view.setInputs(inputs);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SidebarOutlineView& outline = view.outline();
    QScrollBar& bar = *outline.verticalScrollBar();
    const auto& repositories = inputs.repositories;
    auto id = [&](int r) { return repositories[static_cast<std::size_t>(r)].id; };
    auto path = [&](int r, int i) { return "/wt/" + repositories[static_cast<std::size_t>(r)].name + "/" + std::to_string(i); };
    const struct {
        const char* name;
        std::function<void(SidebarInputs&)> change;
    } changes[] = {
        {"a worktree pinned", [&](SidebarInputs& in) { in.organization.repositories[id(7)].pinnedPaths.insert(path(7, 3)); }},
        {"a worktree hidden", [&](SidebarInputs& in) { in.hiddenWorktreePaths.insert(path(7, 1)); }},
        {"a worktree added", [&](SidebarInputs& in) { in.worktreesByRepositoryID[id(7)].push_back(testing::sidebarWorktree(path(7, 9), "b")); }},
        {"a worktree removed above", [&](SidebarInputs& in) { in.worktreesByRepositoryID[id(2)].pop_back(); }},
        {"an error row", [&](SidebarInputs& in) { in.errorsByRepositoryID[id(7)] = "fatal: gone"; }},
        {"the error row gone", [&](SidebarInputs& in) { in.errorsByRepositoryID.clear(); }},
        {"a repository added", [&](SidebarInputs& in) { in.repositories.push_back(testing::sidebarRepository("late")); }},
        {"a repository removed", [&](SidebarInputs& in) { in.repositories.pop_back(); }},
        {"collapsed elsewhere", [&](SidebarInputs& in) { in.collapsedRepositoryIDs.insert(id(20)); }},
        {"a header taller", [&](SidebarInputs& in) {
             for (auto& repository : in.repositories) {
                 if (repository.id == id(7)) repository.location.brakel = BrakelMetadata{};
             }
         }},
    };
    testing::turnWheel(outline, -120, [&] { return bar.value() < 2200; }, 200);
    QApplication::processEvents();
    ASSERT_GE(bar.value(), 2200);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const int before = bar.value();
        const std::size_t writes = written.size();
        c.change(inputs);
        view.setInputs(inputs);
        QApplication::processEvents();
        EXPECT_LE(std::abs(bar.value() - before), rowHeight) << "from " << before << " to " << bar.value();
        outline.doItemsLayout();
        QApplication::processEvents();
        EXPECT_LE(std::abs(bar.value() - before), rowHeight) << "a later layout: from " << before << " to " << bar.value();
        EXPECT_EQ(written.size(), writes) << "nothing to write: the user did not scroll";
    }
}

} // namespace
} // namespace tandril
