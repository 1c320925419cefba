#pragma once

#include "app/workspace/liveupdates/FileWatcher.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tandril::testing {

// Runs the event loop until `condition` holds; false after the (generous) time limit.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Lets queued deliveries run for a moment (for checks that nothing happens).
inline void pumpFor(std::chrono::milliseconds duration)
{
    pumpUntil([] { return false; }, duration);
}

// The mean colour of an image's opaque pixels (alpha at least `minimumAlpha`); invalid when it
// has none.
inline QColor inkOf(const QImage& source, int minimumAlpha = 200)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < minimumAlpha) continue;
            red += pixel.red();
            green += pixel.green();
            blue += pixel.blue();
            ++count;
        }
    }
    return count == 0 ? QColor() : QColor(int(red / count), int(green / count), int(blue / count));
}

// Whether a measured ink is a tint's colour, within what antialiasing shifts.
inline bool isNearColor(const QColor& ink, const QColor& tint)
{
    return ink.isValid() &&
           std::abs(ink.red() - tint.red()) + std::abs(ink.green() - tint.green()) + std::abs(ink.blue() - tint.blue()) < 60;
}

// Watchers that the test fires by hand; their records outlive them. Each says at once that it
// watches, unless the test holds the starts and lets each watch (or fail) itself.
class FakeWatchers {
public:
    struct Record {
        FileWatchScope scope;
        FileWatcherCallback callback;
        FileWatcherStarted started;
        bool cancelled = false;
        bool unavailable = false;

        // What the real watcher says once it has walked its folders, or could not.
        void start() { std::exchange(started, {})(nullptr); }
        void fail() { std::exchange(started, {})(std::make_exception_ptr(std::runtime_error("cannot watch"))); }
    };

    FileWatcherFactory factory()
    {
        return [this](const FileWatchScope& scope, std::chrono::milliseconds, FileWatcherCallback callback,
                      FileWatcherStarted started) {
            if (failNext) {
                failNext = false;
                throw std::runtime_error("cannot watch");
            }
            auto record = std::make_shared<Record>(Record{scope, std::move(callback), std::move(started)});
            created.push_back(record);
            if (!holdStarts) record->start();
            return std::unique_ptr<FileWatcher>(std::make_unique<Watcher>(record));
        };
    }

    // The newest watcher that is still running, or nullptr.
    std::shared_ptr<Record> current() const
    {
        return created.empty() || created.back()->cancelled ? nullptr : created.back();
    }
    void fire(const std::vector<FileSystemChange>& changes) const { current()->callback(changes); }

    std::vector<std::shared_ptr<Record>> created;
    bool failNext = false;
    bool holdStarts = false;

private:
    struct Watcher final : FileWatcher {
        explicit Watcher(std::shared_ptr<Record> record) : record(std::move(record)) {}
        std::shared_ptr<Record> record;
        void cancel() override { record->cancelled = true; }
        bool hasUnavailablePaths() const override { return record->unavailable; }
    };
};

} // namespace tandril::testing
