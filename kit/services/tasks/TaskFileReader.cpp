/*
 * Reads a task file whole or not at all, with readText adding a UTF-8 check to the capped read of
 * readBytes.
 */
#include "services/tasks/TaskFileReader.h"

#include "core/UnicodeText.h"
#include "platform/RegularFileReader.h"

#include <utility>

namespace tandril {

std::optional<std::string> TaskFileReader::readBytes(const std::string& path)
{
    auto read = RegularFileReader::read(path, maximumByteCount);
    if (!read.succeeded()) return std::nullopt;
    // Moved explicitly, because returning a member would otherwise copy it.
    return std::move(read.bytes);
}

std::optional<std::string> TaskFileReader::readText(const std::string& path)
{
    auto bytes = readBytes(path);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

} // namespace tandril
