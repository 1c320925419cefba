#pragma once

// A workspace window over thirty real repositories of six worktrees each ("repo00" to "repo29",
// their linked worktrees "repo00-0" to "repo29-4"), with the sidebar's rows, its scroll bar and
// the user's ways of scrolling, clicking and choosing from its menus.

#include "app/workspace/WorkspaceWindowTestSupport.h"
#include "WheelNotches.h"

#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/WorktreeOrganization.h"

#include <QApplication>
#include <QMenu>
#include <QAbstractButton>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <filesystem>

namespace tandril::testing {

struct LargeSidebar : WorkspaceWindowFixture {
    static constexpr int repositoryCount = 30;
    static constexpr int linkedPerRepository = 5; // six worktrees with the primary
    static constexpr int rowHeight = 45;
    // The repository whose worktrees a cleanup may remove: its main branch is on a remote.
    static constexpr int cleanableRepository = 7;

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
        turnWheel(outline(), 120, [&] { return bar().value() > offset; });
        turnWheel(outline(), -120, [&] { return bar().value() < offset; });
        QApplication::processEvents();
        ASSERT_GE(bar().value(), offset);
        ASSERT_LT(bar().value(), offset + 4 * rowHeight);
    }

    bool isInView(const SidebarContentID& id) const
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
    void chooseFromMenu(const SidebarContentID& row, const char* key)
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

    // A click on the alert's destructive button.
    static void confirm(QDialog* alert)
    {
        auto* box = qobject_cast<QMessageBox*>(alert);
        ASSERT_NE(box, nullptr);
        QAbstractButton* destroy = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::DestructiveRole) destroy = button;
        }
        ASSERT_NE(destroy, nullptr);
        QTest::mouseClick(destroy, Qt::LeftButton);
    }

    void clickRow(const SidebarContentID& row)
    {
        const QRect rect = outline().visualRect(rows().indexFor(row));
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + 10));
    }

    // The first repository whose header is wholly in view.
    Uuid headerInView() const
    {
        for (const auto& group : rows().groups()) {
            if (isInView(SidebarContentID::repository(group.id()))) return group.id();
        }
        return {};
    }

    // A click on the chevron of a repository header in view.
    void clickChevron(const Uuid& repository)
    {
        const QModelIndex header = rows().indexFor(SidebarContentID::repository(repository));
        const QRect toggle = outline().delegate().buttonRect(*rows().node(header), outline().visualRect(header),
                                                             SidebarDelegate::Button::disclosure, outline().font());
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, toggle.center());
    }

    // An outside `git worktree remove` of a linked worktree, as the watcher reports it.
    void removeWorktreeOutside(const std::string& path)
    {
        const std::size_t repository = repositoryOf(path).value();
        sandbox.git(mains[repository], {"worktree", "remove", path});
        const std::string common = std::filesystem::canonical(mains[repository] + "/.git").string();
        EXPECT_NE(watchers.current(), nullptr);
        const std::string name = std::filesystem::path(path).filename().string();
        if (watchers.current()) watchers.fire({{common + "/worktrees/" + name, false}});
        scheduler->advance(GitLiveUpdateMonitor::collectionWindow);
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

} // namespace tandril::testing
