#pragma once

#include "core/Uuid.h"

#include <cstdint>
#include <string>

namespace tandril {

// Texts of the domain library that belong to no single value type. Each is looked up in the
// library's table with its English default compiled in, so a missing table or entry never
// fails: the default is used.
struct CoreMessages {
    static std::string gitDivergenceCounts(std::int64_t ahead, std::int64_t behind);
    static std::string gitAheadCount(std::int64_t ahead);
    static std::string gitBehindCount(std::int64_t behind);
    static std::string gitChangedCount(std::int64_t changed);

    static std::string workspaceSchemaInvalid(std::int64_t version);
    static std::string workspaceSchemaUnsupported(std::int64_t version, std::int64_t supported);
    static std::string workspaceImportFailed(const std::string& path, const std::string& reason);
    static std::string workspaceDataInconsistent(const std::string& description);
    static std::string workspaceBackupFailed(const std::string& reason);
    static std::string workspaceCommandRepositoryMissing(const Uuid& command, const Uuid& repository);
    static std::string workspaceCollapsedRepositoryMissing(const Uuid& repository);
};

} // namespace tandril
