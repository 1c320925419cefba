/*
 * Turns mise TOML text into task definitions in two passes. The text is first cut into logical
 * lines, with comments removed and multi-line values kept whole. Each line is then read as a table
 * header, which sets the current table, or as an assignment, whose key path and value are parsed
 * by recursive descent. Assignments that concern a task are merged into one builder per task name,
 * so a task may be spread over several tables and key forms. Definitions are made from the
 * builders at the end, once every line has been read. A syntax error throws, so no partial list is
 * returned.
 */
#include "services/tasks/MiseTaskParser.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskParserError.h"
#include "services/tasks/TaskText.h"

#include <map>
#include <memory>

namespace tandril {

using namespace tasktext;

namespace {

// Being noreturn, it lets callers check and go on without a fallback return. The offending text is
// appended to the message, so "x =" gives "Invalid TOML assignment: x =".
[[noreturn]] void fail(std::string message, std::u32string_view offending = {})
{
    throw TaskParserError(std::move(message) + encode(offending));
}

// Collects what the mentions of one task add up to. A repeated field overwrites the earlier one,
// except "file", which gives way to a command already set.
struct TaskBuilder {
    std::optional<std::u32string> sourceCommand;
    std::optional<std::u32string> description;
    bool isHidden = false;

    void applyField(std::u32string_view key, const MiseTaskParser::Value& value)
    {
        if (key == U"run") {
            // A value with no command text, such as a boolean, clears the command, and a later
            // "file" can then fill it.
            sourceCommand = value.commandText();
        } else if (key == U"file") {
            // "run" wins over "file" in either order: a "run" read earlier blocks this branch, and
            // one read later overwrites what was stored here.
            if (!sourceCommand) {
                if (const auto* text = std::get_if<std::u32string>(&value.value)) sourceCommand = *text;
            }
        } else if (key == U"description") {
            if (const auto* text = std::get_if<std::u32string>(&value.value)) {
                description = *text;
            } else {
                description.reset();
            }
        } else if (key == U"hide") {
            const auto* flag = std::get_if<bool>(&value.value);
            // A value that is not a boolean counts as not hidden, even after an earlier "hide =
            // true".
            isHidden = flag && *flag;
        }
    }

    // Handles a task given as a single value. A string or array is the command itself, as in build
    // = "make"; an inline table supplies fields in written order. Booleans and other bare values
    // change nothing, though the caller has already registered the task.
    void applyValue(const MiseTaskParser::Value& value)
    {
        if (std::holds_alternative<std::u32string>(value.value) ||
            std::holds_alternative<MiseTaskParser::Array>(value.value)) {
            sourceCommand = value.commandText();
        } else if (const auto* table = std::get_if<MiseTaskParser::InlineTable>(&value.value)) {
            for (const auto& [key, field] : *table) applyField(key, field);
        }
    }
};

// Keeps one builder per name, plus the names in order of first mention, because the map itself
// iterates in sorted order. Each name in names_ has an entry in builders_.
class Builders {
public:
    // None for the empty name: whatever is applied to it is lost.
    TaskBuilder* registerTask(const std::u32string& name)
    {
        if (name.empty()) return nullptr;
        // A repeated name gets its existing builder back, so its fields merge. Map nodes do not
        // move on insertion, so the returned pointer stays valid as further tasks are registered.
        auto [entry, inserted] = builders_.try_emplace(name);
        if (inserted) names_.push_back(name);
        return &entry->second;
    }

    std::vector<MiseTaskParser::Definition> definitions() const
    {
        std::vector<MiseTaskParser::Definition> result;
        for (const auto& name : names_) {
            const auto& builder = builders_.at(name);
            std::string utf8Name = encode(name);
            // A name holding NUL is dropped here, since it cannot be put on a command line.
            if (!isRunnableTaskName(utf8Name)) continue;
            const auto trim = [](const std::optional<std::u32string>& text) -> std::optional<std::string> {
                if (!text) return std::nullopt;
                // Blank text becomes an empty string rather than none; none means that the field
                // was not set.
                return encode(trimWhitespaceAndNewlines(*text));
            };
            DiscoveredTask task{utf8Name, TaskRunner::mise, taskCommandLine(TaskRunner::mise, utf8Name),
                                trim(builder.sourceCommand), trim(builder.description)};
            result.push_back({std::move(task), builder.isHidden});
        }
        return result;
    }

private:
    std::map<std::u32string, TaskBuilder> builders_;
    std::vector<std::u32string> names_;
};

// Both parts are views into the line that was split, which must outlive them.
struct Assignment {
    std::u32string_view key;
    std::u32string_view value;
};

// Cut at the first "=", wherever it stands; none without one.
std::optional<Assignment> splitAssignment(std::u32string_view line)
{
    const auto equals = line.find(U'=');
    if (equals == std::u32string_view::npos) return std::nullopt;
    Assignment assignment{trimWhitespace(line.substr(0, equals)), trimWhitespaceAndNewlines(line.substr(equals + 1))};
    if (assignment.key.empty() || assignment.value.empty()) fail("Invalid TOML assignment: ", line);
    return assignment;
}

std::u32string multilineString(std::u32string_view text, std::u32string_view delimiter, bool literal)
{
    // The length check stops one delimiter from serving as both ends: a lone """ starts and ends
    // with the delimiter but has 3 characters, not the 6 needed.
    if (text.size() < delimiter.size() * 2 || !text.ends_with(delimiter)) fail("Unterminated multiline TOML string");
    auto content = text.substr(delimiter.size(), text.size() - delimiter.size() * 2);
    // One line break straight after the opening is not part of the string. With LF breaks, """,
    // "ab", """ on three lines gives "ab" and a final LF. It goes before unescaping, so a break
    // written as an escape is kept.
    if (content.starts_with(U"\r\n")) {
        content.remove_prefix(2);
    } else if (content.starts_with(U'\n')) {
        content.remove_prefix(1);
    }
    return literal ? std::u32string(content) : MiseTaskParser::unescapeBasicString(content);
}

// Where a scan stands with respect to TOML strings ('…', "…", '''…''', """…""").
struct QuoteScan {
    char32_t quote = 0;
    bool multiline = false;

    bool inside() const { return quote != 0; }
    // At an opening quote: enters the string; gives the position after the opening.
    std::size_t open(std::u32string_view text, std::size_t i)
    {
        quote = text[i];
        // In "" followed by anything but a third quote this is false, so the string opens as
        // single-line and the next step closes it as empty.
        multiline = i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote;
        return i + (multiline ? 3 : 1);
    }
    // Inside: gives the position after one step (an escape pair, the closing quote, or one character).
    std::size_t step(std::u32string_view text, std::size_t i)
    {
        const char32_t c = text[i];
        // Skipping the pair keeps an escaped quote from closing the string; literal strings have
        // no escapes. A backslash at the very end gives a position past the text, which ends the
        // caller's loop with the string still open, and the caller then fails.
        if (quote == U'"' && c == U'\\') return i + 2;
        if (c == quote) {
            if (!multiline) {
                quote = 0;
                return i + 1;
            }
            // Fewer than three quotes in a row are content of a multiline string.
            if (i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote) {
                quote = 0;
                return i + 3;
            }
        }
        return i + 1;
    }
};

} // namespace

std::optional<std::u32string> MiseTaskParser::Value::commandText() const
{
    if (const auto* text = std::get_if<std::u32string>(&value)) return *text;
    if (const auto* array = std::get_if<Array>(&value)) {
        std::u32string joined;
        bool first = true;
        for (const auto& element : *array) {
            const auto* text = std::get_if<std::u32string>(&element.value);
            if (!text) continue;
            // A flag is used rather than a test for empty text, so that an empty first element
            // still gets its separator: ["", "a"] gives LF and "a". An array with no strings gives
            // an empty string, not none.
            if (!first) joined.push_back(U'\n');
            joined += *text;
            first = false;
        }
        return joined;
    }
    return std::nullopt;
}

std::vector<std::u32string> MiseTaskParser::logicalLines(std::u32string_view text)
{
    // A logical line is the text between top-level line feeds less its comments, so it is
    // copied in runs between those cuts rather than character by character.
    std::vector<std::u32string> lines;
    // Holds the runs copied so far for the current line; the text from runStart on has not been
    // copied yet.
    std::u32string line;
    QuoteScan strings;
    long brackets = 0;
    long braces = 0;
    std::size_t runStart = 0;
    const auto endRun = [&](std::size_t at) { line.append(text.substr(runStart, at - runStart)); };
    const auto finishLine = [&] {
        // The moved-from string is cleared below before it is used again. Blank lines and lines
        // with just a comment are dropped.
        if (!trimWhitespaceAndNewlines(line).empty()) lines.push_back(std::move(line));
        line.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = text[i];
        if (strings.inside()) {
            i = strings.step(text, i);
            continue;
        }
        switch (c) {
        case U'#':
            // The run ends before "#" and the next starts at the line feed, which is left for the
            // next turn of the loop. There it ends the line at top level or stays in the text
            // inside brackets: "a = [1, # x", LF, "2]" becomes one line without "# x". A "#"
            // inside a string does not get here.
            endRun(i);
            while (i < text.size() && text[i] != U'\n') ++i;
            runStart = i;
            continue;
        case U'"':
        case U'\'':
            i = strings.open(text, i);
            continue;
        case U'[': ++brackets; break;
        case U']': --brackets; break;
        case U'{': ++braces; break;
        case U'}': --braces; break;
        case U'\n':
            if (brackets == 0 && braces == 0) {
                endRun(i);
                finishLine();
                runStart = ++i;
                continue;
            }
            break;
        default: break;
        }
        ++i;
    }
    if (strings.inside() || brackets != 0 || braces != 0) fail("Unbalanced TOML document");
    // The last line may have no line feed after it, so it is flushed here, after the balance
    // check.
    endRun(text.size());
    finishLine();
    return lines;
}

// Gives views into the text, untrimmed, and at least one piece, which is empty for empty text.
// Split at commas, a, [b, c], "d,e" gives three pieces, as separators inside brackets, braces or
// strings do not count.
std::vector<std::u32string_view> MiseTaskParser::splitTopLevel(std::u32string_view text, char32_t separator)
{
    std::vector<std::u32string_view> pieces;
    QuoteScan strings;
    long brackets = 0;
    long braces = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = text[i];
        if (strings.inside()) {
            i = strings.step(text, i);
            continue;
        }
        if (c == U'"' || c == U'\'') {
            i = strings.open(text, i);
            continue;
        }
        if (c == U'[') ++brackets;
        if (c == U']') --brackets;
        if (c == U'{') ++braces;
        if (c == U'}') --braces;
        if (c == separator && brackets == 0 && braces == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    if (strings.inside() || brackets != 0 || braces != 0) fail("Unbalanced TOML value: ", text);
    pieces.push_back(text.substr(start));
    return pieces;
}

std::u32string MiseTaskParser::unescapeBasicString(std::u32string_view text)
{
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c != U'\\') {
            result.push_back(c);
            continue;
        }
        // Without this check, a backslash at the end would make the next read go past the text.
        if (i + 1 >= text.size()) fail("Invalid trailing escape in TOML string");
        const char32_t next = text[++i];
        switch (next) {
        case U'b': result.push_back(U'\b'); break;
        case U't': result.push_back(U'\t'); break;
        case U'n': result.push_back(U'\n'); break;
        case U'f': result.push_back(U'\f'); break;
        case U'r': result.push_back(U'\r'); break;
        case U'"': result.push_back(U'"'); break;
        case U'\\': result.push_back(U'\\'); break;
        // A backslash before a line feed joins lines: the break and the whitespace after it
        // vanish. The loop stops on the last such character, and the for loop's own increment
        // moves past it.
        case U'\n':
            while (i + 1 < text.size() && isWhitespaceOrNewline(text[i + 1])) ++i;
            break;
        default: fail("Unsupported TOML escape: ", std::u32string_view(&text[i], 1));
        }
    }
    return result;
}

// Splits at dots outside quotes, so tasks."a.b".run has three components, the second being a.b.
// The result has at least one component, since an empty one fails; callers rely on this when they
// read the first.
std::vector<std::u32string> MiseTaskParser::parseKeyPath(std::u32string_view keyText)
{
    std::vector<std::u32string> components;
    for (auto piece : splitTopLevel(keyText, U'.')) {
        piece = trimWhitespace(piece);
        if (piece.empty()) fail("Invalid empty TOML key in ", keyText);
        if (piece.front() == U'"' || piece.front() == U'\'') {
            std::optional<Value> value;
            // The inner error is swallowed so that the one reported below names the faulty key
            // piece.
            try {
                value = parseValue(piece);
            } catch (const TaskParserError&) {
            }
            const auto* text = value ? std::get_if<std::u32string>(&value->value) : nullptr;
            if (!text) fail("Invalid quoted TOML key: ", piece);
            components.push_back(*text);
        } else {
            components.emplace_back(piece);
        }
    }
    return components;
}

MiseTaskParser::Value MiseTaskParser::parseValue(std::u32string_view raw, int depth)
{
    const auto text = trimWhitespaceAndNewlines(raw);
    // Checked on entry, before any recursion. The outermost value has depth 0, and 64 is the last
    // depth accepted.
    if (depth > maximumNestingDepth) fail("Unbalanced TOML value: ", text);
    // Triple quotes must be tested before single ones, because such text also starts with a single
    // quote.
    if (text.starts_with(U"\"\"\"")) return {multilineString(text, U"\"\"\"", false)};
    if (text.starts_with(U"'''")) return {multilineString(text, U"'''", true)};
    const auto inner = [&text] { return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u32string_view(); };
    if (text.starts_with(U'"')) {
        if (!text.ends_with(U'"')) fail("Unterminated TOML string");
        return {unescapeBasicString(inner())};
    }
    if (text.starts_with(U'\'')) {
        if (!text.ends_with(U'\'')) fail("Unterminated TOML literal string");
        return {std::u32string(inner())};
    }
    if (!text.starts_with(U'[') && !text.starts_with(U'{')) {
        if (text == U"true") return {true};
        if (text == U"false") return {false};
        // Numbers, dates and other bare words are kept as unread text, so they do not fail the
        // document.
        return {Other{std::u32string(text)}};
    }
    if (text.starts_with(U'{')) {
        if (!text.ends_with(U'}') || text.size() < 2) fail("Unterminated TOML inline table");
        InlineTable table;
        for (auto entry : splitTopLevel(inner(), U',')) {
            entry = trimWhitespaceAndNewlines(entry);
            // Skips the empty piece left by an empty table or a trailing comma.
            if (entry.empty()) continue;
            const auto assignment = splitAssignment(entry);
            if (!assignment) continue;
            auto key = parseKeyPath(assignment->key);
            table.emplace_back(std::move(key.front()), parseValue(assignment->value, depth + 1));
        }
        return {std::move(table)};
    }
    if (!text.ends_with(U']') || text.size() < 2) fail("Unterminated TOML array");
    Array array;
    for (auto element : splitTopLevel(inner(), U',')) {
        element = trimWhitespaceAndNewlines(element);
        if (element.empty()) continue;
        array.push_back(parseValue(element, depth + 1));
    }
    return {std::move(array)};
}

std::vector<MiseTaskParser::Definition> MiseTaskParser::parse(std::string_view utf8)
{
    const auto decoded = decode(utf8);
    // Text that cannot be decoded is reported with the same message as an unbalanced document.
    if (!decoded) throw TaskParserError("Unbalanced TOML document");
    return parse(std::u32string_view(*decoded));
}

std::vector<MiseTaskParser::Definition> MiseTaskParser::parse(std::u32string_view text)
{
    Builders builders;
    // The path of the current table, empty before the first header. It owns its strings because it
    // outlives the logical line it came from.
    std::vector<std::u32string> table;
    for (const auto& logical : logicalLines(text)) {
        const auto line = trimWhitespaceAndNewlines(logical);
        if (line.empty()) continue;
        if (line.starts_with(U'[')) {
            if (line.starts_with(U"[[") || !line.ends_with(U']') || line.size() < 2) {
                // An array-of-tables header resets the path, so the keys after it are not credited
                // to the task table before it.
                table.clear();
                continue;
            }
            table = parseKeyPath(line.substr(1, line.size() - 2));
            // Registering at the header lists a task even if no keys follow, and fixes its place
            // in the order.
            if (table.size() == 2 && table[0] == U"tasks") builders.registerTask(table[1]);
            continue;
        }
        const auto assignment = splitAssignment(line);
        if (!assignment) continue;
        const auto key = parseKeyPath(assignment->key);
        // Parsed before the table is looked at, so a malformed value in an unrelated table also
        // fails the text.
        const auto value = parseValue(assignment->value);
        // Outside a table the key carries the whole path: tasks.build = "x" sets the command, and
        // tasks.build.run = "x" sets one field.
        if (table.empty()) {
            if (key.size() < 2 || key[0] != U"tasks") continue;
            if (auto* builder = builders.registerTask(key[1])) {
                if (key.size() == 2) {
                    builder->applyValue(value);
                } else {
                    builder->applyField(key[2], value);
                }
            }
        } else if (table.size() == 1) {
            // Under [tasks] the first key component is the task name, as in build = "x" or
            // build.run = "x".
            if (table[0] != U"tasks") continue;
            if (auto* builder = builders.registerTask(key[0])) {
                if (key.size() == 1) {
                    builder->applyValue(value);
                } else {
                    builder->applyField(key[1], value);
                }
            }
        } else if (table[0] == U"tasks") {
            // A deeper table such as [tasks.build.env] still registers "build" once it has a key,
            // but its keys are not fields of the task.
            auto* builder = builders.registerTask(table[1]);
            if (builder && table.size() == 2) builder->applyField(key[0], value);
        }
    }
    return builders.definitions();
}

std::vector<DiscoveredTask> MiseTaskParser::visibleTasks(std::string_view text)
{
    const auto decoded = decode(text);
    if (!decoded) throw TaskParserError("Unbalanced TOML document");
    return visibleTasks(std::u32string_view(*decoded));
}

std::vector<DiscoveredTask> MiseTaskParser::visibleTasks(std::u32string_view text)
{
    std::vector<DiscoveredTask> tasks;
    for (auto& definition : parse(text)) {
        // Hidden tasks are filtered after the whole text is merged, because "hide" may come later
        // than the task's first mention.
        if (!definition.isHidden) tasks.push_back(std::move(definition.task));
    }
    return tasks;
}

} // namespace tandril
