#pragma once

#include <stdexcept>
#include <string>

namespace tandril {

// The task parsers' one error: a message and nothing else. Discovery absorbs every one of
// them, so the texts never reach a user and have no string-table key.
class TaskParserError : public std::runtime_error {
public:
    explicit TaskParserError(std::string message);

    const std::string& message() const { return message_; }
    bool operator==(const TaskParserError& other) const { return message_ == other.message_; }

private:
    std::string message_;
};

} // namespace tandril
