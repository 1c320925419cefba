/*
 * Renders the registered items one after another, saves each picture as a PNG named after its
 * item, and makes the exit code 1 if an item failed. The list in items() is sorted and filtered by
 * main, which calls each item's render function with a temporary folder. What comes back is either
 * a widget, which is shown, given time to paint and grabbed, or a finished pixmap. Settings and
 * shared values are process-wide, so they are reset on both sides of a rendering.
 */
#include "gallery/Gallery.h"

#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/Dependencies.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace tandril::gallery {

// Built on the first call, so code running during static initialisation can add items whatever
// order the files are initialised in.
std::vector<Item>& items()
{
    static std::vector<Item> all;
    return all;
}

} // namespace tandril::gallery

namespace {

// Lets layouts, queued loads and first paints happen before the picture is taken.
void settle(int milliseconds)
{
    // Keeps going for the full time even when no events are pending, since work on timers or other
    // threads may still post some; the short sleep avoids a busy loop.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace

// tandril_gallery [output folder] [name filter]: renders every item whose name contains the
// filter (all when none).
int main(int argc, char** argv)
{
    using namespace tandril;
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("io.corvell"));
    QApplication::setApplicationName(QStringLiteral("TandrilGallery"));
    QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TANDRIL_GALLERY_OUTPUT);
    QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(output);

    auto& all = gallery::items();
    // Items of equal name keep their registration order. They also share a file name, so the later
    // one overwrites the earlier picture.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    int failures = 0;
    int written = 0;
    for (const gallery::Item& item : all) {
        if (!filter.isEmpty() && !item.name.contains(filter)) continue;
        // Each rendering starts from clean dependencies, defaults and shared values.
        QTemporaryDir folder;
        Dependencies::TestScope scope;
        UserDefaults::setSettingsFile(folder.filePath(QStringLiteral("settings.ini")));
        SharedValue::resetAll();
        gallery::Context context{folder};
        QPixmap picture;
        try {
            gallery::Rendering rendering = item.render(context);
            if (auto* widget = std::get_if<std::unique_ptr<QWidget>>(&rendering)) {
                QWidget& view = **widget;
                // The item's size, else the size the view gave itself, else its size hint.
                if (item.size.isValid()) {
                    view.resize(item.size);
                } else if (!view.testAttribute(Qt::WA_Resized)) {
                    // Takes the larger value per dimension: a hint of 200x50 with a minimum of
                    // 300x40 gives 300x50.
                    view.resize(view.sizeHint().expandedTo(view.minimumSize()));
                }
                view.show();
                if (!QTest::qWaitForWindowExposed(&view)) std::fprintf(stderr, "not exposed: %s\n", qPrintable(item.name));
                settle(300);
                picture = view.grab();
                // The rendering owns the widget, whatever the widget says about closing.
                view.setAttribute(Qt::WA_DeleteOnClose, false);
                view.close();
            } else {
                picture = std::get<QPixmap>(rendering);
            }
        } catch (const std::exception& error) {
            // The picture stays null, so the item is counted as failed below, after the same
            // cleanup as any other.
            std::fprintf(stderr, "%s: %s\n", qPrintable(item.name), error.what());
        }
        settle(20);
        // processEvents leaves deferred deletions queued, so they are sent by hand, while the
        // settings file and shared values are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
        QString file = QDir(output).filePath(item.name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(file)) {
            std::fprintf(stderr, "could not render %s\n", qPrintable(item.name));
            ++failures;
            continue;
        }
        ++written;
        std::printf("%s\n", qPrintable(file));
    }
    std::printf("%d written, %d failed\n", written, failures);
    return failures == 0 ? 0 : 1;
}
