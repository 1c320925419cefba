// The one-time import of the legacy JSON state file into the workspace database.

#include "core/CoreMessages.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceStateStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace tandril {
namespace {

std::string errnoDescription(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Whole file, or the reason it could not be read.
std::string readWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The temporary files of writeAtomically: "." + the target's name + "." + mkstemp's six characters.
std::string temporaryPrefix(const std::string& path)
{
    return "." + lastPathComponent(path) + ".";
}
constexpr std::string_view temporaryTemplate = "XXXXXX";

// Writes to a temporary file beside the target, then renames it over the target, so the
// target is always either the complete old file or the complete new one.
void writeAtomically(const std::string& path, const std::string& bytes)
{
    std::string temporary =
        appendingPath(deletingLastPathComponent(path), temporaryPrefix(path) + std::string(temporaryTemplate));
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category());
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category());
    }
}

// A process killed while writing `path` leaves its temporary file behind, here up to a whole
// copy of the legacy file. Best effort: what cannot be listed or removed stays.
void removeStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    for (fs::directory_iterator it(deletingLastPathComponent(path), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + temporaryTemplate.size() || !name.starts_with(prefix)) continue;
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
    }
}

void validateForImport(const WorkspaceState& document)
{
    WorkspaceStateStore::validateDatabaseState(document.databaseState());
    std::unordered_set<Uuid> overrideIDs;
    for (const auto& variable : document.terminalSettings.environmentOverrides) {
        if (!overrideIDs.insert(variable.id).second) {
            throw WorkspaceStateStoreError::invalidWorkspaceState(
                WorkspaceStateStoreError::environmentIDsDuplicatedText());
        }
    }
    std::unordered_set<Uuid> repositoryIDs;
    for (const auto& repository : document.repositories) repositoryIDs.insert(repository.id);
    for (const auto& collapsed : document.collapsedRepositoryIDs) {
        if (!repositoryIDs.contains(collapsed)) {
            throw WorkspaceStateStoreError::invalidWorkspaceState(
                CoreMessages::workspaceCollapsedRepositoryMissing(collapsed));
        }
    }
}

} // namespace

void WorkspaceStateStore::importLegacyState(sqlite::Connection& connection)
{
    // Only an import that never finished leaves one, and it runs again here. The migration
    // holds the database's write lock, so no other process is writing its backup meanwhile.
    removeStaleTemporaries(migrationBackupURL_);

    std::error_code existsError;
    if (!std::filesystem::exists(legacyFileURL_, existsError)) return;

    std::string bytes;
    try {
        bytes = readWholeFile(legacyFileURL_);
    } catch (const std::system_error& error) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_, errnoDescription(error.code().value()));
    }
    if (bytes.empty()) return;

    WorkspaceState document;
    try {
        document = decodeJsonText<WorkspaceState>(bytes);
    } catch (const WorkspaceStateCodingError& error) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_, error.message());
    } catch (const JsonDecodingError& error) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_, error.what());
    } catch (const nlohmann::json::exception& error) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_, error.what());
    } catch (const std::exception& error) {
        // Whatever else a value's decoder throws is still a document that cannot be read.
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_, error.what());
    }

    try {
        writeAtomically(migrationBackupURL_, bytes);
    } catch (const std::system_error& error) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(
            legacyFileURL_, CoreMessages::workspaceBackupFailed(errnoDescription(error.code().value())));
    }

    validateForImport(document);
    writeDatabaseState(connection, document.databaseState());
    if (importLegacyPreferences_) importLegacyPreferences_(document.preferences());
}

} // namespace tandril
