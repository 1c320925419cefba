/*
 * Turns the text of a Makefile into make tasks by one pass over its physical lines. parse sorts
 * out define blocks, recipe lines and prefix changes first, then joins what is left into logical
 * lines and hands them to ruleLine, which cuts off the comment, splits at the colon and unescapes
 * the targets. The targets of the latest rule stay current, and a recipe line marks them as having
 * a recipe. Tasks are built only after the last line, because a recipe may follow long after a
 * target is first named.
 */
#include "services/tasks/MakefileTaskParser.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskText.h"

#include <unordered_map>

namespace tandril {

using namespace tasktext;

namespace {

// Expects trimmed text. The space after the word keeps a name such as "defined" from opening a
// block.
bool beginsDefine(std::u32string_view trimmed)
{
    return trimmed == U"define" || trimmed.starts_with(U"define ");
}

// The value of a ".RECIPEPREFIX = X" line: the first non-blank character after the "=", none
// when the line is no such assignment or its value is blank.
std::optional<char32_t> recipePrefixValue(std::u32string_view code)
{
    std::size_t i = 0;
    while (i < code.size() && isUnicodeWhiteSpace(code[i])) ++i;
    constexpr std::u32string_view name = U".RECIPEPREFIX";
    if (code.substr(i, name.size()) != name) return std::nullopt;
    i += name.size();
    while (i < code.size() && isUnicodeWhiteSpace(code[i])) ++i;
    // Both ".RECIPEPREFIX = >" and ".RECIPEPREFIX := >" give ">".
    if (code.substr(i, 2) == U":=") {
        i += 2;
    } else if (i < code.size() && code[i] == U'=') {
        i += 1;
    } else {
        return std::nullopt;
    }
    for (; i < code.size(); ++i) {
        if (isNewline(code[i])) return std::nullopt;
        if (!isUnicodeWhiteSpace(code[i])) return code[i];
    }
    return std::nullopt;
}

} // namespace

std::u32string_view MakefileTaskParser::stripComment(std::u32string_view line)
{
    // Backslashes pair up: in "a\#b" the "#" is kept, while in "a\\#b" the second backslash is
    // itself escaped and the comment starts at the "#". The backslashes stay in the result, for
    // splitTargets to resolve.
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t c = line[i];
        if (c == U'#' && !escaped) return line.substr(0, i);
        escaped = c == U'\\' && !escaped;
    }
    return line;
}

bool MakefileTaskParser::endsWithContinuation(std::u32string_view text)
{
    // Two trailing backslashes are one literal backslash and end the line; with three, the last
    // one still continues it.
    std::size_t count = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == U'\\'; ++it) ++count;
    return count % 2 == 1;
}

std::vector<std::u32string> MakefileTaskParser::splitTargets(std::u32string_view text)
{
    std::vector<std::u32string> words;
    std::u32string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\\') {
            if (i + 1 < text.size()) {
                word.push_back(text[++i]);
            } else {
                word.push_back(c);
            }
        } else if (isWhitespaceOrNewline(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::optional<MakefileTaskParser::RuleLineParts> MakefileTaskParser::ruleLineParts(std::u32string_view text)
{
    const auto colon = text.find(U':');
    if (colon == std::u32string_view::npos) return std::nullopt;
    return RuleLineParts{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<MakefileTaskParser::RuleLine> MakefileTaskParser::ruleLine(std::u32string_view logicalLine)
{
    auto parts = ruleLineParts(stripComment(logicalLine));
    if (!parts) return std::nullopt;
    // The split falls at the first colon, so "CC := gcc" leaves "= gcc" here and is known as an
    // assignment.
    if (parts->remainder.starts_with(U'=')) return std::nullopt;
    auto targets = trimWhitespace(parts->targets);
    // In a grouped rule, "a b &: c", the "&" belongs to the separator and is not a target.
    if (targets.ends_with(U'&')) targets.remove_suffix(1);
    // Catches assignments with a colon in their value, such as "URL = http:x".
    if (targets.find(U'=') != std::u32string_view::npos) return std::nullopt;
    RuleLine rule;
    rule.targets = splitTargets(targets);
    if (rule.targets.empty()) return std::nullopt;
    // "a: b; echo hi" has an inline recipe. The comment is already gone, so "a: ; # note" has
    // none.
    if (const auto semicolon = parts->remainder.find(U';'); semicolon != std::u32string_view::npos) {
        rule.hasInlineRecipe = !trimWhitespace(parts->remainder.substr(semicolon + 1)).empty();
    }
    return rule;
}

bool MakefileTaskParser::isTaskTarget(std::u32string_view name)
{
    // A leading "." marks special targets such as .PHONY, and a leading "-" would read as an
    // option on a command line.
    if (name.empty() || name.front() == U'.' || name.front() == U'-' || name == U"&") return false;
    return name.find_first_of(U"%$=|") == std::u32string_view::npos;
}

std::vector<DiscoveredTask> MakefileTaskParser::parse(std::string_view utf8)
{
    const auto decoded = decode(utf8);
    if (!decoded) return {};
    const std::u32string_view text = *decoded;

    std::unordered_map<std::u32string, bool> hasRecipe;
    // The entries of hasRecipe in order of first mention (a map's entries stay where they are).
    std::vector<const std::pair<const std::u32string, bool>*> order;
    std::vector<std::u32string> currentTargets;
    std::u32string pending;
    char32_t recipePrefix = U'\t';
    std::size_t defineDepth = 0;

    // The recipe mark is only ever set, never taken back, so "a: b" and a later "a:" with a recipe
    // count together, at the place of the first mention.
    const auto noteTarget = [&](const std::u32string& name, bool withRecipe) {
        auto [entry, inserted] = hasRecipe.try_emplace(name, false);
        if (inserted) order.push_back(&*entry);
        if (withRecipe) entry->second = true;
    };

    for (auto line : split(text, U'\n')) {
        // Without this, the carriage return of a CRLF file would hide a trailing backslash from
        // endsWithContinuation.
        if (line.ends_with(U'\r')) line.remove_suffix(1);
        const auto trimmedLine = trimWhitespace(line);
        // Blocks nest: a define inside a define raises the depth to 2, and two endef lines are
        // needed before rules are read again.
        if (defineDepth > 0) {
            if (beginsDefine(trimmedLine)) {
                ++defineDepth;
            } else if (trimmedLine == U"endef") {
                --defineDepth;
            }
            continue;
        }
        if (beginsDefine(trimmedLine)) {
            defineDepth = 1;
            currentTargets.clear();
            continue;
        }
        // Tested on the untrimmed line, as the prefix counts only in the first column. With no
        // current targets the line has no effect.
        if (!line.empty() && line.front() == recipePrefix) {
            for (const auto& name : currentTargets) noteTarget(name, true);
            continue;
        }
        if (const auto prefix = recipePrefixValue(stripComment(line))) {
            recipePrefix = *prefix;
            currentTargets.clear();
            continue;
        }
        // Blank and comment lines leave currentTargets alone, so a recipe may resume after them.
        if (trimmedLine.empty() || trimmedLine.front() == U'#') continue;
        pending += line;
        if (endsWithContinuation(pending)) {
            // The backslash becomes a space so that words on both sides stay apart: "all \" and
            // "test: x" join to "all  test: x".
            pending.pop_back();
            pending.push_back(U' ');
            continue;
        }
        // A complete logical line ends the previous rule, even when it is an assignment and yields
        // no rule itself.
        currentTargets.clear();
        auto rule = ruleLine(pending);
        pending.clear(); // keeps its capacity for the next logical line
        if (rule) {
            for (auto& name : rule->targets) {
                if (!isTaskTarget(name)) continue;
                // The name must be noted before the next statement moves it away.
                noteTarget(name, rule->hasInlineRecipe);
                currentTargets.push_back(std::move(name));
            }
        }
    }

    std::vector<DiscoveredTask> tasks;
    for (const auto* entry : order) {
        if (!entry->second) continue;
        std::string utf8Name = encode(entry->first);
        if (!isRunnableTaskName(utf8Name)) continue;
        std::string command = taskCommandLine(TaskRunner::make, utf8Name);
        tasks.push_back(DiscoveredTask{std::move(utf8Name), TaskRunner::make, command, command, std::nullopt});
    }
    return tasks;
}

} // namespace tandril
