// The one-time import of the legacy JSON state file into the workspace database.

#include "core/CoreMessages.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceStateStore.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFileReader.h"

#include <system_error>
#include <unordered_set>

namespace tandril {
namespace {

std::string errnoDescription(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// The whole workspace of an earlier version; far below this even with thousands of repositories.
constexpr std::size_t legacyFileByteLimit = 64 * 1024 * 1024;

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
    AtomicFile::removeStaleTemporaries(migrationBackupURL_);

    // Read on the start's own thread: a FIFO or a device at the path must neither hold the
    // start nor fill the memory.
    auto read = RegularFileReader::read(legacyFileURL_, legacyFileByteLimit);
    if (read.failure == RegularFileReader::Failure::missing) return;
    if (!read.succeeded()) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_,
                                                              RegularFileReader::describeFailure(legacyFileURL_, read));
    }
    const std::string& bytes = read.bytes;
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

    if (const int error = AtomicFile::write(migrationBackupURL_, bytes); error != 0) {
        throw WorkspaceStateStoreError::unreadableLegacyStore(legacyFileURL_,
                                                              CoreMessages::workspaceBackupFailed(errnoDescription(error)));
    }

    validateForImport(document);
    writeDatabaseState(connection, document.databaseState());
    if (importLegacyPreferences_) importLegacyPreferences_(document.preferences());
}

} // namespace tandril
