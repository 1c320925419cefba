/*
 * Maps a repository to one table row and back, flattening its nested location into plain columns.
 * Saving goes through from and bindColumns; loading goes through decodeRow and then repository,
 * which is where the storage text is checked. The order of the column list is repeated by position
 * in bindColumns and decodeRow, so a new column has to be added to all three.
 */
#include "core/store/RepositoryRecord.h"

#include "core/store/WorkspaceStateStoreError.h"

namespace tandril {

const std::vector<const char*>& RepositoryRecord::databaseColumns()
{
    static const std::vector<const char*> columns = {
        "id",       "position", "name",    "gitCommonDirectoryPath", "projectRootPath", "primaryWorktreePath",
        "storage",  "isBrakel", "brakelConfigurationPath", "bookmarkData",
    };
    return columns;
}

RepositoryRecord RepositoryRecord::from(const Repository& repository, std::int64_t position)
{
    const auto& location = repository.location;
    RepositoryRecord record;
    record.id = repository.id;
    record.position = position;
    record.name = repository.name;
    record.gitCommonDirectoryPath = location.gitCommonDirectoryPath;
    record.projectRootPath = location.projectRootPath;
    record.primaryWorktreePath = location.primaryWorktreePath;
    record.storage = std::string(rawValue(location.storage));
    // The flag is stored apart from the path because the metadata may exist without a
    // configuration path: that gives true with NULL, while a repository without metadata gives
    // false with NULL.
    record.isBrakel = location.brakel.has_value();
    record.brakelConfigurationPath = location.brakel ? location.brakel->configurationPath : std::nullopt;
    record.bookmarkData = repository.bookmarkData;
    return record;
}

Repository RepositoryRecord::repository() const
{
    auto storageCase = RepositoryStorageFromRawValue(storage);
    if (!storageCase) throw WorkspaceStateStoreError::invalidDatabaseValue(databaseTableName, "storage", storage);
    RepositoryLocation location;
    location.gitCommonDirectoryPath = gitCommonDirectoryPath;
    location.projectRootPath = projectRootPath;
    location.primaryWorktreePath = primaryWorktreePath;
    location.storage = *storageCase;
    // Without the flag a stored path means nothing.
    if (isBrakel) location.brakel = BrakelMetadata{brakelConfigurationPath};
    return Repository(id, name, std::move(location), bookmarkData);
}

// With first = 1 the ten values fill parameters 1 to 10. Except for the id, text and blobs are
// bound by pointer, so this record must stay alive and unchanged until the statement has run.
void RepositoryRecord::bindColumns(sqlite::Statement& statement, int first) const
{
    statement.bindCopy(first, id.toLowerString());
    statement.bind(first + 1, position);
    statement.bind(first + 2, std::string_view(name));
    statement.bind(first + 3, std::string_view(gitCommonDirectoryPath));
    statement.bind(first + 4, std::string_view(projectRootPath));
    // An absent optional is bound as NULL, which differs from an empty text.
    statement.bind(first + 5, primaryWorktreePath);
    statement.bind(first + 6, std::string_view(storage));
    statement.bind(first + 7, isBrakel);
    statement.bind(first + 8, brakelConfigurationPath);
    statement.bind(first + 9, bookmarkData);
}

// Indices count from 0 in column order. The storage text is taken as it stands, so an unknown
// value fails later, in repository, and not here.
RepositoryRecord RepositoryRecord::decodeRow(const sqlite::Statement& row)
{
    RowReader read(row, databaseTableName, databaseColumns());
    RepositoryRecord record;
    record.id = read.uuid(0);
    record.position = read.integer(1);
    record.name = read.text(2);
    record.gitCommonDirectoryPath = read.text(3);
    record.projectRootPath = read.text(4);
    record.primaryWorktreePath = read.optionalText(5);
    record.storage = read.text(6);
    record.isBrakel = read.boolean(7);
    record.brakelConfigurationPath = read.optionalText(8);
    record.bookmarkData = read.optionalBlob(9);
    return record;
}

} // namespace tandril
