#pragma once

#include "core/Json.h"
#include "core/RepositoryLocation.h"
#include "core/SecurityScopedResources.h"
#include "core/Uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandril {

struct Repository {
    Uuid id;
    std::string name;
    RepositoryLocation location;
    std::optional<Bytes> bookmarkData; // security-scoped bookmark of the repository folder

    Repository() = default;
    Repository(Uuid id, std::string name, RepositoryLocation location, std::optional<Bytes> bookmarkData = std::nullopt);
    // A repository known by one folder path (see RepositoryLocation::singlePath).
    Repository(Uuid id, std::string name, const std::string& path, std::optional<Bytes> bookmarkData = std::nullopt);

    // The project root path; setting it changes only that field of the location.
    const std::string& path() const { return location.projectRootPath; }
    void setPath(std::string path) { location.projectRootPath = std::move(path); }
    bool isBrakel() const { return location.brakel.has_value(); }

    // The repository folder: the bookmark resolved afresh on each call, else (no bookmark or
    // a failed resolution) a directory URL of the project root path.
    FileURL resolvedURL() const;
    // Callers remember the answer and stop only when it was true.
    bool startAccessingSecurityScopedResource() const;
    void stopAccessingSecurityScopedResource() const;
    // Replaces a stale bookmark and follows the folder to its new place; returns whether the
    // repository changed. Any failure leaves the repository as it was.
    bool refreshStaleBookmark();

    bool operator==(const Repository&) const = default;
};

// Reads "id", "name", "bookmarkData" and "location"; a record without a location (the
// oldest workspace files) is read from its "path" instead. "path" is never written.
void fromJson(const Json& json, Repository& value);
Json toJson(const Repository& value);

// Reorders the workspace's repositories (see moveElements).
bool moveRepositories(std::vector<Repository>& repositories, const std::set<std::int64_t>& offsets,
                      std::int64_t destination);

// Brackets work on a repository's files: starts access on construction and stops it on
// destruction only if the start answered true.
class SecurityScopedAccess {
public:
    explicit SecurityScopedAccess(Repository repository);
    ~SecurityScopedAccess();
    SecurityScopedAccess(const SecurityScopedAccess&) = delete;
    SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;

    bool started() const { return started_; }

private:
    Repository repository_;
    bool started_;
};

} // namespace tandril

template <>
struct std::hash<tandril::Repository> {
    std::size_t operator()(const tandril::Repository& value) const noexcept;
};
