#pragma once

// The per-repository ".brakelrc" configuration: a branch prefix for generated branch names and
// bootstrap commands run in every new worktree, with the outcome of reading the file.

#include "core/Json.h"

#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandril {

struct BrakelBootstrapCommand {
    std::string program;
    std::vector<std::string> args;

    // One line showing the command to the user; never executed. Tokens made only of letters,
    // marks, numbers and "-._/:=@+" (and empty ones) stand as they are; others are put in
    // double quotes with inner double quotes escaped by a backslash.
    std::string displayCommand() const;

    bool operator==(const BrakelBootstrapCommand&) const = default;
};

// The check of a decoded configuration that failed first.
enum class BrakelConfigurationIssue {
    branchPrefixInvalid,  // the normalized prefix holds something other than letters, marks, numbers
    bootstrapProgramEmpty, // a command's program is empty after trimming
};

struct BrakelConfiguration {
    struct Bootstrap {
        std::vector<BrakelBootstrapCommand> commands;
        bool operator==(const Bootstrap&) const = default;
    };

    std::optional<std::string> branchPrefix; // as written in the file, not normalized
    std::optional<Bootstrap> bootstrap;

    // Trimmed of whitespace and newlines, then of "/" at both ends; none when nothing is left.
    std::optional<std::string> normalizedBranchPrefix() const;
    // The normalized prefix followed by "/".
    std::optional<std::string> displayBranchPrefix() const;
    // The bootstrap's commands, or none without a bootstrap.
    std::vector<BrakelBootstrapCommand> bootstrapCommands() const;
    // The configuration service's two checks, in their order; none when the file may be used.
    std::optional<BrakelConfigurationIssue> validationIssue() const;

    bool operator==(const BrakelConfiguration&) const = default;
};

// Decodes the content of a ".brakelrc" file: strict JSON (no comments, no trailing commas),
// unknown keys ignored, null optional keys absent. Throws JsonDecodingError.
BrakelConfiguration decodeBrakelConfigurationFile(std::string_view text);

struct BrakelConfigurationLoad {
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct Loaded {
        BrakelConfiguration configuration;
        bool operator==(const Loaded&) const = default;
    };
    struct Invalid {
        std::string path;
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    using Value = std::variant<Absent, Loaded, Invalid>;

    Value value;

    BrakelConfigurationLoad() = default; // absent
    BrakelConfigurationLoad(Absent absent) : value(absent) {}
    BrakelConfigurationLoad(Loaded loaded) : value(std::move(loaded)) {}
    BrakelConfigurationLoad(Invalid invalid) : value(std::move(invalid)) {}

    bool isAbsent() const { return std::holds_alternative<Absent>(value); }
    const Loaded* loaded() const { return std::get_if<Loaded>(&value); }
    const Invalid* invalid() const { return std::get_if<Invalid>(&value); }
    // The configuration of a loaded file; none when invalid or absent.
    std::optional<BrakelConfiguration> configuration() const;

    bool operator==(const BrakelConfigurationLoad&) const = default;
};

void fromJson(const Json& json, BrakelBootstrapCommand& value);
Json toJson(const BrakelBootstrapCommand& value);
void fromJson(const Json& json, BrakelConfiguration::Bootstrap& value);
Json toJson(const BrakelConfiguration::Bootstrap& value);
void fromJson(const Json& json, BrakelConfiguration& value);
Json toJson(const BrakelConfiguration& value);
// One key naming the case: {"absent":{}}, {"loaded":{"_0":{...}}}, {"invalid":{"path":..,"message":..}}.
void fromJson(const Json& json, BrakelConfigurationLoad& value);
Json toJson(const BrakelConfigurationLoad& value);

} // namespace tandril

template <>
struct std::hash<tandril::BrakelBootstrapCommand> {
    std::size_t operator()(const tandril::BrakelBootstrapCommand& value) const noexcept;
};

template <>
struct std::hash<tandril::BrakelConfiguration::Bootstrap> {
    std::size_t operator()(const tandril::BrakelConfiguration::Bootstrap& value) const noexcept;
};

template <>
struct std::hash<tandril::BrakelConfiguration> {
    std::size_t operator()(const tandril::BrakelConfiguration& value) const noexcept;
};

template <>
struct std::hash<tandril::BrakelConfigurationLoad> {
    std::size_t operator()(const tandril::BrakelConfigurationLoad& value) const noexcept;
};
