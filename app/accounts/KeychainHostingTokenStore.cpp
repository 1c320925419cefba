/*
 * Carries each token operation from a worker thread to a QtKeychain job on the main thread and
 * back. An operation passes a closure that builds its job, and runOnMainThread queues it, starts
 * the job and blocks until the finished handler fills a promise. QtKeychain errors become the
 * store's statuses on the way, so the base class flow sees the same codes as from other backends.
 */
#include "app/accounts/KeychainHostingTokenStore.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

namespace tandril {

namespace {

struct JobResult {
    int status = HostingTokenStore::success;
    std::string data;
};

int statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return HostingTokenStore::success;
    case QKeychain::EntryNotFound: return HostingTokenStore::itemNotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return HostingTokenStore::notAvailable;
    case QKeychain::AccessDeniedByUser: return HostingTokenStore::userCanceled;
    case QKeychain::AccessDenied: return HostingTokenStore::authorizationFailed;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError: return HostingTokenStore::internalFailure;
    }
    // Covers an error value that the switch does not list, so it counts as a failure and not as
    // success.
    return HostingTokenStore::internalFailure;
}

// Starts the job that `make` builds on the main thread and waits for its end here.
JobResult runOnMainThread(std::function<QKeychain::Job*()> make,
                          std::function<void(QKeychain::Job*, JobResult&)> read = {})
{
    auto* application = QCoreApplication::instance();
    // Without an application object there is no main event loop to run the job on.
    if (!application) return {HostingTokenStore::notAvailable, {}};
    if (QThread::currentThread() == application->thread()) {
        // Waiting here would freeze the window and the job with it.
        throw std::logic_error("Keychain operations block; run them off the main thread");
    }
    // Shared between this thread, the queued call and the finished handler, because the wait below
    // may give up first; a late answer then still has a live promise to write to.
    auto promise = std::make_shared<std::promise<JobResult>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        application,
        [make = std::move(make), read = std::move(read), promise] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            // Connected before start, so that the end of the job cannot be missed. The handler
            // runs on the main thread, and `read` takes the data out while the job still exists.
            QObject::connect(job, &QKeychain::Job::finished, job, [read, promise](QKeychain::Job* finished) {
                JobResult result{statusOf(finished->error()), {}};
                if (result.status == HostingTokenStore::success && read) read(finished, result);
                promise->set_value(std::move(result));
            });
            job->start();
        },
        Qt::QueuedConnection);
    // The main thread may stop serving events (the application is quitting); a worker must not
    // wait for ever then, or the worker pool's shutdown waits for it in turn.
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (QCoreApplication::closingDown() || !QCoreApplication::instance()) {
            return {HostingTokenStore::notAvailable, {}};
        }
    }
    return answer.get();
}

QString serviceText()
{
    return QString::fromLatin1(HostingTokenStore::serviceName);
}

} // namespace

int KeychainHostingTokenStore::updateItem(const std::string& account, const std::string& data)
{
    // Writing replaces an existing item or makes a new one, so there is no separate add.
    return runOnMainThread([account, data] {
               auto* job = new QKeychain::WritePasswordJob(serviceText());
               job->setKey(QString::fromStdString(account));
               job->setBinaryData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
               return job;
           })
        .status;
}

int KeychainHostingTokenStore::addItem(const std::string& account, const std::string& data)
{
    // The save flow comes here only if the write itself reported itemNotFound; it then writes once
    // more.
    return updateItem(account, data);
}

int KeychainHostingTokenStore::copyItem(const std::string& account, std::string& data)
{
    auto result = runOnMainThread(
        [account] {
            auto* job = new QKeychain::ReadPasswordJob(serviceText());
            job->setKey(QString::fromStdString(account));
            return job;
        },
        [](QKeychain::Job* job, JobResult& result) {
            result.data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData().toStdString();
        });
    // After a failure result.data is empty, so the caller's string is cleared too; only the status
    // tells that apart from an empty item.
    data = std::move(result.data);
    return result.status;
}

int KeychainHostingTokenStore::deleteItem(const std::string& account)
{
    // A missing entry comes back as itemNotFound, which remove accepts as done.
    return runOnMainThread([account] {
               auto* job = new QKeychain::DeletePasswordJob(serviceText());
               job->setKey(QString::fromStdString(account));
               return job;
           })
        .status;
}

} // namespace tandril
