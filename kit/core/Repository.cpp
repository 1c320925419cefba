/*
 * Keeps a repository's identity, location and optional bookmark together, and gets from them the
 * folder URL used for file access. resolvedURL prefers the bookmark and falls back to the stored
 * path; starting and stopping access both go through it. refreshStaleBookmark is the one step here
 * that rewrites the bookmark and the root path together. SecurityScopedAccess ties a start to its
 * matching stop by scope.
 */
#include "core/Repository.h"

#include "core/Hashing.h"
#include "core/OrderedMove.h"

namespace tandril {

Repository::Repository(Uuid id, std::string name, RepositoryLocation location, std::optional<Bytes> bookmarkData)
    : id(id), name(std::move(name)), location(std::move(location)), bookmarkData(std::move(bookmarkData))
{
}

Repository::Repository(Uuid id, std::string name, const std::string& path, std::optional<Bytes> bookmarkData)
    : Repository(id, std::move(name), RepositoryLocation::singlePath(path), std::move(bookmarkData))
{
}

FileURL Repository::resolvedURL() const
{
    if (bookmarkData) {
        auto resolution = securityScopedResources()->resolveBookmark(
            *bookmarkData, SecurityScopedResources::resolutionWithSecurityScope);
        // Staleness is the business of refreshStaleBookmark; resolution errors fall back silently.
        if (resolution) return resolution->url;
    }
    return FileURL::directory(location.projectRootPath);
}

bool Repository::startAccessingSecurityScopedResource() const
{
    return securityScopedResources()->startAccessing(resolvedURL());
}

void Repository::stopAccessingSecurityScopedResource() const
{
    securityScopedResources()->stopAccessing(resolvedURL());
}

// The new bookmark is made before any field is assigned, so each early return leaves path and
// bookmark a matching pair. Only projectRootPath follows the folder; the location's other paths
// keep their values.
bool Repository::refreshStaleBookmark()
{
    if (!bookmarkData) return false;
    auto resources = securityScopedResources();
    auto resolution = resources->resolveBookmark(*bookmarkData, SecurityScopedResources::resolutionWithSecurityScope);
    if (!resolution || !resolution->isStale) return false;
    auto renewed = resources->makeBookmark(resolution->url, SecurityScopedResources::creationWithSecurityScope);
    if (!renewed) return false;
    location.projectRootPath = resolution->url.path;
    bookmarkData = std::move(*renewed);
    return true;
}

// The location is tried first, and "path" is required only when there is none. singlePath then
// fills all three location paths from that one text.
void fromJson(const Json& json, Repository& value)
{
    value.id = requiredKey<Uuid>(json, "id");
    value.name = requiredKey<std::string>(json, "name");
    value.bookmarkData = optionalKey<Bytes>(json, "bookmarkData");
    if (auto location = optionalKey<RepositoryLocation>(json, "location")) {
        value.location = std::move(*location);
    } else {
        value.location = RepositoryLocation::singlePath(requiredKey<std::string>(json, "path"));
    }
}

Json toJson(const Repository& value)
{
    Json json = Json::object();
    json["id"] = toJson(value.id);
    json["name"] = value.name;
    json["location"] = toJson(value.location);
    putOptional(json, "bookmarkData", value.bookmarkData);
    return json;
}

bool moveRepositories(std::vector<Repository>& repositories, const std::set<std::int64_t>& offsets,
                      std::int64_t destination)
{
    return moveElements(repositories, offsets, destination);
}

// repository_ is declared before started_ in the class and so is initialized first; the start call
// in the initializer depends on that order. Holding its own copy lets the guard outlive the
// caller's repository.
SecurityScopedAccess::SecurityScopedAccess(Repository repository)
    : repository_(std::move(repository)), started_(repository_.startAccessingSecurityScopedResource())
{
}

SecurityScopedAccess::~SecurityScopedAccess()
{
    if (started_) repository_.stopAccessingSecurityScopedResource();
}

} // namespace tandril

std::size_t std::hash<tandril::Repository>::operator()(const tandril::Repository& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.location);
    // Presence is mixed in separately so that a missing bookmark and an empty one feed different
    // input to the hash, just as operator== tells them apart.
    tandril::hashCombine(seed, value.bookmarkData.has_value());
    if (value.bookmarkData) {
        for (auto byte : *value.bookmarkData) tandril::hashCombine(seed, byte);
    }
    return seed;
}
