/*
 * Keeps a stream's newest bytes by dropping the oldest: with capacity 4, "abc" then "de" leaves
 * "bcde".
 */
#include "services/commands/OutputTail.h"

#include "services/commands/Utf8Repair.h"

namespace tandril {

void OutputTail::append(std::string_view chunk)
{
    // Older bytes would all be pushed out anyway.
    if (chunk.size() >= capacity_) {
        bytes_.assign(chunk.substr(chunk.size() - capacity_));
        return;
    }
    bytes_.append(chunk);
    if (bytes_.size() > capacity_) bytes_.erase(0, bytes_.size() - capacity_);
}

std::string OutputTail::text() const
{
    return decodeUtf8Repairing(bytes_);
}

} // namespace tandril
