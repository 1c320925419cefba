#pragma once

#include <stdexcept>
#include <string>

namespace tandril {

// The one failure of a repository command: `commandFailed` with a text (the command's output,
// or the empty-command message).
class RepositoryCommandError : public std::runtime_error {
public:
    enum class Kind { commandFailed };

    static RepositoryCommandError commandFailed(std::string text);

    Kind kind() const { return Kind::commandFailed; }
    const std::string& text() const { return text_; }
    // The text when not empty, else "Command failed.".
    std::string message() const;

private:
    explicit RepositoryCommandError(std::string text);
    std::string text_;
};

} // namespace tandril
