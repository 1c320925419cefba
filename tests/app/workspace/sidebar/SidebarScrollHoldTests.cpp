// The sidebar of a large workspace, scrolled to the middle, stays where the user left it while
// its rows change under it: through the real window, over real repositories.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"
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

constexpr int repositoryCount = 30;
constexpr int linkedPerRepository = 5; // six worktrees with the primary
constexpr int rowHeight = 45;
// The repository whose worktrees a cleanup may remove: its main branch is on a remote.
constexpr int cleanableRepository = 7;

struct LargeSidebar : testing::WorkspaceWindowFixture {
    std::vector<std::string> mains;
    std::vector<Repository> repositories;
    std::unique_ptr<WorkspaceView> view;

    void SetUp() override
    {
        for (int r = 0; r < repositoryCount; ++r) {
            const std::string name = "repo" + std::string(r < 10 ? "0" : "") + std::to_string(r);
            const std::string main = sandbox.makeRepository(name);
            if (r == cleanableRepository) sandbox.addOrigin(main, name + "-origin.git");
            for (int i = 0; i < linkedPerRepository; ++i) {
                const std::string branch = name + "-" + std::to_string(i);
                sandbox.git(main, {"worktree", "add", "-q", "-b", branch, sandbox.path("worktrees/" + branch)});
            }
            mains.push_back(main);
            repositories.push_back(resolved(main));
        }
        values.storeRepositories(repositories);
        view = makeView();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_TRUE(waitForLoad(*view));
        ASSERT_TRUE(pumpUntil([&] { return rowCount() == repositoryCount * (linkedPerRepository + 3); }));
    }

    SidebarOutlineView& outline() const { return view->sidebar()->outline(); }
    SidebarOutlineModel& rows() const { return outline().outlineModel(); }
    QScrollBar& bar() const { return *outline().verticalScrollBar(); }
    double storedOffset() const { return values.organization->get<WorktreeOrganization>().sidebarScrollOffset; }

    // Every row shown: headers, section headers, worktrees.
    int rowCount() const
    {
        int count = 0;
        for (QModelIndex index = rows().index(0, 0); index.isValid(); index = outline().indexBelow(index)) ++count;
        return count;
    }

    // Turns the mouse wheel over the middle of the outline, a notch at a time, until the offset
    // is at `offset` or a notch past it.
    void wheelTo(int offset)
    {
        QWidget* viewport = outline().viewport();
        const QPointF at = QRectF(viewport->rect()).center();
        auto turn = [&](int notch) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, notch), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        };
        for (int notch = 0; notch < 400 && bar().value() > offset; ++notch) turn(120);
        for (int notch = 0; notch < 400 && bar().value() < offset; ++notch) turn(-120);
        QApplication::processEvents();
        ASSERT_GE(bar().value(), offset);
        ASSERT_LT(bar().value(), offset + 4 * rowHeight);
    }

    bool isInView(const ID& id) const
    {
        const QModelIndex index = rows().indexFor(id);
        const QRect rect = outline().visualRect(index);
        return index.isValid() && outline().viewport()->rect().intersected(rect).height() >= rect.height() - 1;
    }

    // The linked worktrees whose rows are wholly in view, top to bottom.
    std::vector<std::string> linkedInView() const
    {
        std::vector<std::string> paths;
        for (QModelIndex index = rows().index(0, 0); index.isValid(); index = outline().indexBelow(index)) {
            const auto* node = rows().node(index);
            if (node->worktree && !node->worktree->isPrimary() && isInView(node->id)) paths.push_back(node->worktree->path);
        }
        return paths;
    }

    std::optional<std::size_t> repositoryOf(const std::string& path) const
    {
        for (std::size_t r = 0; r < repositories.size(); ++r) {
            const auto& listed = view->model().worktreesByRepositoryID();
            const auto found = listed.find(repositories[r].id);
            if (found == listed.end()) continue;
            for (const auto& worktree : found->second) {
                if (worktree.path == path) return r;
            }
        }
        return std::nullopt;
    }

    // A right click on the row, then a click on the menu's entry `key`.
    void chooseFromMenu(const ID& row, const char* key)
    {
        QMenu* opened = nullptr;
        const auto connection = QObject::connect(&outline(), &SidebarOutlineView::menuOpened, [&](QMenu* menu) { opened = menu; });
        QWidget* viewport = outline().viewport();
        const QPoint at = outline().visualRect(rows().indexFor(row)).center();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QObject::disconnect(connection);
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return opened->isVisible(); }));
        QAction* entry = nullptr;
        for (QAction* action : opened->actions()) {
            if (action->property("key").toString() == QLatin1String(key)) entry = action;
        }
        ASSERT_NE(entry, nullptr) << key;
        QTest::mouseClick(opened, Qt::LeftButton, {}, opened->actionGeometry(entry).center());
    }

    void clickRow(const ID& row)
    {
        const QRect rect = outline().visualRect(rows().indexFor(row));
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 10));
    }

    // The first repository whose header is wholly in view.
    Uuid headerInView() const
    {
        for (const auto& group : rows().groups()) {
            if (isInView(ID::repository(group.id()))) return group.id();
        }
        return {};
    }

    // A click on the chevron of a repository header in view.
    void clickChevron(const Uuid& repository)
    {
        const QModelIndex header = rows().indexFor(ID::repository(repository));
        const QRect toggle = outline().delegate().buttonRect(*rows().node(header), outline().visualRect(header),
                                                             SidebarDelegate::Button::disclosure, outline().font());
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, toggle.center());
    }

    // An outside `git worktree add`, as the watcher reports it.
    std::string addWorktreeOutside(std::size_t repository, const std::string& branch)
    {
        const std::string folder = sandbox.path("worktrees/" + branch);
        sandbox.git(mains[repository], {"worktree", "add", "-q", "-b", branch, folder});
        const std::string common = std::filesystem::canonical(mains[repository] + "/.git").string();
        EXPECT_NE(watchers.current(), nullptr);
        if (watchers.current()) watchers.fire({{common + "/worktrees/" + branch, false}});
        scheduler->advance(GitLiveUpdateMonitor::collectionWindow);
        return std::filesystem::canonical(folder).string();
    }
};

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
    QWidget* viewport = outline.viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    for (int notch = 0; notch < 200 && bar.value() < 2200; ++notch) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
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
