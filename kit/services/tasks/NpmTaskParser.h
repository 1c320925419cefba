#pragma once

#include "core/DiscoveredTask.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The runnable entries of package.json's "scripts" object, in the scalar order of the keys'
// composed (NFC) forms. Never runs npm: lifecycle scripts would run repository code.
struct NpmTaskParser {
    // Throws nlohmann::json::exception for text that is not JSON; anything else odd gives fewer
    // tasks.
    static std::vector<DiscoveredTask> parse(std::string_view text);
    // The task for one key and its value when that is a string, or none for a blank key, a key
    // holding NUL, or a value that is not a non-blank string.
    static std::optional<DiscoveredTask> task(const std::string& key, const std::optional<std::string>& script);
};

} // namespace tandril
