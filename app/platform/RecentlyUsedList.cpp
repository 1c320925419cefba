/*
 * Reads application records from the desktop's recently-used XML and finds the latest date that
 * belongs to a given application. The live list loads the file once, and readRecords folds its
 * entries into one record per name and command. latestUse then compares those records with a
 * desktop entry. Both sides pass their command through commandWords, so that they are compared in
 * the same form.
 */
#include "app/platform/RecentlyUsedList.h"

#include "app/platform/DesktopExec.h"
#include "core/PathForm.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <mutex>

namespace tandril {
namespace {

// Cuts the 8 characters of ".desktop": "org.gnome.gedit.desktop" gives "org.gnome.gedit", and an
// identifier without the suffix stays as it is.
std::string stem(const std::string& identifier)
{
    return identifier.ends_with(".desktop") ? identifier.substr(0, identifier.size() - 8) : identifier;
}

// The list keeps exec as the shell would read it ("'gedit %u'", a quote inside as '\'').
std::string shellUnquoted(std::string_view text)
{
    std::string plain;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == '\\' && !quoted && at + 1 < text.size()) {
            // Outside quotes a backslash makes the next character literal. That is how '\'' yields
            // one quote: the first ' closes, \' adds the quote, the last ' opens again.
            plain.push_back(text[++at]);
        } else {
            plain.push_back(c);
        }
    }
    return plain;
}

// The Exec words without the field codes that stand alone, which differ between the list
// (%u) and the entry (%U) of one application.
std::vector<std::string> commandWords(std::string_view exec)
{
    std::vector<std::string> words = desktopExecWords(exec);
    // "%u" is dropped, while "%%" stays, being an escaped percent sign, and so does a code inside
    // a longer word, such as "--url=%u".
    std::erase_if(words, [](const std::string& word) { return word.size() == 2 && word[0] == '%' && word[1] != '%'; });
    return words;
}

// A program given by name is the one of that name the search path finds.
bool sameProgram(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    // With one side bare, "gedit" matches "/usr/bin/gedit"; two differing full paths stay
    // different programs even when their last parts agree.
    const bool bare = a.find('/') == std::string::npos || b.find('/') == std::string::npos;
    return bare && lastPathComponent(a) == lastPathComponent(b);
}

bool sameCommand(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // The order of the tests matters: front() needs a non-empty list, and std::equal with three
    // iterators relies on b being as long as a.
    return !a.empty() && a.size() == b.size() && sameProgram(a.front(), b.front()) &&
           std::equal(a.begin() + 1, a.end(), b.begin() + 1);
}

class LiveRecentlyUsedList final : public RecentlyUsedList {
public:
    explicit LiveRecentlyUsedList(std::string path) : path_(std::move(path)) {}

    std::optional<Date> lastUsed(const DesktopApplication& application) override
    {
        // Concurrent first callers wait here until the records are loaded. Later changes to the
        // file are not seen by this object, and a file that does not open leaves the records
        // empty.
        std::call_once(read_, [this] {
            QFile file(QString::fromStdString(path_));
            if (file.open(QIODevice::ReadOnly)) records_ = readRecords(file.readAll().toStdString());
        });
        return latestUse(records_, application);
    }

private:
    std::string path_;
    std::once_flag read_;
    std::vector<Record> records_;
};

} // namespace

std::shared_ptr<RecentlyUsedList> RecentlyUsedList::live(const ProcessEnvironment& environment)
{
    std::string dataHome;
    // A relative XDG_DATA_HOME is ignored and the home folder's default used instead.
    if (auto found = environment.find("XDG_DATA_HOME"); found != environment.end() && found->second.starts_with('/')) {
        dataHome = found->second;
    } else {
        auto home = environment.find("HOME");
        dataHome = appendingPath(home != environment.end() && !home->second.empty() ? home->second : homeDirectory(),
                                 ".local/share");
    }
    return std::make_shared<LiveRecentlyUsedList>(appendingPath(dataHome, "recently-used.xbel"));
}

std::vector<RecentlyUsedList::Record> RecentlyUsedList::readRecords(const std::string& xbel)
{
    // Every bookmark repeats its applications: one record per name and command is enough.
    std::map<std::pair<std::string, std::vector<std::string>>, Date> latest;
    QXmlStreamReader reader(QByteArray::fromStdString(xbel));
    // Malformed XML also ends the loop, since atEnd() turns true on an error; the records gathered
    // before it are kept.
    while (!reader.atEnd()) {
        // name() is the local name, so an element written with a prefix, such as
        // "bookmark:application", matches too.
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("application")) {
            continue;
        }
        const auto attributes = reader.attributes();
        QDateTime modified = QDateTime::fromString(attributes.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs);
        if (!modified.isValid()) continue;
        const Date date{std::chrono::milliseconds(modified.toMSecsSinceEpoch())};
        std::pair key{attributes.value(QLatin1String("name")).toString().toStdString(),
                      commandWords(shellUnquoted(attributes.value(QLatin1String("exec")).toString().toStdString()))};
        auto [entry, inserted] = latest.emplace(std::move(key), date);
        // For a pair already present only a later date counts, so the order of the bookmarks in
        // the file does not matter.
        if (!inserted && date > entry->second) entry->second = date;
    }
    std::vector<Record> records;
    for (const auto& [key, date] : latest) records.push_back({key.first, key.second, date});
    return records;
}

std::optional<RecentlyUsedList::Date> RecentlyUsedList::latestUse(const std::vector<Record>& records,
                                                                   const DesktopApplication& application)
{
    const std::string identifier = stem(application.identifier);
    const std::vector<std::string> command = commandWords(application.exec);
    std::optional<Date> found;
    for (const auto& record : records) {
        // The test for an empty name keeps a nameless record from matching an application whose
        // own name is empty.
        const bool named = !record.name.empty() && (record.name == identifier || record.name == application.name);
        if (!named && !sameCommand(record.command, command)) continue;
        if (!found || record.date > *found) found = record.date;
    }
    return found;
}

} // namespace tandril
