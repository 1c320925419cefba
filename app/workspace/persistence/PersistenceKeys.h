#pragma once

// The three kinds of storage for shared values: user defaults (QSettings, JSON text under a
// key), a JSON file, and memory only.

#include "app/workspace/persistence/PersistenceKey.h"
#include "core/FieldwiseDecoding.h"
#include "core/Json.h"
#include "platform/Logger.h"

#include <QFileSystemWatcher>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QThread>
#include <QDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandril {

// Where user defaults live: the application's settings (organization "io.corvell",
// application "Tandril"), or a settings file that tests choose.
// A write waits for the settings' lock, which another process may hold: never on the main
// thread, and on the storage thread for at most `lockWait`.
class UserDefaults {
public:
    static std::unique_ptr<QSettings> open();
    // The settings to write and sync, and this process's turn to write them, held until it goes.
    struct Writing {
        std::unique_lock<std::mutex> turn;
        std::unique_ptr<QSettings> settings; // goes first: a pending change is synced in turn
        QSettings* operator->() const { return settings.get(); }
        QSettings& operator*() const { return *settings; }
    };
    // The settings, to be written and synced at once, as soon as their lock can be had; throws
    // when another process holds it for longer than `lockWait`. Blocking: never on the main thread.
    static Writing openForWriting();
    // Writes `change`: at once when the lock is free, else on the storage thread, behind the
    // writes waiting there (a failure is logged). `written` then runs on the main thread (before
    // write() returns, when the main thread wrote it at once); never when the write failed.
    // Readers see the change only once it is written: what shows the value re-reads it there.
    static void write(const std::function<void(QSettings&)>& change, std::function<void()> written = {});
    // Why the last write() failed, unless a later one has succeeded.
    static std::optional<std::string> lastWriteFailure();
    static void setSettingsFile(const QString& path); // empty: the application's own

    static constexpr std::chrono::milliseconds lockWait{10000};
};

// A stored value that does not decode is a load error; its text stays where it is.
void logUndecodableStoredValue(const QString& where, const std::exception& error);
// A stored file that does not decode is a load error and stays as it is.
void logUndecodableStoredFile(const QString& path, const std::exception& error);
// A file or value that did not decode was moved aside before a save.
void logKeptAside(const QString& path, const QString& keptAt);
// A file that did not decode could not be moved aside, so it was not saved over.
void logNotKeptAside(const QString& path, const std::exception& error);

// The load error of a stored value that does not decode. The value reads as the default
// meanwhile; the stored text is kept under another name before a change is saved over it.
class UndecodableStoredValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stored texts that did not decode, kept beside their key before a change is saved over them.
namespace userdefaults {

// How many texts kept aside are kept per key; older ones go.
inline constexpr int keptAsideCount = 5;
// The key under which `stored` is kept, or would be by keepAside: "<name>-undecodable", then
// "-undecodable-2", "-3", ..., each above the last and on no key already taken; a text already
// kept there keeps its key.
QString keptAsideName(const QSettings& settings, const QString& name, const QVariant& stored);
// Keeps `stored` under keptAsideName() unless it is kept already, after removing the oldest so
// that at most `keptAsideCount` remain; the key that holds it. Never replaces another key's text.
QString keepAside(QSettings& settings, const QString& name, const QVariant& stored);
// The load errors' texts.
std::string unreadableMessage(const QString& name, const std::exception& error, const QString& keptAs);
std::string partlyReadMessage(const QString& name, const std::vector<std::string>& dropped, const QString& keptAs);

} // namespace userdefaults

// A value stored as JSON text under a user-defaults key. A text that does not decode is never
// read as the default when it can be read in part: with a field-by-field decoder, whatever
// decodes stays in force and the load error names what was left out.
template <class T>
class UserDefaultsJsonKey : public TypedPersistenceKey<T> {
public:
    using FieldwiseDecode = std::function<FieldwiseDecoding<T>(std::string_view)>;

    UserDefaultsJsonKey(QString name, T fallback, FieldwiseDecode fieldwise = {})
        : TypedPersistenceKey<T>(std::move(fallback))
        , name_(std::move(name))
        , fieldwise_(std::move(fieldwise))
    {
    }

    QString identity() const override { return "defaults:" + name_; }
    const QString& name() const { return name_; }

    PersistenceKey::Value load() override
    {
        auto settings = UserDefaults::open();
        QVariant stored = settings->value(name_);
        if (!stored.isValid()) return this->fallback_;
        const std::string text = stored.toString().toStdString();
        try {
            return decodeJsonText<T>(text);
        } catch (const std::exception& error) {
            logUndecodableStoredValue(name_, error);
            const QString keptAs = userdefaults::keptAsideName(*settings, name_, stored);
            if (auto partly = decodeInPart(text)) {
                if (partly->isWhole()) return std::move(partly->value);
                throw PartlyReadStoredValue(userdefaults::partlyReadMessage(name_, partly->dropped, keptAs),
                                            std::move(partly->value));
            }
            throw UndecodableStoredValue(userdefaults::unreadableMessage(name_, error, keptAs));
        }
    }

    bool savesInBackground() const override { return true; }

    void save(const PersistenceKey::Value& value) override
    {
        auto settings = UserDefaults::openForWriting();
        // In the same write as the new value, so the stored text is never lost on the way.
        if (const QVariant stored = settings->value(name_); stored.isValid() && !decodes(stored)) {
            logKeptAside(name_, userdefaults::keepAside(*settings, name_, stored));
        }
        settings->setValue(name_, QString::fromStdString(toJson(std::any_cast<const T&>(value)).dump()));
        settings->sync();
        if (settings->status() != QSettings::NoError) throw std::runtime_error("Could not write the settings file.");
    }

private:
    static T decode(const QVariant& stored) { return decodeJsonText<T>(stored.toString().toStdString()); }
    static bool decodes(const QVariant& stored)
    {
        try {
            (void)decode(stored);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    std::optional<FieldwiseDecoding<T>> decodeInPart(const std::string& text) const
    {
        if (!fieldwise_) return std::nullopt;
        try {
            return fieldwise_(text);
        } catch (const std::exception&) {
            return std::nullopt; // not even an object: nothing of it can be read
        }
    }

    QString name_;
    FieldwiseDecode fieldwise_;
};

// A plain value that QSettings stores natively under a key (a bool, a number, a text), so that
// the stored form stays the one other readers of the settings expect.
template <class T>
class UserDefaultsPlainKey : public TypedPersistenceKey<T> {
public:
    UserDefaultsPlainKey(QString name, T fallback) : TypedPersistenceKey<T>(std::move(fallback)), name_(std::move(name)) {}

    QString identity() const override { return "defaults:" + name_; }

    PersistenceKey::Value load() override
    {
        QVariant stored = UserDefaults::open()->value(name_);
        if (!stored.isValid() || !stored.canConvert<T>()) return this->fallback_;
        return stored.value<T>();
    }

    bool savesInBackground() const override { return true; }

    void save(const PersistenceKey::Value& value) override
    {
        auto settings = UserDefaults::openForWriting();
        settings->setValue(name_, QVariant::fromValue(std::any_cast<const T&>(value)));
        settings->sync();
        if (settings->status() != QSettings::NoError) throw std::runtime_error("Could not write the settings file.");
    }

private:
    QString name_;
};

// The file storage's reading and keeping aside, shared by every JsonFileKey.
namespace jsonfile {

// A file at the path that cannot be read as a settings file, or does not decode.
class UnreadableFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or none when nothing is at the path. Regular files only, opened without
// blocking, at most RegularFileReader's cap; anything else at the path throws UnreadableFile.
// Blocking: never on the main thread.
std::optional<std::string> readStoredBytes(const QString& path);
// How many files moved aside are kept per file; older ones go.
inline constexpr int keptAsideCount = 5;
// Renames what is at `path` to "<name>.undecodable<extension>" (then "-2", "-3", ..., each
// number above the last), never over an earlier one, after removing the oldest of those so that
// at most `keptAsideCount` remain; the new path, or throws when it cannot.
QString keepAside(const QString& path);

} // namespace jsonfile

// A value stored as a JSON file. It is read and written off the main thread. A file that is
// there but does not read as a value is a load error, never the default: the user's content is
// kept, and the next save first moves it aside rather than writing over it.
template <class T>
class JsonFileKey : public TypedPersistenceKey<T> {
public:
    JsonFileKey(QString path, T fallback) : TypedPersistenceKey<T>(std::move(fallback)), path_(std::move(path)) {}

    QString identity() const override { return "file:" + QFileInfo(path_).absoluteFilePath(); }
    const QString& path() const { return path_; }
    bool worksInBackground() const override { return true; }
    // The folder watcher lives on the value's thread; it hands each reread to a worker.
    bool subscribesOnOwnThread() const override { return true; }

    PersistenceKey::Value load() override { return read(path_, this->fallback_); }

    void save(const PersistenceKey::Value& value) override
    {
        if (!holdsValueOrNothing(path_)) {
            QString keptAt;
            try {
                keptAt = jsonfile::keepAside(path_);
            } catch (const std::exception& error) {
                // Every later save fails the same way until it can: logged once, not per save.
                if (std::exchange(lastAsideFailure_, error.what()) != error.what()) logNotKeptAside(path_, error);
                throw;
            }
            logKeptAside(path_, keptAt);
        }
        lastAsideFailure_.clear();
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QSaveFile file(path_);
        auto text = toJson(std::any_cast<const T&>(value)).dump(2);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
            !file.commit()) {
            throw std::runtime_error(file.errorString().toStdString());
        }
    }

    // Watches the file (and its folder, since saves replace the file) for other writers. Call
    // on a thread with an event loop. The watcher keeps copies of what it reads, never the key,
    // and reports nothing once cancelled, so a released value meets no stray folder event.
    PersistenceKey::Cancel subscribe(PersistenceKey::Subscriber subscriber) override
    {
        struct Watch {
            std::atomic<bool> ended{false};
            std::optional<std::optional<std::string>> lastBytes; // the reread thread only
        };
        auto watch = std::make_shared<Watch>();
        auto* watcher = new QFileSystemWatcher;
        QString folder = QFileInfo(path_).absolutePath();
        QDir().mkpath(folder);
        watcher->addPath(folder);
        if (QFileInfo::exists(path_)) watcher->addPath(path_);
        auto reread = [path = path_, fallback = this->fallback_, watcher, subscriber, watch] {
            if (watch->ended) return;
            if (QFileInfo::exists(path) && !watcher->files().contains(path)) watcher->addPath(path);
            runOnStorageThread([path, fallback, subscriber, watch] {
                if (watch->ended) return;
                const auto mark = subscriber.readBegins();
                std::optional<std::string> bytes;
                try {
                    bytes = jsonfile::readStoredBytes(path);
                } catch (const std::exception&) {
                    bytes = std::nullopt; // read() below reports it
                }
                if (watch->lastBytes == bytes && bytes) return;
                watch->lastBytes = bytes;
                try {
                    subscriber.onValue(read(path, fallback), mark);
                } catch (...) {
                    subscriber.onError(std::current_exception());
                }
            });
        };
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, reread);
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, reread);
        return [watch, watcher] {
            if (watch->ended.exchange(true)) return;
            // Nothing cancels from inside the watcher's own signals, so on its thread it can go
            // at once; from elsewhere it goes later, and the flag silences it meanwhile.
            if (QThread::currentThread() == watcher->thread()) {
                delete watcher;
            } else {
                watcher->deleteLater();
            }
        };
    }

private:
    static PersistenceKey::Value read(const QString& path, const T& fallback)
    {
        const auto bytes = jsonfile::readStoredBytes(path);
        if (!bytes) return fallback;
        try {
            return decodeJsonText<T>(*bytes);
        } catch (const std::exception& error) {
            logUndecodableStoredFile(path, error);
            throw jsonfile::UnreadableFile("The file \u201C" + QFileInfo(path).fileName().toStdString() +
                                           "\u201D could not be read: " + error.what());
        }
    }

    static bool holdsValueOrNothing(const QString& path)
    {
        try {
            const auto bytes = jsonfile::readStoredBytes(path);
            if (bytes) (void)decodeJsonText<T>(*bytes);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    QString path_;
    std::string lastAsideFailure_; // saves run one at a time, on the storage thread
};

template <class T>
class InMemoryKey : public TypedPersistenceKey<T> {
public:
    InMemoryKey(QString name, T fallback) : TypedPersistenceKey<T>(std::move(fallback)), name_(std::move(name)) {}
    QString identity() const override { return "memory:" + name_; }
    PersistenceKey::Value load() override { return this->fallback_; }
    void save(const PersistenceKey::Value&) override {}

private:
    QString name_;
};

} // namespace tandril
