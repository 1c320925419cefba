#include "LauncherIconOverride.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace tandril {

namespace {

// Desktop entries are a few kilobytes; a larger file is not one.
constexpr std::size_t entryByteLimit = 1024 * 1024;

const QByteArray groupHeader = "[Desktop Entry]";
const QByteArray iconKey = "Icon";

QByteArray withoutBlanks(QByteArray text)
{
    // Blanks around a key, and the carriage return of a CRLF line.
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.chop(1);
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text.remove(0, 1);
    return text;
}

// An entry as its bytes, line by line, so that whatever is not changed stays byte for byte
// (encodings, blanks around '=', CRLF line ends), with the span of its main group.
struct Entry {
    QList<QByteArray> lines; // split at '\n'; a CRLF line keeps its '\r'
    qsizetype begin = -1;
    qsizetype end = -1;
    bool crlf = false; // the group's header ends in CRLF: lines added here do too

    static std::optional<Entry> parse(const std::string& bytes)
    {
        Entry entry;
        entry.lines = QByteArray::fromStdString(bytes).split('\n');
        for (qsizetype i = 0; i < entry.lines.size(); ++i) {
            const QByteArray line = withoutBlanks(entry.lines[i]);
            if (entry.begin < 0) {
                if (line == groupHeader) {
                    entry.begin = i + 1;
                    entry.crlf = entry.lines[i].endsWith('\r');
                }
            } else if (line.startsWith('[')) {
                entry.end = i;
                break;
            }
        }
        if (entry.begin < 0) return std::nullopt;
        if (entry.end < 0) entry.end = entry.lines.size();
        // New keys go after the group's last line, not after the blank lines before the next.
        while (entry.end > entry.begin && withoutBlanks(entry.lines[entry.end - 1]).isEmpty()) --entry.end;
        return entry;
    }

    // The line of `key` in the main group, or -1. Blanks may surround the '='.
    qsizetype find(const QByteArray& key) const
    {
        for (qsizetype i = begin; i < end; ++i) {
            const QByteArray& line = lines[i];
            const auto equals = line.indexOf('=');
            if (equals > 0 && !line.startsWith('#') && withoutBlanks(line.left(equals)) == key) return i;
        }
        return -1;
    }
    bool has(const char* key) const { return find(key) >= 0; }

    // Where the value of the line at `at` lies: after the '=' and its blanks, before a '\r'.
    std::pair<qsizetype, qsizetype> valueSpan(qsizetype at) const
    {
        const QByteArray& line = lines[at];
        qsizetype from = line.indexOf('=') + 1;
        while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
        const qsizetype to = line.endsWith('\r') ? line.size() - 1 : line.size();
        return {std::min(from, to), to};
    }

    // The value as written (escapes kept, so it goes back unchanged).
    std::optional<QByteArray> value(const QByteArray& key) const
    {
        const auto at = find(key);
        if (at < 0) return std::nullopt;
        const auto [from, to] = valueSpan(at);
        return lines[at].mid(from, to - from);
    }

    // Replaces only the value of an existing line; a new line goes at the group's end.
    void set(const QByteArray& key, const QByteArray& rawValue)
    {
        if (const auto at = find(key); at >= 0) {
            const auto [from, to] = valueSpan(at);
            lines[at].replace(from, to - from, rawValue);
        } else {
            lines.insert(end++, key + '=' + rawValue + (crlf ? "\r" : ""));
        }
    }

    void erase(const QByteArray& key)
    {
        if (const auto at = find(key); at >= 0) {
            lines.removeAt(at);
            --end;
        }
    }

    std::string bytes() const { return lines.join('\n').toStdString(); }
};

// A string value as desktop entries escape it.
QByteArray escaped(const QString& text)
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
    return out.toUtf8();
}

// What lies at the user's entry path. A link there, wherever it points, is the user's and is
// never followed; so is anything that is not a regular file.
struct UserFile {
    enum class Kind { nothing, entry, foreign } kind = Kind::nothing;
    std::optional<Entry> entry;
};

UserFile readUserEntry(const QString& path)
{
    const auto read = RegularFileReader::read(path.toStdString(), entryByteLimit, RegularFileReader::Links::refuse);
    if (read.failure == RegularFileReader::Failure::missing) return {};
    if (!read.succeeded()) return {UserFile::Kind::foreign, std::nullopt};
    auto entry = Entry::parse(read.bytes);
    if (!entry) return {UserFile::Kind::foreign, std::nullopt};
    return {UserFile::Kind::entry, std::move(entry)};
}

bool writeEntry(const QString& path, const Entry& entry)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    return AtomicFile::write(path.toStdString(), entry.bytes(), 0644) == 0;
}

bool removeFile(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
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
    UserFile existing = readUserEntry(user);
    if (existing.kind == UserFile::Kind::foreign) return false;
    std::optional<Entry> entry;
    bool ownCopy = false;
    if (existing.entry) {
        ownCopy = existing.entry->has(copyKey);
        // An entry there that Tandril neither copied nor installed is the user's own.
        if (!ownCopy && !existing.entry->has(installedKey)) return false;
        // A copy is made anew each time, so it follows an update of the installed entry.
        if (!ownCopy) entry = std::move(existing.entry);
    }
    if (!entry) {
        const QString installed = installedEntryPath();
        if (!installed.isEmpty()) {
            const auto read = RegularFileReader::read(installed.toStdString(), entryByteLimit);
            if (read.succeeded()) entry = Entry::parse(read.bytes);
        }
        if (!entry) {
            if (ownCopy) removeFile(user); // the entry it copied is gone
            return false;
        }
        entry->set(copyKey, "true");
        entry->set(standardIconKey, entry->value(iconKey).value_or(QByteArray()));
    } else if (!entry->value(standardIconKey)) {
        entry->set(standardIconKey, entry->value(iconKey).value_or(QByteArray()));
    }
    entry->set(iconKey, escaped(iconPath));
    return writeEntry(user, *entry);
}

bool LauncherIconOverride::remove()
{
    const QString user = userEntryPath();
    UserFile existing = readUserEntry(user);
    if (!existing.entry) return true; // nothing of Tandril's there
    Entry& entry = *existing.entry;
    if (entry.has(copyKey)) return removeFile(user);
    const auto standard = entry.value(standardIconKey);
    if (!entry.has(installedKey) || !standard) return true; // the user's own, or already standard
    if (standard->isEmpty()) {
        entry.erase(iconKey);
    } else {
        entry.set(iconKey, *standard);
    }
    entry.erase(standardIconKey);
    return writeEntry(user, entry);
}

} // namespace tandril
