/*
 * Finds the recipes and aliases of a Justfile by reading its text, without running just. Reader
 * joins lines into statements: JustfileLexState cuts comments and remembers open strings and
 * brackets, and while one is open the next line belongs to the same statement. A finished
 * statement is tried as an attribute line, then as an alias, then as a recipe header. Comments and
 * attributes wait in Reader for the next task and are dropped at a blank line or an unrelated
 * statement. Text that cannot be decoded gives no tasks.
 */
#include "services/tasks/JustfileTaskParser.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskParserError.h"
#include "services/tasks/TaskText.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace tandril {

using namespace tasktext;

namespace {

// The triple forms must come first: with the single quote ahead, three quotes would read as an
// empty string and the start of another. openDelimiter stores an index into this array, and
// isDoubleQuoteDelimiter relies on positions 0 and 3.
constexpr std::array<std::u32string_view, 6> delimiters{U"\"\"\"", U"'''", U"```", U"\"", U"'", U"`"};

bool isDoubleQuoteDelimiter(int index)
{
    return index == 0 || index == 3;
}

// The grammars' white space: blanks of every width and every line break.
bool isGrammarSpace(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000 || isNewline(c);
}

bool isAsciiLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// A cursor over a statement; every rule reads from `position` and, on failure, the caller
// restores the position it saved.
struct Cursor {
    // A view only; the statement must outlive the cursor.
    std::u32string_view text;
    std::size_t position = 0;

    bool atEnd() const { return position >= text.size(); }
    // Needs a character at `position`, so callers check atEnd first.
    char32_t peek() const { return text[position]; }
    std::u32string_view rest() const { return text.substr(position); }
    // Moves past `expected` only on a match; otherwise the position is unchanged.
    bool literal(std::u32string_view expected)
    {
        if (!rest().starts_with(expected)) return false;
        position += expected.size();
        return true;
    }
    // Returns the number skipped, so a caller can insist on at least one.
    std::size_t spaces()
    {
        const auto start = position;
        while (!atEnd() && isGrammarSpace(peek())) ++position;
        return position - start;
    }
    // Digits and "-" may follow but not lead: "build-2" is one name, "2-build" is none.
    std::optional<std::u32string> identifier()
    {
        if (atEnd() || !(isAsciiLetter(peek()) || peek() == U'_')) return std::nullopt;
        const auto start = position++;
        while (!atEnd() && (isAsciiLetter(peek()) || isAsciiDigit(peek()) || peek() == U'_' || peek() == U'-')) {
            ++position;
        }
        return std::u32string(text.substr(start, position - start));
    }
};

// The raw text up to the ")" that closes an attribute's arguments.
std::u32string attributeArguments(Cursor& cursor)
{
    JustfileLexState state;
    // A fresh state, so nesting is counted from here. In `'a)b', (c))` the quoted and the nested
    // ")" are passed over and the last one stops the scan. It is left for the caller to consume.
    const auto result = state.scan(cursor.rest(), U')');
    if (!result.stopPosition) throw TaskParserError("Unterminated Justfile attribute arguments");
    std::u32string arguments(cursor.rest().substr(0, *result.stopPosition));
    cursor.position += *result.stopPosition;
    return arguments;
}

std::optional<JustfileAttribute> attribute(Cursor& cursor)
{
    auto name = cursor.identifier();
    if (!name) return std::nullopt;
    cursor.spaces();
    JustfileAttribute parsed{std::move(*name), std::nullopt};
    const auto beforeArguments = cursor.position;
    if (cursor.literal(U"(")) {
        try {
            auto arguments = attributeArguments(cursor);
            if (cursor.literal(U")")) {
                parsed.arguments = std::move(arguments);
            } else {
                cursor.position = beforeArguments;
            }
        } catch (const TaskParserError&) {
            // Back to the "(": the attribute then counts as having no arguments, and attributeLine
            // rejects the statement because it finds neither "," nor "]".
            cursor.position = beforeArguments;
        }
    }
    cursor.spaces();
    return parsed;
}

std::optional<std::vector<JustfileAttribute>> attributeLine(std::u32string_view statement)
{
    Cursor cursor{statement};
    if (!cursor.literal(U"[")) return std::nullopt;
    cursor.spaces();
    std::vector<JustfileAttribute> attributes;
    auto first = attribute(cursor);
    if (!first) return std::nullopt;
    attributes.push_back(std::move(*first));
    while (true) {
        const auto beforeSeparator = cursor.position;
        if (!cursor.literal(U",")) break;
        cursor.spaces();
        auto next = attribute(cursor);
        if (!next) {
            // Back to the comma, so the test for "]" below fails and `[a,]` is rejected as a
            // whole.
            cursor.position = beforeSeparator;
            break;
        }
        attributes.push_back(std::move(*next));
    }
    if (!cursor.literal(U"]") || !cursor.atEnd()) return std::nullopt;
    return attributes;
}

std::optional<std::u32string> aliasLine(std::u32string_view statement)
{
    Cursor cursor{statement};
    // The required white space leaves `alias:` to be read as a recipe of that name.
    if (!cursor.literal(U"alias") || cursor.spaces() == 0) return std::nullopt;
    auto name = cursor.identifier();
    if (!name) return std::nullopt;
    cursor.spaces();
    if (!cursor.literal(U":=")) return std::nullopt;
    cursor.spaces();
    // The target is checked for form only, with "::" between module names; `alias b :=
    // tools::build` yields "b".
    if (!cursor.identifier()) return std::nullopt;
    while (true) {
        const auto beforeSeparator = cursor.position;
        if (!cursor.literal(U"::")) break;
        if (!cursor.identifier()) {
            cursor.position = beforeSeparator;
            break;
        }
    }
    cursor.spaces();
    if (!cursor.atEnd()) return std::nullopt;
    return name;
}

std::optional<std::u32string> recipeHeader(std::u32string_view header)
{
    Cursor cursor{header};
    // The result is ignored because the "@" is optional: "@build target" and "build" both give
    // "build".
    cursor.literal(U"@");
    auto name = cursor.identifier();
    if (!name) return std::nullopt;
    if (cursor.atEnd()) return name;
    // White space must be followed by something (parameters, read no further).
    if (cursor.spaces() == 0 || cursor.atEnd()) return std::nullopt;
    return name;
}

std::optional<int> hexValue(char32_t c)
{
    if (isAsciiDigit(c)) return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return std::nullopt;
}

// Decodes one backslash sequence. On failure the cursor may already have moved, so the caller must
// give up instead of reading on.
std::optional<std::u32string> escape(Cursor& cursor)
{
    if (!cursor.literal(U"\\") || cursor.atEnd()) return std::nullopt;
    const char32_t c = cursor.peek();
    switch (c) {
    case U'"': ++cursor.position; return U"\"";
    case U'\\': ++cursor.position; return U"\\";
    case U'n': ++cursor.position; return U"\n";
    case U'r': ++cursor.position; return U"\r";
    case U't': ++cursor.position; return U"\t";
    // A backslash before a line break joins the two lines and adds no text.
    case U'\n': ++cursor.position; return U"";
    default: break;
    }
    if (!cursor.literal(U"u{")) return std::nullopt;
    char32_t value = 0;
    int digits = 0;
    while (digits < 6 && !cursor.atEnd()) {
        const auto digit = hexValue(cursor.peek());
        if (!digit) break;
        value = value * 16 + static_cast<char32_t>(*digit);
        ++digits;
        ++cursor.position;
    }
    if (digits == 0 || !cursor.literal(U"}")) return std::nullopt;
    // Surrogates and values past the last code point are no characters, so the escape fails.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::u32string(1, value);
}

// The argument must be exactly one quoted string with nothing but white space around it. Single
// quotes take their content literally, double quotes decode escapes. An empty optional means
// unreadable, which differs from an empty text.
std::optional<std::u32string> docText(std::u32string_view arguments)
{
    Cursor cursor{arguments};
    cursor.spaces();
    std::u32string value;
    if (cursor.literal(U"'")) {
        const auto close = cursor.rest().find(U'\'');
        if (close == std::u32string_view::npos) return std::nullopt;
        value = cursor.rest().substr(0, close);
        cursor.position += close + 1;
    } else if (cursor.literal(U"\"")) {
        while (true) {
            if (cursor.atEnd()) return std::nullopt;
            const char32_t c = cursor.peek();
            if (c == U'"') {
                ++cursor.position;
                break;
            }
            if (c == U'\\') {
                auto escaped = escape(cursor);
                if (!escaped) return std::nullopt;
                value += *escaped;
            } else {
                value.push_back(c);
                ++cursor.position;
            }
        }
    } else {
        return std::nullopt;
    }
    cursor.spaces();
    if (!cursor.atEnd()) return std::nullopt;
    return value;
}

// The returned views point into `text`, which may be rewritten here first, so the caller must keep
// it alive and unchanged while using them.
std::vector<std::u32string_view> justfileLines(std::u32string& text)
{
    // CR LF pairs become one line feed, then every line-break character ends a line.
    if (text.find(U"\r\n") != std::u32string::npos) {
        std::u32string joined;
        joined.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
            joined.push_back(text[i]);
        }
        text = std::move(joined);
    }
    std::vector<std::u32string_view> lines;
    const std::u32string_view view = text;
    std::size_t start = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (isNewline(view[i])) {
            lines.push_back(view.substr(start, i - start));
            start = i + 1;
        }
    }
    // Text after the last break is a line as well; after a closing break it is an empty one, which
    // Reader treats as blank.
    lines.push_back(view.substr(start));
    return lines;
}

// Holds the state of one file, fed line by line in order. `buffer_` is empty exactly between
// statements, and that decides how a line is read.
class Reader {
public:
    void line(std::u32string_view line)
    {
        // These tests apply only where a statement can begin. Inside an open string or bracket, a
        // blank, indented or "#" line belongs to the statement and goes to the scan.
        if (buffer_.empty()) {
            if (trimWhitespace(line).empty()) {
                reset();
                return;
            }
            // Indented lines are recipe bodies. They are skipped without touching the waiting
            // comments and attributes.
            if (isUnicodeWhiteSpace(line.front())) return;
            if (line.front() == U'#') {
                comments_.emplace_back(trimWhitespace(line.substr(1)));
                return;
            }
        }
        buffer_ += state_.scan(line).code;
        if (state_.openDelimiter || state_.depth > 0) {
            // scan works on lines without their break, so it is put back here to keep strings that
            // span lines intact.
            buffer_.push_back(U'\n');
            return;
        }
        // A copy of its own, because `buffer_` is cleared before classify reads the statement.
        const std::u32string statement(trimWhitespaceAndNewlines(buffer_));
        buffer_.clear();
        classify(statement);
    }

    std::vector<DiscoveredTask> tasks() && { return std::move(tasks_); }

private:
    void reset()
    {
        comments_.clear();
        attributes_.clear();
    }

    void classify(std::u32string_view statement)
    {
        // A bracketed statement is never tried as a recipe. When it does not parse it is ignored,
        // and what was collected before it still waits for the next recipe.
        if (statement.starts_with(U'[') && statement.ends_with(U']')) {
            if (auto attributes = attributeLine(statement)) {
                for (auto& attribute : *attributes) attributes_.push_back(std::move(attribute));
            }
            return;
        }
        if (auto alias = aliasLine(statement)) {
            emit(*alias);
            return;
        }
        JustfileLexState fresh;
        // The first colon outside strings and brackets ends the header: in `build target="a:b":
        // dep` the quoted colon is passed over, and the name is "build".
        const auto colon = fresh.scan(statement, U':').stopPosition;
        if (!colon) {
            reset();
            return;
        }
        auto name = recipeHeader(statement.substr(0, *colon));
        // The "=" test is needed for lines like `set shell := [...]`, whose header would otherwise
        // pass as a recipe "set" with a parameter.
        if (!name || statement.substr(*colon + 1).starts_with(U'=')) {
            reset();
            return;
        }
        emit(*name);
    }

    void emit(const std::u32string& name)
    {
        const bool isPrivate = std::any_of(attributes_.begin(), attributes_.end(), [](const auto& attribute) {
            return attribute.name == U"private" && !attribute.arguments;
        });
        // Hidden recipes use up the waiting comments and attributes too, so these do not drift to
        // the next recipe.
        if (name.starts_with(U'_') || isPrivate) {
            reset();
            return;
        }
        std::optional<std::string> description;
        if (!comments_.empty()) {
            std::u32string joined;
            for (std::size_t i = 0; i < comments_.size(); ++i) {
                if (i > 0) joined.push_back(U'\n');
                joined += comments_[i];
            }
            description = encode(joined);
        }
        // Overrides the comment text, and the last usable "doc" wins. One without arguments
        // removes the description; one whose argument cannot be read leaves it as it was.
        for (const auto& attribute : attributes_) {
            if (attribute.name != U"doc") continue;
            if (!attribute.arguments) {
                description.reset();
            } else if (auto text = docText(*attribute.arguments)) {
                description = encode(*text);
            }
        }
        std::string utf8Name = encode(name);
        std::string command = taskCommandLine(TaskRunner::just, utf8Name);
        // A recipe defined again replaces the earlier one at the earlier one's place.
        const auto [position, inserted] = positions_.try_emplace(utf8Name, tasks_.size());
        // The name may be moved only now, after the command and the position map have used it.
        // Braced values are evaluated left to right, so `command` is copied first and moved
        // second.
        DiscoveredTask task{std::move(utf8Name), TaskRunner::just, command, std::move(command), std::move(description)};
        if (inserted) {
            tasks_.push_back(std::move(task));
        } else {
            tasks_[position->second] = std::move(task);
        }
        reset();
    }

    std::u32string buffer_;
    // Carries open strings and brackets over to the next line; nothing is open whenever `buffer_`
    // is emptied.
    JustfileLexState state_;
    std::vector<std::u32string> comments_;
    std::vector<JustfileAttribute> attributes_;
    std::vector<DiscoveredTask> tasks_;
    std::unordered_map<std::string, std::size_t> positions_; // index in tasks_ by name
};

} // namespace

// Continues from the state the previous line left in openDelimiter and depth, and updates both.
// The returned code is a view into `line`.
JustfileLexState::Result JustfileLexState::scan(std::u32string_view line, std::optional<char32_t> stop)
{
    std::size_t i = 0;
    while (i < line.size()) {
        // Inside a string only its closing delimiter counts, so "#", brackets and the stop
        // character have no effect there.
        if (openDelimiter) {
            const auto delimiter = delimiters[static_cast<std::size_t>(*openDelimiter)];
            if (line.substr(i).starts_with(delimiter)) {
                i += delimiter.size();
                openDelimiter.reset();
            } else if (isDoubleQuoteDelimiter(*openDelimiter) && line[i] == U'\\') {
                // Skips the escaped character, so `\"` does not close the string. After a
                // backslash at the end of the line, i passes the size by one, which the loop test
                // allows for.
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        const char32_t c = line[i];
        // A comment ends the scan before any stop character behind it is seen, so no stop position
        // is reported.
        if (c == U'#') return {line.substr(0, i), std::nullopt};
        // Tested before the depth changes, so a closing bracket can be the stop: in "(a))" the ")"
        // at 2 only brings the depth back to 0, and the one at 3 stops.
        if (stop && c == *stop && depth == 0) return {line, i};
        bool opened = false;
        const bool quote = c == U'"' || c == U'\'' || c == U'`';
        for (std::size_t d = 0; quote && d < delimiters.size(); ++d) {
            if (line.substr(i).starts_with(delimiters[d])) {
                openDelimiter = static_cast<int>(d);
                i += delimiters[d].size();
                opened = true;
                break;
            }
        }
        if (opened) continue;
        // The kinds of bracket are not told apart, and a surplus closing one is ignored, so the
        // depth never drops below 0.
        if (c == U'(' || c == U'[' || c == U'{') {
            ++depth;
        } else if ((c == U')' || c == U']' || c == U'}') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return {line, std::nullopt};
}

std::vector<DiscoveredTask> JustfileTaskParser::parse(std::string_view utf8)
{
    auto decoded = decode(utf8);
    if (!decoded) return {};
    Reader reader;
    // The lines are views into the decoded text, which therefore has to live until the loop ends.
    for (auto line : justfileLines(*decoded)) reader.line(line);
    return std::move(reader).tasks();
}

} // namespace tandril
