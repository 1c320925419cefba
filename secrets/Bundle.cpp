/*
 * Locates resource files in a bundle's folder and keeps one process-wide bundle behind a mutex.
 * main hands out a copy, so a later setMain does not alter what a caller holds.
 */
#include "secrets/Bundle.h"

#include <filesystem>
#include <mutex>

namespace tandril::secrets {
namespace {

std::mutex& mainMutex()
{
    static std::mutex mutex;
    return mutex;
}

Bundle& mainBundle()
{
    static Bundle bundle;
    return bundle;
}

} // namespace

std::optional<std::string> Bundle::urlForResource(const std::string& name, const std::string& extension) const
{
    // An empty folder would turn the name into a path relative to the current folder.
    if (resourcesPath.empty()) return std::nullopt;
    std::filesystem::path path = std::filesystem::path(resourcesPath) / (name + "." + extension);
    // With an error code, a path that cannot be examined gives no value instead of an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path.string();
}

Bundle Bundle::main()
{
    std::lock_guard lock(mainMutex());
    return mainBundle();
}

void Bundle::setMain(Bundle bundle)
{
    std::lock_guard lock(mainMutex());
    mainBundle() = std::move(bundle);
}

} // namespace tandril::secrets
