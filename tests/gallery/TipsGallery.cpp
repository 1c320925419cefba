#include "gallery/Gallery.h"

#include "app/shell/TandrilTips.h"
#include "app/shell/TipViews.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Makes popup windows translucent while polishing them, as desktop styles that round their
// popups' corners do.
class TranslucentPopups final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (widget->windowType() == Qt::Popup) widget->setAttribute(Qt::WA_TranslucentBackground);
    }
};

// The tools tip as a popover over a window, read back from the screen itself (not painted into
// a pixmap), so that what the display server shows is what is judged.
QPixmap grabPopover()
{
    QWidget host;
    host.setWindowTitle(QStringLiteral("Tools"));
    auto* layout = new QVBoxLayout(&host);
    auto* anchor = new QPushButton(QStringLiteral("Configure Tools…"));
    layout->addWidget(anchor, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    host.setGeometry(60, 60, 520, 260);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return {};
    // The tip comes only over the window in front.
    host.activateWindow();
    if (!QTest::qWaitForWindowActive(&host)) return {};
    TipEngine engine(&UserDefaults::open);
    GlobalToolsSetupTipEligibility{1, 0}.apply(engine);
    PopoverTip tip(engine, GlobalToolsSetupTip(), anchor);
    tip.setAllowed(true);
    settle(400);
    const QRect area = host.frameGeometry().united(tip.popover() ? tip.popover()->frameGeometry() : QRect());
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// Under a style that makes popups translucent, on a screen without a compositing manager
// (Xvfb), where a translucent popover would show as a black box.
QPixmap popoverOnScreen()
{
    const QString previous = QApplication::style()->name();
    QApplication::setStyle(new TranslucentPopups(QStyleFactory::create(QStringLiteral("Fusion"))));
    QPixmap picture = grabPopover();
    QApplication::setStyle(QStyleFactory::create(previous));
    return picture;
}

Registrar popover("tip-popover-on-screen", [](Context&) -> Rendering { return popoverOnScreen(); });

} // namespace
} // namespace tandril::gallery
