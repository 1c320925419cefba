#pragma once

#include "core/DiscoveredTask.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The recipes and aliases of a justfile that are not hidden, with their descriptions. Reads the
// file line by line with a small lexical scan (quotes and brackets, so multi-line statements
// and trailing comments are handled) and four small grammars; never runs just. Malformed input
// yields fewer tasks, never an error.
struct JustfileTaskParser {
    static std::vector<DiscoveredTask> parse(std::string_view text);
};

// One attribute of an attribute line: its identifier and the raw text between its parentheses.
struct JustfileAttribute {
    std::u32string name;
    std::optional<std::u32string> arguments;
    bool operator==(const JustfileAttribute&) const = default;
};

// What the line scan carries from one line to the next: the string delimiter still open (an
// index into the six delimiters, or none) and the depth of brackets opened outside strings.
struct JustfileLexState {
    std::optional<int> openDelimiter;
    int depth = 0;

    struct Result {
        std::u32string_view code;
        std::optional<std::size_t> stopPosition;
    };
    // Scans one line, stopping at a "#" outside strings (the code is the text before it) or at
    // `stop` outside strings at depth 0.
    Result scan(std::u32string_view line, std::optional<char32_t> stop = std::nullopt);
};

} // namespace tandril
