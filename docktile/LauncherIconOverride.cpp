#include "LauncherIconOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace tandril {

namespace {

const QString groupHeader = QStringLiteral("[Desktop Entry]");
const QString iconKey = QStringLiteral("Icon");

// The lines of an entry and the span of its main group (the header excluded).
struct Entry {
    QStringList lines;
    qsizetype begin = -1;
    qsizetype end = -1;

    static std::optional<Entry> read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        Entry entry;
        entry.lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < entry.lines.size(); ++i) {
            const QString line = entry.lines[i].trimmed();
            if (entry.begin < 0) {
                if (line == groupHeader) entry.begin = i + 1;
            } else if (line.startsWith(QLatin1Char('['))) {
                entry.end = i;
                break;
            }
        }
        if (entry.begin < 0) return std::nullopt;
        if (entry.end < 0) entry.end = entry.lines.size();
        // New keys go after the group's last line, not after the blank lines before the next.
        while (entry.end > entry.begin && entry.lines[entry.end - 1].trimmed().isEmpty()) --entry.end;
        return entry;
    }

    // The line of `key` in the main group, or -1. Blanks may surround the '='.
    qsizetype find(const QString& key) const
    {
        for (qsizetype i = begin; i < end; ++i) {
            const QString& line = lines[i];
            const auto equals = line.indexOf(QLatin1Char('='));
            if (equals > 0 && !line.startsWith(QLatin1Char('#')) && line.left(equals).trimmed() == key) return i;
        }
        return -1;
    }

    // The value as written (escapes kept, so it goes back unchanged).
    std::optional<QString> value(const QString& key) const
    {
        const auto at = find(key);
        if (at < 0) return std::nullopt;
        return lines[at].mid(lines[at].indexOf(QLatin1Char('=')) + 1).trimmed();
    }

    void set(const QString& key, const QString& rawValue)
    {
        const QString line = key + QLatin1Char('=') + rawValue;
        if (const auto at = find(key); at >= 0) {
            lines[at] = line;
        } else {
            lines.insert(end++, line);
        }
    }

    void erase(const QString& key)
    {
        if (const auto at = find(key); at >= 0) {
            lines.removeAt(at);
            --end;
        }
    }

    bool write(const QString& path) const
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        return file.commit();
    }
};

// A string value as desktop entries escape it.
QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

LauncherIconOverride::LauncherIconOverride(QString desktopEntryID) : id_(std::move(desktopEntryID)) {}

QString LauncherIconOverride::userEntryPath() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)).filePath(id_);
}

QString LauncherIconOverride::installedEntryPath() const
{
    const QString own = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        if (QDir(folder) == QDir(own)) continue;
        const QString path = QDir(folder).filePath(id_);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

bool LauncherIconOverride::put(const QString& iconPath)
{
    const QString user = userEntryPath();
    std::optional<Entry> entry;
    bool ownCopy = false;
    if (QFileInfo::exists(user)) {
        entry = Entry::read(user);
        if (!entry) return false; // not an entry: left as it is
        ownCopy = entry->find(QString::fromLatin1(copyKey)) >= 0;
        // A copy is made anew each time, so it follows an update of the installed entry.
        if (ownCopy) entry.reset();
    }
    if (!entry) {
        const QString installed = installedEntryPath();
        if (!installed.isEmpty()) entry = Entry::read(installed);
        if (!entry) {
            if (ownCopy) QFile::remove(user); // the entry it copied is gone
            return false;
        }
        entry->set(QString::fromLatin1(copyKey), QStringLiteral("true"));
    }
    if (!entry->value(QString::fromLatin1(standardIconKey))) {
        entry->set(QString::fromLatin1(standardIconKey), entry->value(iconKey).value_or(QString()));
    }
    entry->set(iconKey, escaped(iconPath));
    return entry->write(user);
}

bool LauncherIconOverride::remove()
{
    const QString user = userEntryPath();
    std::optional<Entry> entry = Entry::read(user);
    if (!entry) return true;
    if (entry->find(QString::fromLatin1(copyKey)) >= 0) return QFile::remove(user);
    const auto standard = entry->value(QString::fromLatin1(standardIconKey));
    if (!standard) return true; // the user's own entry
    if (standard->isEmpty()) {
        entry->erase(iconKey);
    } else {
        entry->set(iconKey, *standard);
    }
    entry->erase(QString::fromLatin1(standardIconKey));
    return entry->write(user);
}

} // namespace tandril
