#include "core/SecurityScopedResources.h"

#include "core/PathForm.h"

#include <mutex>

namespace tandril {

FileURL FileURL::file(std::string_view path) { return FileURL{pathForm(path), false}; }
FileURL FileURL::directory(std::string_view path) { return FileURL{pathForm(path), true}; }

namespace {
std::mutex installedMutex;

std::shared_ptr<SecurityScopedResources>& installed()
{
    static std::shared_ptr<SecurityScopedResources> instance = std::make_shared<UnavailableSecurityScopedResources>();
    return instance;
}
} // namespace

std::shared_ptr<SecurityScopedResources> securityScopedResources()
{
    std::lock_guard lock(installedMutex);
    return installed();
}

std::shared_ptr<SecurityScopedResources> installSecurityScopedResources(std::shared_ptr<SecurityScopedResources> resources)
{
    if (!resources) resources = std::make_shared<UnavailableSecurityScopedResources>();
    std::lock_guard lock(installedMutex);
    std::swap(installed(), resources);
    return resources;
}

} // namespace tandril
