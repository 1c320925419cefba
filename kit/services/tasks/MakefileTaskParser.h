#pragma once

#include "core/DiscoveredTask.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The explicit targets of a Makefile that have a recipe. Not a make: it recognises rule and
// recipe lines, continuations, comments, define blocks and .RECIPEPREFIX, expands no variable
// and reads no included file (make would run $(shell ...) while merely listing targets).
struct MakefileTaskParser {
    // Views into the line given to ruleLineParts.
    struct RuleLineParts {
        std::u32string_view targets;   // before the first colon
        std::u32string_view remainder; // after it, possibly empty
    };
    struct RuleLine {
        std::vector<std::u32string> targets;
        bool hasInlineRecipe = false;
    };

    static std::vector<DiscoveredTask> parse(std::string_view text);

    // The code before the first "#" that no backslash escapes.
    static std::u32string_view stripComment(std::u32string_view line);
    // An odd number of trailing backslashes.
    static bool endsWithContinuation(std::u32string_view text);
    // Words split at unescaped white space; a backslash makes the next character literal.
    static std::vector<std::u32string> splitTargets(std::u32string_view text);
    static std::optional<RuleLineParts> ruleLineParts(std::u32string_view text);
    static std::optional<RuleLine> ruleLine(std::u32string_view logicalLine);
    // Not empty, no leading "." or "-", none of "%$=|", not "&".
    static bool isTaskTarget(std::u32string_view name);
};

} // namespace tandril
