/*
 * Pictures the branch picker with its menu open. The menu is a window of its own, so grabbing the
 * host window does not include it: the two are grabbed separately while the menu is up and pasted
 * into one pixmap, the menu below. If either window is not exposed in time, the result is a null
 * pixmap.
 */
#include "gallery/Gallery.h"

#include "app/workspace/worktrees/SearchableBranchPicker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// Runs the event loop for a fixed time, with short sleeps between passes so that it does not spin.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The branch picker of the new-worktree form with its menu open: the search field, the current
// choice with its check mark, then the local branches (one in use by a worktree) and the remote
// ones.
QPixmap openPicker()
{
    const std::vector<WorktreeReference> references{
        {"main", WorktreeReferenceKind::local, "/home/dev/code/tandril"},
        {"feature/chat-index", WorktreeReferenceKind::local, "/home/dev/.worktrees/tandril/chat-index"},
        {"fix/sidebar-scroll", WorktreeReferenceKind::local, std::nullopt},
        {"origin/main", WorktreeReferenceKind::remote, std::nullopt},
        {"origin/release/1.4", WorktreeReferenceKind::remote, std::nullopt}};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new SearchableBranchPicker(QStringLiteral("Branch"),
                                              {references, std::string("local:main"), QStringLiteral("main"), true},
                                              [](const WorktreeReference&) {}, &window);
    layout->addWidget(picker);
    window.resize(420, 56);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return QPixmap();
    settle(100);
    QMenu* menu = picker->menu();
    // popup() returns at once, where exec() would block here until the menu closed.
    menu->popup(picker->button()->mapToGlobal(QPoint(0, picker->button()->height())));
    if (!QTest::qWaitForWindowExposed(menu)) return QPixmap();
    settle(300);
    const QPixmap top = window.grab();
    const QPixmap list = menu->grab();
    menu->hide();
    settle(20);
    const int menuLeft = picker->button()->mapTo(&window, QPoint(0, 0)).x();
    // Wide enough for both parts: with the window at 420, a menu 430 wide starting at 12 needs
    // 442.
    QPixmap picture(std::max(top.width(), menuLeft + list.width()), top.height() + list.height());
    // A new pixmap has undefined contents, and the two grabs need not cover the space beside the
    // menu.
    picture.fill(window.palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, top);
    painter.drawPixmap(menuLeft, top.height(), list);
    // Painting must be over before the pixmap is handed out.
    painter.end();
    return picture;
}

Registrar branchPicker("branch-picker-open", [](Context&) -> Rendering { return openPicker(); });

} // namespace
} // namespace tandril::gallery
