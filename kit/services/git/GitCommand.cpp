/*
 * Builds a git argument list from global options, a folder and the words from the subcommand on.
 * These are stored apart, so in() and global() may be chained anywhere and arguments() still puts
 * them first. The other words keep their call order, so options belong before the first operand().
 */
#include "services/git/GitCommand.h"

namespace tandril {

GitCommand::GitCommand(Word subcommand) { words_.emplace_back(subcommand.text()); }

GitCommand& GitCommand::in(std::string folder)
{
    folder_ = std::move(folder);
    hasFolder_ = true;
    return *this;
}

GitCommand& GitCommand::global(Word option)
{
    globals_.emplace_back(option.text());
    return *this;
}

GitCommand& GitCommand::arg(Word word)
{
    words_.emplace_back(word.text());
    return *this;
}

GitCommand& GitCommand::argIf(bool condition, Word word)
{
    if (condition) words_.emplace_back(word.text());
    return *this;
}

GitCommand& GitCommand::option(Word name, std::string value)
{
    words_.emplace_back(name.text());
    words_.push_back(std::move(value));
    return *this;
}

GitCommand& GitCommand::prefixed(Word prefix, std::string_view data)
{
    std::string word = prefix.text();
    word.append(data);
    words_.push_back(std::move(word));
    return *this;
}

GitCommand& GitCommand::operand(std::string data)
{
    // Two calls with "a" and "b" add "--", "a", "b"; a second "--" would itself be read as a path.
    if (!operands_) words_.emplace_back("--");
    operands_ = true;
    words_.push_back(std::move(data));
    return *this;
}

GitCommand& GitCommand::revision(std::string data)
{
    if (!revisions_) words_.emplace_back("--end-of-options");
    revisions_ = true;
    words_.push_back(std::move(data));
    return *this;
}

GitCommand& GitCommand::unparsed(std::string data)
{
    words_.push_back(std::move(data));
    return *this;
}

std::vector<std::string> GitCommand::arguments() const
{
    std::vector<std::string> arguments = globals_;
    // A flag, not a test for an empty folder: in("") still writes "-C" and "", which
    // GitCommandRunner refuses.
    if (hasFolder_) {
        arguments.emplace_back("-C");
        arguments.push_back(folder_);
    }
    arguments.insert(arguments.end(), words_.begin(), words_.end());
    return arguments;
}

} // namespace tandril
