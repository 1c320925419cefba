#pragma once

// The three kinds of storage for shared values: user defaults (QSettings, JSON text under a
// key), a JSON file, and memory only.

#include "app/workspace/persistence/PersistenceKey.h"
#include "core/Json.h"
#include "platform/Logger.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QThread>
#include <QDir>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tandril {

// Where user defaults live: the application's settings (organization "io.corvell",
// application "Tandril"), or a settings file that tests choose.
class UserDefaults {
public:
    static std::unique_ptr<QSettings> open();
    static void setSettingsFile(const QString& path); // empty: the application's own
};

// A stored value that no longer decodes reads as the default; it is logged, not fatal.
void logUndecodableStoredValue(const QString& where, const std::exception& error);

template <class T>
class UserDefaultsJsonKey : public TypedPersistenceKey<T> {
public:
    UserDefaultsJsonKey(QString name, T fallback) : TypedPersistenceKey<T>(std::move(fallback)), name_(std::move(name)) {}

    QString identity() const override { return "defaults:" + name_; }
    const QString& name() const { return name_; }

    PersistenceKey::Value load() override
    {
        auto settings = UserDefaults::open();
        QVariant stored = settings->value(name_);
        if (!stored.isValid()) return this->fallback_;
        try {
            return decodeJsonText<T>(stored.toString().toStdString());
        } catch (const std::exception& error) {
            logUndecodableStoredValue(name_, error);
            return this->fallback_;
        }
    }

    void save(const PersistenceKey::Value& value) override
    {
        auto settings = UserDefaults::open();
        settings->setValue(name_, QString::fromStdString(toJson(std::any_cast<const T&>(value)).dump()));
        settings->sync();
        if (settings->status() != QSettings::NoError) throw std::runtime_error("Could not write the settings file.");
    }

private:
    QString name_;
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

    void save(const PersistenceKey::Value& value) override
    {
        auto settings = UserDefaults::open();
        settings->setValue(name_, QVariant::fromValue(std::any_cast<const T&>(value)));
        settings->sync();
        if (settings->status() != QSettings::NoError) throw std::runtime_error("Could not write the settings file.");
    }

private:
    QString name_;
};

template <class T>
class JsonFileKey : public TypedPersistenceKey<T> {
public:
    JsonFileKey(QString path, T fallback) : TypedPersistenceKey<T>(std::move(fallback)), path_(std::move(path)) {}

    QString identity() const override { return "file:" + QFileInfo(path_).absoluteFilePath(); }
    const QString& path() const { return path_; }

    PersistenceKey::Value load() override { return read(path_, this->fallback_); }

    void save(const PersistenceKey::Value& value) override
    {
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
    PersistenceKey::Cancel subscribe(std::function<void(PersistenceKey::Value)> onValue,
                                     std::function<void(std::exception_ptr)> onError) override
    {
        struct Watch {
            std::atomic<bool> ended{false};
            std::optional<std::string> lastBytes; // the watcher's thread only
        };
        auto watch = std::make_shared<Watch>();
        auto* watcher = new QFileSystemWatcher;
        QString folder = QFileInfo(path_).absolutePath();
        QDir().mkpath(folder);
        watcher->addPath(folder);
        if (QFile::exists(path_)) watcher->addPath(path_);
        auto reread = [path = path_, fallback = this->fallback_, watcher, onValue, onError, watch] {
            if (watch->ended) return;
            if (QFile::exists(path) && !watcher->files().contains(path)) watcher->addPath(path);
            QFile file(path);
            std::string bytes;
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll().toStdString();
            if (watch->lastBytes == bytes) return;
            watch->lastBytes = bytes;
            try {
                onValue(read(path, fallback));
            } catch (...) {
                onError(std::current_exception());
            }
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
        QFile file(path);
        if (!file.exists()) return fallback;
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        try {
            return decodeJsonText<T>(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        } catch (const std::exception& error) {
            logUndecodableStoredValue(path, error);
            return fallback;
        }
    }

    QString path_;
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
