/*
 * Builds lookup failures through two factories and one private constructor, so what() and
 * message() carry the same wording, both taken from describe().
 */
#include "services/tools/ToolDiscoveryError.h"

#include "services/ServiceMessages.h"
#include "core/UnicodeText.h"

namespace tandril {

// The base class is initialized before text_, so describe() reads the text before it is moved out.
ToolDiscoveryError::ToolDiscoveryError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text))
{
}

ToolDiscoveryError ToolDiscoveryError::commandFailed(std::string output)
{
    return ToolDiscoveryError(Kind::commandFailed, std::move(output));
}

ToolDiscoveryError ToolDiscoveryError::commandNotFound(std::string name)
{
    return ToolDiscoveryError(Kind::commandNotFound, std::move(name));
}

std::string ToolDiscoveryError::message() const
{
    return describe(kind_, text_);
}

std::string ToolDiscoveryError::describe(Kind kind, const std::string& text)
{
    if (kind == Kind::commandFailed) return trimmingWhitespaceAndNewlines(text);
    return ServiceMessages::executableNotFound(text);
}

} // namespace tandril
