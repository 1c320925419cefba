#include "services/tasks/NpmTaskParser.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskText.h"

#include <algorithm>
#include <map>
#include <utility>

namespace tandril {

namespace {

using Json = nlohmann::json;

// Reads the whole document, so that text which is not JSON still fails, but keeps only the
// entries of the top-level "scripts" object instead of building every value of the file. A
// later duplicate key wins, as in a parsed document.
class ScriptsReader : public nlohmann::json_sax<Json> {
public:
    // Each script's key, with its value when that is a string.
    std::map<std::string, std::optional<std::string>> scripts;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t) override { return value(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return value(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
    bool string(string_t& text) override { return value(std::move(text)); }
    bool binary(binary_t&) override { return value(std::nullopt); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override
    {
        if (depth_ <= 2) key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        throw error;
    }

private:
    // The value of the top-level object's member "scripts".
    bool atScriptsMember() const { return depth_ == 1 && topIsObject_ && key_ == "scripts"; }
    // The value of one of that object's members.
    bool atScript() const { return depth_ == 2 && inScripts_; }

    bool value(std::optional<std::string> text)
    {
        if (atScriptsMember()) {
            scripts.clear(); // the latest "scripts" is no object
        } else if (atScript()) {
            scripts.insert_or_assign(key_, std::move(text));
        }
        return true;
    }

    bool open(bool isObject)
    {
        if (atScript()) scripts.insert_or_assign(key_, std::nullopt); // an array or object is no script
        if (depth_ == 0) topIsObject_ = isObject;
        const bool opensScripts = isObject && atScriptsMember();
        if (atScriptsMember()) scripts.clear();
        ++depth_;
        if (depth_ == 2) inScripts_ = opensScripts;
        return true;
    }

    bool close()
    {
        if (--depth_ < 2) inScripts_ = false;
        return true;
    }

    int depth_ = 0; // containers open around the next value
    bool topIsObject_ = false;
    bool inScripts_ = false; // depth 2 lies inside the latest "scripts" object
    std::string key_;
};

} // namespace

std::vector<DiscoveredTask> NpmTaskParser::parse(std::string_view text)
{
    ScriptsReader reader;
    Json::sax_parse(text.begin(), text.end(), &reader);
    // Ordered by their composed forms in scalar order (UTF-8 byte order is scalar order), so that
    // a name typed with a combining accent sorts with its precomposed twin. Equal forms keep the
    // order of their bytes.
    std::vector<std::pair<std::string, DiscoveredTask>> keyed;
    for (const auto& [key, script] : reader.scripts) {
        if (auto made = task(key, script)) keyed.emplace_back(tasktext::composed(key), std::move(*made));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DiscoveredTask> tasks;
    tasks.reserve(keyed.size());
    for (auto& entry : keyed) tasks.push_back(std::move(entry.second));
    return tasks;
}

std::optional<DiscoveredTask> NpmTaskParser::task(const std::string& key, const std::optional<std::string>& script)
{
    if (tasktext::isBlank(key) || !isRunnableTaskName(key)) return std::nullopt;
    if (!script || tasktext::isBlank(*script)) return std::nullopt;
    return DiscoveredTask{key, TaskRunner::npm, taskCommandLine(TaskRunner::npm, key), *script, std::nullopt};
}

} // namespace tandril
