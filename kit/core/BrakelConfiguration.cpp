/*
 * Reads a repository's configuration from JSON, checks it, and carries the outcome of loading it
 * as one of three cases. Decoding tests only the shape of the data and keeps the texts as written;
 * normalizing and checking happen later, when validationIssue or a prefix accessor is called. The
 * JSON functions build on each other, from a single command up to the load result. The hashes at
 * the end combine the same fields that equality compares.
 */
#include "core/BrakelConfiguration.h"

#include "core/Hashing.h"
#include "core/UnicodeText.h"

namespace tandril {

namespace {

bool isDisplayToken(std::string_view token)
{
    for (std::size_t offset = 0; offset < token.size();) {
        const Utf8Step step = nextUtf8Step(token, offset);
        offset += step.length;
        // Bytes that yield no scalar make the token fail, so displayToken puts it in quotes.
        if (!step.scalar) return false;
        const char32_t scalar = *step.scalar;
        // The range test must come before the cast to char, which keeps only the low byte: U+202F,
        // a narrow space, would otherwise be cut to 0x2F and pass as "/".
        if (scalar < 0x80 && std::string_view("-._/:=@+").find(static_cast<char>(scalar)) != std::string_view::npos)
            continue;
        if (!isLetterMarkOrNumber(scalar)) return false;
    }
    return true;
}

std::string displayToken(const std::string& token)
{
    if (token.empty() || isDisplayToken(token)) return token;
    std::string shown = "\"";
    // Going byte by byte is enough, since in UTF-8 the byte of a double quote never occurs inside
    // a longer sequence. The token say "hi" comes out as "say \"hi\"".
    for (char c : token) {
        if (c == '"') shown.push_back('\\');
        shown.push_back(c);
    }
    shown.push_back('"');
    return shown;
}

} // namespace

std::string BrakelBootstrapCommand::displayCommand() const
{
    std::string line = displayToken(program);
    for (const auto& argument : args) {
        line.push_back(' ');
        line += displayToken(argument);
    }
    return line;
}

std::optional<std::string> BrakelConfiguration::normalizedBranchPrefix() const
{
    if (!branchPrefix) return std::nullopt;
    std::string trimmed = trimmingWhitespaceAndNewlines(*branchPrefix);
    auto first = trimmed.find_first_not_of('/');
    // Covers both a blank text and one made only of slashes, such as "///". Past this point some
    // other character exists, so the search from the end always finds one too.
    if (first == std::string::npos) return std::nullopt;
    auto last = trimmed.find_last_not_of('/');
    // For "//team/x/", first is 2 and last is 7, so six characters are kept: "team/x". Inner
    // slashes stay, and validationIssue then rejects them.
    return trimmed.substr(first, last - first + 1);
}

std::optional<std::string> BrakelConfiguration::displayBranchPrefix() const
{
    auto prefix = normalizedBranchPrefix();
    if (!prefix) return std::nullopt;
    return *prefix + "/";
}

std::vector<BrakelBootstrapCommand> BrakelConfiguration::bootstrapCommands() const
{
    return bootstrap ? bootstrap->commands : std::vector<BrakelBootstrapCommand>{};
}

std::optional<BrakelConfigurationIssue> BrakelConfiguration::validationIssue() const
{
    // A missing prefix, or one that normalizes to nothing, is no issue; only remaining text is
    // checked.
    if (auto prefix = normalizedBranchPrefix(); prefix && !containsOnlyLettersMarksAndNumbers(*prefix)) {
        return BrakelConfigurationIssue::branchPrefixInvalid;
    }
    // The loop runs over a temporary copy, which the range-for keeps alive until it ends.
    for (const auto& command : bootstrapCommands()) {
        // Trimming serves this test only; the program keeps its surrounding whitespace in the
        // configuration.
        if (trimmingWhitespaceAndNewlines(command.program).empty()) return BrakelConfigurationIssue::bootstrapProgramEmpty;
    }
    return std::nullopt;
}

BrakelConfiguration decodeBrakelConfigurationFile(std::string_view text)
{
    // Success here says nothing about the values: an unusable prefix or a blank program decodes
    // normally and shows up only through validationIssue.
    return decodeJsonText<BrakelConfiguration>(text);
}

std::optional<BrakelConfiguration> BrakelConfigurationLoad::configuration() const
{
    if (const auto* load = loaded()) return load->configuration;
    return std::nullopt;
}

void fromJson(const Json& json, BrakelBootstrapCommand& value)
{
    value.program = requiredKey<std::string>(json, "program");
    // The list is required even when the command takes no arguments, in which case it is written
    // as an empty array.
    value.args = requiredKey<std::vector<std::string>>(json, "args");
}

Json toJson(const BrakelBootstrapCommand& value)
{
    return Json{{"program", value.program}, {"args", toJson(value.args)}};
}

void fromJson(const Json& json, BrakelConfiguration::Bootstrap& value)
{
    value.commands = requiredKey<std::vector<BrakelBootstrapCommand>>(json, "commands");
}

Json toJson(const BrakelConfiguration::Bootstrap& value)
{
    return Json{{"commands", toJson(value.commands)}};
}

void fromJson(const Json& json, BrakelConfiguration& value)
{
    value.branchPrefix = optionalKey<std::string>(json, "branchPrefix");
    // The bootstrap may be left out, but one that is present must have its "commands" key.
    value.bootstrap = optionalKey<BrakelConfiguration::Bootstrap>(json, "bootstrap");
}

Json toJson(const BrakelConfiguration& value)
{
    Json json = Json::object();
    putOptional(json, "branchPrefix", value.branchPrefix);
    putOptional(json, "bootstrap", value.bootstrap);
    return json;
}

void fromJson(const Json& json, BrakelConfigurationLoad& value)
{
    // The key selects the case and its payload holds that case's data.
    auto [name, payload] = json::singleKey(json);
    // An unknown case name counts as no key at all, as the keyed coding reads it.
    if (name != "absent" && name != "loaded" && name != "invalid") {
        // The final else below relies on this check, as it takes any name other than the first two
        // to be "invalid".
        json::dataCorrupted("Invalid number of keys found, expected one.");
    }
    try {
        if (name == "absent") {
            // Nothing is read from the payload of this case, but it still has to be an object.
            json::expectObject(*payload);
            value = BrakelConfigurationLoad::Absent{};
        } else if (name == "loaded") {
            value = BrakelConfigurationLoad::Loaded{requiredKey<BrakelConfiguration>(*payload, "_0")};
        } else {
            // Both texts are read before the assignment, path first, so a failure in either leaves
            // value unchanged.
            value = BrakelConfigurationLoad::Invalid{requiredKey<std::string>(*payload, "path"),
                                                     requiredKey<std::string>(*payload, "message")};
        }
    } catch (const JsonDecodingError& error) {
        // Adds the case name to the error, so that it tells where in the nested data decoding
        // failed.
        throw error.prefixed(name);
    }
}

Json toJson(const BrakelConfigurationLoad& value)
{
    struct Visitor {
        Json operator()(const BrakelConfigurationLoad::Absent&) const { return json::caseObject("absent"); }
        Json operator()(const BrakelConfigurationLoad::Loaded& loaded) const
        {
            return json::caseObject("loaded", Json{{"_0", toJson(loaded.configuration)}});
        }
        Json operator()(const BrakelConfigurationLoad::Invalid& invalid) const
        {
            return json::caseObject("invalid", Json{{"path", invalid.path}, {"message", invalid.message}});
        }
    };
    // The visitor needs an overload for each alternative; a case added to the variant without one
    // does not compile.
    return std::visit(Visitor{}, value.value);
}

} // namespace tandril

std::size_t std::hash<tandril::BrakelBootstrapCommand>::operator()(
    const tandril::BrakelBootstrapCommand& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.program);
    tandril::hashCombine(seed, value.args);
    return seed;
}

std::size_t std::hash<tandril::BrakelConfiguration::Bootstrap>::operator()(
    const tandril::BrakelConfiguration::Bootstrap& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.commands);
    return seed;
}

std::size_t std::hash<tandril::BrakelConfiguration>::operator()(const tandril::BrakelConfiguration& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.branchPrefix);
    tandril::hashCombine(seed, value.bootstrap);
    return seed;
}

// The case's position, then its payload.
std::size_t std::hash<tandril::BrakelConfigurationLoad>::operator()(
    const tandril::BrakelConfigurationLoad& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.value.index());
    // An absent load has no payload, so the case's position is all that enters its hash.
    if (const auto* loaded = value.loaded()) {
        tandril::hashCombine(seed, loaded->configuration);
    } else if (const auto* invalid = value.invalid()) {
        tandril::hashCombine(seed, invalid->path);
        tandril::hashCombine(seed, invalid->message);
    }
    return seed;
}
