/*
 * Names a found tool for display, codes it as JSON and hashes it. The command name and the two
 * executable paths are required keys, while the host application's path and bundle identifier may
 * be absent.
 */
#include "core/ToolDiscoveryResult.h"

#include "core/Hashing.h"
#include "core/PathForm.h"

namespace tandril {

std::string ToolDiscoveryResult::displayName() const
{
    if (!hostApplicationPath) return commandName;
    std::string component = lastPathComponent(*hostApplicationPath);
    // A leading dot names a hidden file, and a trailing one ends an empty extension.
    auto dot = component.rfind('.');
    // Only the last extension goes: "Editor.app" becomes "Editor" and "My.Tool.app" becomes
    // "My.Tool". ".hidden" and "name." stay whole, as the dot is at the start or the end.
    if (dot != std::string::npos && dot > 0 && dot + 1 < component.size()) component.erase(dot);
    return component;
}

void fromJson(const Json& json, ToolDiscoveryResult& value)
{
    value.commandName = requiredKey<std::string>(json, "commandName");
    value.executablePath = requiredKey<std::string>(json, "executablePath");
    value.resolvedExecutablePath = requiredKey<std::string>(json, "resolvedExecutablePath");
    value.hostApplicationPath = optionalKey<std::string>(json, "hostApplicationPath");
    value.bundleIdentifier = optionalKey<std::string>(json, "bundleIdentifier");
}

Json toJson(const ToolDiscoveryResult& value)
{
    Json json{{"commandName", value.commandName},
              {"executablePath", value.executablePath},
              {"resolvedExecutablePath", value.resolvedExecutablePath}};
    putOptional(json, "hostApplicationPath", value.hostApplicationPath);
    putOptional(json, "bundleIdentifier", value.bundleIdentifier);
    return json;
}

} // namespace tandril

// Covers the same five fields as the defaulted equality, so equal results hash alike. It does not
// follow id(): two finds of one file through different links share an id but are unequal, and a
// hash set keeps both.
std::size_t std::hash<tandril::ToolDiscoveryResult>::operator()(const tandril::ToolDiscoveryResult& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.commandName);
    tandril::hashCombine(seed, value.executablePath);
    tandril::hashCombine(seed, value.resolvedExecutablePath);
    tandril::hashCombine(seed, value.hostApplicationPath);
    tandril::hashCombine(seed, value.bundleIdentifier);
    return seed;
}
