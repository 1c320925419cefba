/*
 * Keeps a failed command's text as given and swaps in the generic line only when describing it.
 */
#include "services/commands/RepositoryCommandError.h"

#include "services/ServiceMessages.h"

namespace tandril {
namespace {

std::string describe(const std::string& text)
{
    return text.empty() ? ServiceMessages::commandFailed() : text;
}

} // namespace

// The base class is initialized first, so describe reads text before it is moved into text_.
RepositoryCommandError::RepositoryCommandError(std::string text) : std::runtime_error(describe(text)), text_(std::move(text))
{
}

RepositoryCommandError RepositoryCommandError::commandFailed(std::string text)
{
    return RepositoryCommandError(std::move(text));
}

std::string RepositoryCommandError::message() const
{
    return describe(text_);
}

} // namespace tandril
