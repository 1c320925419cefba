// The exerciser's own guards: a blind guard would let every run pass.

#include "exerciser/EventLoopWatchdog.h"
#include "exerciser/ExerciserGuards.h"

#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tandril::exerciser {
namespace {

using namespace std::chrono_literals;

// Deletes itself on Return: at once (the fault), or on the next turn (the rule's way).
class SelfDeleting : public QWidget {
public:
    explicit SelfDeleting(bool deferred, QWidget* parent) : QWidget(parent), deferred_(deferred)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Return) return QWidget::keyPressEvent(event);
        // Accepted, so that Qt does not hand the event to the (then freed) widget's parent.
        event->accept();
        if (deferred_) {
            deleteLater();
        } else {
            delete this;
        }
    }

private:
    bool deferred_;
};

TEST(ExerciserGuards, NoticeAWidgetDeletedInsideItsOwnKeyPressButNotOneDeletedLater)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deleteLater" : "delete");
        clearWarnings();
        QWidget window;
        window.setLayout(new QVBoxLayout);
        QPointer<SelfDeleting> field = new SelfDeleting(deferred, &window);
        window.layout()->addWidget(field);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTest::qWait(10);
        EXPECT_FALSE(field);
        EXPECT_EQ(deletedInOwnEvent().size(), deferred ? 0u : 1u);
    }
    clearWarnings();
}

TEST(EventLoopWatchdog, ReportsATurnThatKeepsTheMainThread)
{
    EventLoopWatchdog watchdog([] { return std::string("sleeping"); });
    watchdog.start();
    QTest::qWait(50);
    QTimer::singleShot(0, [] { std::this_thread::sleep_for(600ms); });
    QTest::qWait(200);
    watchdog.stop();
    ASSERT_EQ(watchdog.stallsOver(500ms).size(), 1u);
    EXPECT_GE(watchdog.worst(), 500ms);
    EXPECT_EQ(watchdog.worstDuring(), "sleeping");
}

} // namespace
} // namespace tandril::exerciser
