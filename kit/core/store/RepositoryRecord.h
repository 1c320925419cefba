#pragma once

#include "core/Json.h"
#include "core/Repository.h"
#include "core/Uuid.h"
#include "core/store/TableRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

// One row of "repositories"; fields in column order.
struct RepositoryRecord {
    Uuid id;
    std::int64_t position = 0;
    std::string name;
    std::string gitCommonDirectoryPath;
    std::string projectRootPath;
    std::optional<std::string> primaryWorktreePath;
    std::string storage; // "standard" or "bare"
    bool isBrakel = false;
    std::optional<std::string> brakelConfigurationPath;
    std::optional<Bytes> bookmarkData;

    static constexpr const char* databaseTableName = "repositories";
    static const std::vector<const char*>& databaseColumns();

    // The row of the repository at `position` of the saved list.
    static RepositoryRecord from(const Repository& repository, std::int64_t position);
    // Fails with the store's invalidDatabaseValue for a storage text that names no case.
    Repository repository() const;

    void bindColumns(sqlite::Statement& statement, int firstIndex) const;
    static RepositoryRecord decodeRow(const sqlite::Statement& row);

    bool operator==(const RepositoryRecord&) const = default;
};

} // namespace tandril
