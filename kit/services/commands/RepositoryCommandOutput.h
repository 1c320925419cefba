#pragma once

#include "core/Json.h"

#include <functional>
#include <string>

namespace tandril {

enum class RepositoryCommandOutputStream { standardOutput, standardError };
TANDRIL_RAW_ENUM_DECLARE(RepositoryCommandOutputStream)

// One delivered piece of a command's output: every line that one chunk completed.
struct RepositoryCommandOutput {
    using Stream = RepositoryCommandOutputStream;

    Stream stream = Stream::standardOutput;
    std::string text;

    friend bool operator==(const RepositoryCommandOutput&, const RepositoryCommandOutput&) = default;
};

void fromJson(const Json& json, RepositoryCommandOutput& value);
Json toJson(const RepositoryCommandOutput& value);

// Called for every delivery and awaited (it runs on the reading thread, so a slow handler slows
// the reading). The two streams of one run may call it from different threads at once.
using RepositoryCommandOutputHandler = std::function<void(const RepositoryCommandOutput&)>;

} // namespace tandril
