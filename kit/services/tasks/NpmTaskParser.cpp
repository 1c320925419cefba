#include "services/tasks/NpmTaskParser.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskText.h"

namespace tandril {

std::vector<DiscoveredTask> NpmTaskParser::parse(std::string_view text)
{
    const auto document = nlohmann::json::parse(text.begin(), text.end());
    std::vector<DiscoveredTask> tasks;
    if (!document.is_object()) return tasks;
    const auto scripts = document.find("scripts");
    if (scripts == document.end() || !scripts->is_object()) return tasks;
    // The object's keys are already in byte order.
    for (const auto& [key, value] : scripts->items()) {
        (void)value;
        if (auto made = task(key, *scripts)) tasks.push_back(std::move(*made));
    }
    return tasks;
}

std::optional<DiscoveredTask> NpmTaskParser::task(const std::string& key, const nlohmann::json& scripts)
{
    if (tasktext::isBlank(key)) return std::nullopt;
    if (!isRunnableTaskName(key)) return std::nullopt;
    const auto value = scripts.find(key);
    if (value == scripts.end() || !value->is_string()) return std::nullopt;
    const auto& script = value->get_ref<const std::string&>();
    if (tasktext::isBlank(script)) return std::nullopt;
    return DiscoveredTask{key, TaskRunner::npm, taskCommandLine(TaskRunner::npm, key), script, std::nullopt};
}

} // namespace tandril
