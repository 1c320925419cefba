#pragma once

#include "core/Json.h"
#include "core/Uuid.h"

#include <string>

namespace tandril {

// One variable the user sets over the environment of started processes.
struct TerminalEnvironmentVariable {
    Uuid id;
    std::string key;   // the name as typed; trimmed only when applied
    std::string value; // may refer to other variables ($NAME, ${NAME})

    bool operator==(const TerminalEnvironmentVariable&) const = default;
};

// All three keys are required.
void fromJson(const Json& json, TerminalEnvironmentVariable& value);
Json toJson(const TerminalEnvironmentVariable& value);

} // namespace tandril
