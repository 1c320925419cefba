#pragma once

#include "core/store/WorkspaceStateStore.h"

#include <exception>
#include <fstream>

namespace tandril::testing {

// The store's load failure for a legacy file written by a newer version (schema 3): the import's
// message, which runs over several lines and ends by saying the file was not changed.
inline std::exception_ptr legacyImportFailure(WorkspaceStateStore& store)
{
    std::ofstream(store.legacyFileURL()) << R"({"schemaVersion":3})";
    try {
        store.load();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace tandril::testing
