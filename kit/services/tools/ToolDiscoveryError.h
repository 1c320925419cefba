#pragma once

#include <stdexcept>
#include <string>

namespace tandril {

class ToolDiscoveryError : public std::runtime_error {
public:
    enum class Kind {
        commandFailed,   // the lookup program failed; the text is its output
        commandNotFound, // the text is the command name
    };

    static ToolDiscoveryError commandFailed(std::string output);
    static ToolDiscoveryError commandNotFound(std::string name);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // commandFailed: the output trimmed; commandNotFound: "Could not find %@ on PATH.".
    std::string message() const;

private:
    ToolDiscoveryError(Kind kind, std::string text);
    static std::string describe(Kind kind, const std::string& text);
    Kind kind_;
    std::string text_;
};

} // namespace tandril
