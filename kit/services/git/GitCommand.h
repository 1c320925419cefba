#pragma once

// The arguments of one git run. Words of our own (subcommands, options, formats) can only be
// string literals; everything that comes from data (paths, branch names, revisions, remote
// names) goes in through a form that git cannot read as an option: after "--", after
// "--end-of-options", as the value of an option, or behind a fixed prefix.
//
//     GitCommand("worktree").arg("remove").argIf(force, "--force").operand(path).in(directory)

#include <string>
#include <string_view>
#include <vector>

namespace tandril {

class GitCommand {
public:
    // A word written into our source; a consteval constructor keeps data out.
    class Word {
    public:
        consteval Word(const char* text) : text_(text) {}
        const char* text() const { return text_; }

    private:
        const char* text_;
    };

    explicit GitCommand(Word subcommand);

    // The folder git works on ("-C" folder, before the subcommand).
    GitCommand& in(std::string folder);
    // An option of git itself, before "-C".
    GitCommand& global(Word option);

    GitCommand& arg(Word word);
    GitCommand& argIf(bool condition, Word word);
    // An option whose value is data: git takes the next argument as the value whatever it holds.
    GitCommand& option(Word name, std::string value);
    // Data behind a fixed prefix that does not begin with "-" (e.g. "refs/heads/" and a name).
    GitCommand& prefixed(Word prefix, std::string_view data);
    // Positional data after "--" (written once, before the first operand).
    GitCommand& operand(std::string data);
    // Data after "--end-of-options", for commands where "--" would start a list of paths.
    GitCommand& revision(std::string data);
    // Data for the few commands that parse no options at that place and know neither separator.
    GitCommand& unparsed(std::string data);

    const std::string& folder() const { return folder_; }
    bool hasFolder() const { return hasFolder_; }
    std::vector<std::string> arguments() const;

private:
    std::vector<std::string> globals_;
    std::string folder_;
    bool hasFolder_ = false;
    std::vector<std::string> words_;
    bool operands_ = false;
    bool revisions_ = false;
};

} // namespace tandril
