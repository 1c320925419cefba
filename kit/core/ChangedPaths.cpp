/*
 * Builds the exact form, in which an empty set means nothing changed.
 */
#include "core/ChangedPaths.h"

namespace tandril {

ChangedPaths::ChangedPaths(std::set<std::string> paths) : everything_(false), paths_(std::move(paths)) {}

} // namespace tandril
