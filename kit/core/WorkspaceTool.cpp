/*
 * Converts a configured tool to and from JSON, words it for display and hashes it. fromJson and
 * toJson name the same nine keys, three of them optional, so a new field has to be added to both.
 * The launch style is stored as its raw text, apart from the localized name that is shown to the
 * user.
 */
#include "core/WorkspaceTool.h"

#include "core/Hashing.h"
#include "core/Localized.h"

namespace tandril {

// These texts are the stored form of the launch style; changing one would stop tools saved with
// the old text from being recognized.
TANDRIL_RAW_ENUM_DEFINE(WorkspaceToolLaunchStyle, {WorkspaceToolLaunchStyle::application, "application"},
                        {WorkspaceToolLaunchStyle::executable, "executable"})

std::string displayName(WorkspaceToolLaunchStyle style)
{
    switch (style) {
    case WorkspaceToolLaunchStyle::application:
        return coreText("toolApplicationKind");
    case WorkspaceToolLaunchStyle::executable:
        return coreText("toolExecutableKind");
    }
    // Reached only with a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::string WorkspaceTool::commandSummary() const
{
    // An empty command name counts as absent, but one made of spaces does not. With "code" and
    // "/usr/bin/code" the result is "code -> /usr/bin/code".
    if (commandName && !commandName->empty()) return *commandName + " -> " + executablePath;
    return executablePath;
}

void fromJson(const Json& json, WorkspaceTool& value)
{
    value.id = requiredKey<Uuid>(json, "id");
    value.name = requiredKey<std::string>(json, "name");
    value.commandName = optionalKey<std::string>(json, "commandName");
    value.executablePath = requiredKey<std::string>(json, "executablePath");
    value.launchStyle = requiredKey<WorkspaceToolLaunchStyle>(json, "launchStyle");
    value.arguments = requiredKey<std::string>(json, "arguments");
    value.hostApplicationPath = optionalKey<std::string>(json, "hostApplicationPath");
    value.bundleIdentifier = optionalKey<std::string>(json, "bundleIdentifier");
    // Required although the struct has a default: the default serves tools made in code and does
    // not stand in for a missing key.
    value.closeWindowsBeforeLaunch = requiredKey<bool>(json, "closeWindowsBeforeLaunch");
}

Json toJson(const WorkspaceTool& value)
{
    // A braced list of key and value pairs makes a JSON object, to which the remaining keys are
    // then added.
    Json json{{"id", toJson(value.id)}, {"name", value.name}};
    putOptional(json, "commandName", value.commandName);
    json["executablePath"] = value.executablePath;
    json["launchStyle"] = toJson(value.launchStyle);
    json["arguments"] = value.arguments;
    putOptional(json, "hostApplicationPath", value.hostApplicationPath);
    putOptional(json, "bundleIdentifier", value.bundleIdentifier);
    json["closeWindowsBeforeLaunch"] = value.closeWindowsBeforeLaunch;
    return json;
}

} // namespace tandril

std::size_t std::hash<tandril::WorkspaceTool>::operator()(const tandril::WorkspaceTool& value) const noexcept
{
    // Covers the same nine members that the defaulted equality compares. Only members that take
    // part in equality may go in, since equal tools must have equal hashes.
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.commandName);
    tandril::hashCombine(seed, value.executablePath);
    tandril::hashCombine(seed, value.launchStyle);
    tandril::hashCombine(seed, value.arguments);
    tandril::hashCombine(seed, value.hostApplicationPath);
    tandril::hashCombine(seed, value.bundleIdentifier);
    tandril::hashCombine(seed, value.closeWindowsBeforeLaunch);
    return seed;
}
