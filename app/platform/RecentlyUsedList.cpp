#include "app/platform/RecentlyUsedList.h"

#include "app/platform/DesktopExec.h"
#include "core/PathForm.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <mutex>

namespace tandril {
namespace {

std::string stem(const std::string& identifier)
{
    return identifier.ends_with(".desktop") ? identifier.substr(0, identifier.size() - 8) : identifier;
}

class LiveRecentlyUsedList final : public RecentlyUsedList {
public:
    explicit LiveRecentlyUsedList(std::string path) : path_(std::move(path)) {}

    std::optional<Date> lastUsed(const DesktopApplication& application) override
    {
        std::call_once(read_, [this] {
            QFile file(QString::fromStdString(path_));
            if (file.open(QIODevice::ReadOnly)) dates_ = readDates(file.readAll().toStdString());
        });
        std::optional<Date> latest;
        for (const std::string& name : {stem(application.identifier), application.name,
                                        lastPathComponent(application.executable)}) {
            auto found = dates_.find(name);
            if (!name.empty() && found != dates_.end() && (!latest || found->second > *latest)) latest = found->second;
        }
        return latest;
    }

private:
    std::string path_;
    std::once_flag read_;
    std::map<std::string, Date> dates_;
};

} // namespace

std::shared_ptr<RecentlyUsedList> RecentlyUsedList::live(const ProcessEnvironment& environment)
{
    std::string dataHome;
    if (auto found = environment.find("XDG_DATA_HOME"); found != environment.end() && found->second.starts_with('/')) {
        dataHome = found->second;
    } else {
        auto home = environment.find("HOME");
        dataHome = appendingPath(home != environment.end() && !home->second.empty() ? home->second : homeDirectory(),
                                 ".local/share");
    }
    return std::make_shared<LiveRecentlyUsedList>(appendingPath(dataHome, "recently-used.xbel"));
}

std::map<std::string, RecentlyUsedList::Date> RecentlyUsedList::readDates(const std::string& xbel)
{
    std::map<std::string, Date> dates;
    auto note = [&dates](const std::string& name, Date date) {
        if (name.empty()) return;
        auto [entry, inserted] = dates.emplace(name, date);
        if (!inserted && date > entry->second) entry->second = date;
    };
    QXmlStreamReader reader(QByteArray::fromStdString(xbel));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("application")) {
            continue;
        }
        const auto attributes = reader.attributes();
        QDateTime modified = QDateTime::fromString(attributes.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs);
        if (!modified.isValid()) continue;
        const Date date{std::chrono::milliseconds(modified.toMSecsSinceEpoch())};
        note(attributes.value(QLatin1String("name")).toString().toStdString(), date);
        // exec is quoted for the shell ("'gedit %u'"); its first word is the program.
        std::string exec = attributes.value(QLatin1String("exec")).toString().toStdString();
        if (exec.size() >= 2 && exec.front() == '\'' && exec.back() == '\'') exec = exec.substr(1, exec.size() - 2);
        auto words = desktopExecWords(exec);
        if (!words.empty()) note(lastPathComponent(words.front()), date);
    }
    return dates;
}

} // namespace tandril
