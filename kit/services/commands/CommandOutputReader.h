#pragma once

#include "services/commands/OutputTail.h"
#include "services/commands/RepositoryCommandOutput.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// Reads one output stream of a running command: cuts the bytes into lines, hands the lines that
// each chunk completes to the handler as one event, and keeps the stream's last 65,536 bytes.
// Only the line feed ends a line; a character split across chunks waits in the pending line and
// is decoded whole.
class CommandOutputReader {
public:
    // A line without a line feed that grows past this is handed on early (cut at a character
    // boundary), so a progress display that never writes a line feed still shows and memory
    // stays bounded.
    static constexpr std::size_t pendingLineLimit = 65536;

    CommandOutputReader(RepositoryCommandOutput::Stream kind, RepositoryCommandOutputHandler handler);

    // One chunk as it arrived; calls the handler at most once.
    void consume(std::string_view chunk);
    // The end of the stream: hands on an unfinished last line, then returns the tail's text.
    std::string finish();

    const OutputTail& tail() const { return tail_; }

private:
    void deliver(std::string_view bytes);

    RepositoryCommandOutput::Stream kind_;
    RepositoryCommandOutputHandler handler_;
    OutputTail tail_;
    std::string pendingLine_;
    std::string batch_;
};

// Pulls chunks until `nextChunk` answers none (the end) and returns the tail's text. A failure
// of `nextChunk` (an exception) ends the reading at once: the unfinished line is not handed on
// and the exception passes on.
std::string readOutputStream(const std::function<std::optional<std::string>()>& nextChunk,
                             RepositoryCommandOutput::Stream kind, const RepositoryCommandOutputHandler& handler);

} // namespace tandril
