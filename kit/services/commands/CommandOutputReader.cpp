/*
 * Sends each chunk to the tail and, through pendingLine_ and batch_, to the handler; finish() must
 * follow the last chunk, as readOutputStream does, to release what is still pending.
 */
#include "services/commands/CommandOutputReader.h"

#include "services/commands/Utf8Repair.h"

#include <utility>

namespace tandril {

CommandOutputReader::CommandOutputReader(RepositoryCommandOutput::Stream kind, RepositoryCommandOutputHandler handler)
    : kind_(kind), handler_(std::move(handler))
{
}

void CommandOutputReader::consume(std::string_view chunk)
{
    tail_.append(chunk);
    // Everything up to the chunk's last line feed joins the batch in one step.
    auto lastLineFeed = chunk.rfind('\n');
    // With "ab" pending, the chunk "c\nd" makes the batch "abc\n" and leaves "d" pending.
    if (lastLineFeed != std::string_view::npos) {
        batch_.append(pendingLine_);
        batch_.append(chunk.substr(0, lastLineFeed + 1));
        pendingLine_.assign(chunk.substr(lastLineFeed + 1));
    } else {
        pendingLine_.append(chunk);
    }
    if (pendingLine_.size() > pendingLineLimit) {
        // The first bytes of an unfinished character stay pending, so decoding does not replace
        // them before the rest arrives.
        std::size_t cut = completeUtf8PrefixLength(pendingLine_);
        batch_.append(pendingLine_, 0, cut);
        pendingLine_.erase(0, cut);
    }
    if (!batch_.empty()) {
        deliver(batch_);
        batch_.clear();
    }
}

std::string CommandOutputReader::finish()
{
    if (!pendingLine_.empty()) {
        deliver(pendingLine_);
        pendingLine_.clear();
    }
    return tail_.text();
}

void CommandOutputReader::deliver(std::string_view bytes)
{
    // Without a handler nothing is decoded, yet the tail still fills.
    if (handler_) handler_(RepositoryCommandOutput{kind_, decodeUtf8Repairing(bytes)});
}

std::string readOutputStream(const std::function<std::optional<std::string>()>& nextChunk,
                             RepositoryCommandOutput::Stream kind, const RepositoryCommandOutputHandler& handler)
{
    CommandOutputReader reader(kind, handler);
    while (auto chunk = nextChunk()) {
        reader.consume(*chunk);
    }
    return reader.finish();
}

} // namespace tandril
