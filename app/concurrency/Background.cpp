/*
 * Supplies the pool and the way back that runInBackground() is built on, and sorts the exceptions
 * its jobs leave behind. A job runs on a private thread pool, then queues its result to the
 * application object, so delivery needs the main event loop to be running.
 */
#include "app/concurrency/Background.h"

#include "platform/Logger.h"
#include "platform/Subprocess.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

namespace tandril {

bool isCancellation(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined, so the no-error case must be answered first.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const SubprocessError& subprocessError) {
        // A stopped child process reports through its own error type, which has to count as
        // cancellation too.
        return subprocessError.kind() == SubprocessError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

std::string describeError(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "Unknown error";
    }
}

namespace detail {

namespace {

QThreadPool& workerPool()
{
    // Git and file-system work blocks on child processes more than on the CPU.
    static QThreadPool pool;
    static const bool configured = [] {
        // At least 16 threads: 4 cores give max(16, 4) = 16, while 32 give 32.
        pool.setMaxThreadCount(std::max(16, QThread::idealThreadCount()));
        pool.setObjectName(QStringLiteral("TandrilWorkers"));
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace

void startOnWorkerPool(std::function<void()> job, WorkPriority priority)
{
    workerPool().start(std::move(job), static_cast<int>(priority));
}

} // namespace detail

bool finishWorkerPool(std::chrono::milliseconds limit)
{
    return detail::workerPool().waitForDone(static_cast<int>(limit.count()));
}

namespace detail {

void postToMainThread(std::function<void()> job)
{
    auto* application = QCoreApplication::instance();
    if (!application) {
        Logger(LogSubsystem::application, "Concurrency").error("No application to deliver a result to");
        return;
    }
    // Queued even when already on the main thread, so the job never runs inside this call.
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

} // namespace detail
} // namespace tandril
