/*
 * Parses JSON text, or JSON5 when asked, by recursive descent and leaves out object members that
 * the caller's filter turns down. One cursor moves forward through the text, and each parse step
 * starts at the first byte of its construct and ends just past it. Passing a null output down the
 * recursion is what pruning means: the skipped part is still checked against the grammar, but
 * nothing is built for it. An error anywhere, also inside a skipped part, yields no document at
 * all, so callers never see a partial result.
 */
#include "services/chats/PruningJsonParser.h"

#include "core/UnicodeText.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tandril {

namespace {

// The deepest level a value may stand at, counting the document's root as 0. It bounds the
// recursion, and with it the stack, for skipped values too. A number inside 512 nested arrays
// stands at level 512 and is accepted; one array more and it is refused.
constexpr std::size_t maxDepth = 512;

// Good for one document, since cursor, error flag and path are not reset. It holds a view of the
// text and a reference to the options, so both must outlive it.
class Parser {
public:
    Parser(std::string_view text, const JsonParseOptions& options) : text_(text), options_(options) {}

    std::optional<Json> parseDocument()
    {
        // Empty or blank text ends in failure, because a value is required. The document `null`
        // succeeds with a null value, which differs from returning nothing.
        Json value;
        skipSpace();
        if (!parseValue(&value, 0)) return std::nullopt;
        skipSpace();
        // The cursor must have reached the end, so `{} x` is refused. The flag is needed as well:
        // an unclosed comment after the value moves the cursor to the end and would otherwise pass
        // as a complete document.
        if (failed_ || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    bool fail()
    {
        failed_ = true;
        return false;
    }

    bool atEnd() const { return at_ >= text_.size(); }
    // At the end this gives a NUL, which matches no token, so callers can test the next character
    // without a bounds check and fall into their error branch.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    // JSON5 also counts vertical tab, form feed, no-break space, BOM and the Unicode line and
    // paragraph separators as white space.
    void skipSpace()
    {
        while (!atEnd()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
                continue;
            }
            if (!options_.json5) return;
            if (c == '\v' || c == '\f') {
                ++at_;
            } else if (text_.compare(at_, 2, "\xC2\xA0") == 0) {
                at_ += 2;
            } else if (text_.compare(at_, 3, "\xEF\xBB\xBF") == 0 || text_.compare(at_, 3, "\xE2\x80\xA8") == 0 ||
                       text_.compare(at_, 3, "\xE2\x80\xA9") == 0) {
                at_ += 3;
            } else if (text_.compare(at_, 2, "//") == 0) {
                while (!atEnd() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else if (text_.compare(at_, 2, "/*") == 0) {
                const auto end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) {
                    // This function returns nothing, so the flag carries the error. Moving the
                    // cursor to the end also makes the callers' next check for a token fail.
                    failed_ = true;
                    at_ = text_.size();
                    return;
                }
                at_ = end + 2;
            } else {
                return;
            }
        }
    }

    // `out` null: skip the value without building it.
    bool parseValue(Json* out, std::size_t depth)
    {
        // Checked before any branch, so objects, arrays and plain values all obey the same limit.
        if (depth > maxDepth) return fail();
        const char c = peek();
        if (c == '{') return parseObject(out, depth);
        if (c == '[') return parseArray(out, depth);
        if (c == '"' || (options_.json5 && c == '\'')) {
            std::string value;
            if (!parseString(out ? &value : nullptr)) return false;
            if (out) *out = std::move(value);
            return true;
        }
        if (matchWord("true")) {
            if (out) *out = true;
            return true;
        }
        if (matchWord("false")) {
            if (out) *out = false;
            return true;
        }
        if (matchWord("null")) {
            if (out) *out = nullptr;
            return true;
        }
        // Whatever is left must be a number. Other text, such as `nul`, or the end of the input is
        // refused there for having no digits.
        return parseNumber(out);
    }

    // Moves the cursor only on a match. The character after the word must not continue a name, so
    // `nullable` is not read as `null` with something behind it.
    bool matchWord(std::string_view word)
    {
        if (text_.compare(at_, word.size(), word) != 0) return false;
        const auto next = at_ + word.size();
        if (next < text_.size() && isIdentifierPart(text_[next])) return false;
        at_ = next;
        return true;
    }

    static bool isIdentifierStart(char c)
    {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters. Counting them as letters lets
        // unquoted keys hold non-ASCII text without decoding it.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

    // Expects the cursor on the opening brace. Each round of the loop either closes the object or
    // reads one member and the comma behind it.
    bool parseObject(Json* out, std::size_t depth)
    {
        ++at_; // {
        if (out) *out = Json::object();
        bool first = true;
        while (true) {
            skipSpace();
            if (failed_) return false;
            if (peek() == '}') {
                // With `{"a":1,}` the comma set the flag, so strict mode refuses the brace and
                // JSON5 accepts it. An empty object passes in both modes, as no member was read
                // yet.
                if (!first && !options_.json5 && trailingComma_) return fail();
                ++at_;
                return true;
            }
            if (!first && !trailingComma_) return fail();
            first = false;
            std::string key;
            const char c = peek();
            if (c == '"' || (options_.json5 && c == '\'')) {
                if (!parseString(&key)) return false;
            } else if (options_.json5 && isIdentifierStart(c)) {
                const auto start = at_;
                while (!atEnd() && isIdentifierPart(text_[at_])) ++at_;
                key.assign(text_.substr(start, at_ - start));
            } else {
                return fail();
            }
            skipSpace();
            if (peek() != ':') return fail();
            ++at_;
            skipSpace();
            // The filter gets the path of the enclosing containers, without the key itself. It is
            // not asked inside a skipped value, because `out` is null there and nothing below
            // could be kept. Without a filter every member is kept.
            const bool keep = out && (!options_.filter || (*options_.filter)(path_, key));
            if (keep) {
                Json value;
                // The path must name this member while its value is parsed, since nested keys are
                // judged by it. It is popped before the result is checked, so push and pop stay
                // paired. A key that occurs twice ends up with its last kept value.
                path_.push_back({key, false});
                const bool parsed = parseValue(&value, depth + 1);
                path_.pop_back();
                if (!parsed) return false;
                (*out)[key] = std::move(value);
            } else if (!parseValue(nullptr, depth + 1)) {
                return false;
            }
            skipSpace();
            // Reset only after the value is parsed, because a nested object or array uses the same
            // flag and may leave it set.
            trailingComma_ = false;
            if (peek() == ',') {
                ++at_;
                trailingComma_ = true;
            } else if (peek() != '}') {
                return fail();
            }
        }
    }

    bool parseArray(Json* out, std::size_t depth)
    {
        ++at_; // [
        if (out) *out = Json::array();
        bool first = true;
        while (true) {
            skipSpace();
            if (failed_) return false;
            if (peek() == ']') {
                if (!first && !options_.json5 && trailingComma_) return fail();
                ++at_;
                return true;
            }
            if (!first && !trailingComma_) return fail();
            first = false;
            // Elements are not offered to the filter; they are kept whenever the array is. Each
            // adds a path entry with an empty name and the flag true, so for `{"a":[{"b":1}]}` the
            // filter judges `b` with two entries: `a` and the element.
            if (out) {
                Json value;
                path_.push_back({{}, true});
                const bool parsed = parseValue(&value, depth + 1);
                path_.pop_back();
                if (!parsed) return false;
                out->push_back(std::move(value));
            } else if (!parseValue(nullptr, depth + 1)) {
                return false;
            }
            skipSpace();
            trailingComma_ = false;
            if (peek() == ',') {
                ++at_;
                trailingComma_ = true;
            } else if (peek() != ']') {
                return fail();
            }
        }
    }

    // Writes the code point as one to four bytes of UTF-8. A value that cannot be encoded adds
    // nothing.
    static void appendScalar(std::string& out, std::uint32_t scalar)
    {
        char buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(scalar), error);
        if (!error) out.append(buffer, static_cast<std::size_t>(length));
    }

    // Reads exactly `count` digits, most significant first: `0041` gives 0x41. On failure the
    // cursor may stand in the middle of the digits, so callers must give up the parse.
    bool hexDigits(std::size_t count, std::uint32_t& value)
    {
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (atEnd()) return false;
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // `out` null: skip.
    bool parseString(std::string* out)
    {
        // The opening quote decides which one closes the string, so in JSON5 the other kind can
        // appear inside unescaped.
        const char quote = text_[at_++];
        const auto start = at_;
        while (true) {
            // Runs without escapes are copied in one piece.
            auto stop = at_;
            while (stop < text_.size() && text_[stop] != quote && text_[stop] != '\\' &&
                   static_cast<unsigned char>(text_[stop]) >= 0x20) {
                ++stop;
            }
            if (out) out->append(text_.substr(at_, stop - at_));
            at_ = stop;
            if (atEnd()) return fail();
            const char c = text_[at_];
            if (c == quote) {
                ++at_;
                break;
            }
            // The run stopped at a quote, a backslash or a control character. A raw control
            // character, such as a line break or tab, is refused in both modes and must be written
            // as an escape.
            if (static_cast<unsigned char>(c) < 0x20) return fail();
            ++at_; // backslash
            if (atEnd()) return fail();
            const char escape = text_[at_++];
            std::uint32_t scalar = 0;
            switch (escape) {
            case '"': case '\\': case '/': if (out) out->push_back(escape); break;
            case 'b': if (out) out->push_back('\b'); break;
            case 'f': if (out) out->push_back('\f'); break;
            case 'n': if (out) out->push_back('\n'); break;
            case 'r': if (out) out->push_back('\r'); break;
            case 't': if (out) out->push_back('\t'); break;
            case 'u': {
                if (!hexDigits(4, scalar)) return fail();
                if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (text_.compare(at_, 2, "\\u") != 0) return fail();
                    at_ += 2;
                    if (!hexDigits(4, low) || low < 0xDC00 || low > 0xDFFF) return fail();
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
                } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
                    return fail();
                }
                if (out) appendScalar(*out, scalar);
                break;
            }
            default:
                if (!options_.json5) return fail();
                if (escape == '\'') {
                    if (out) out->push_back('\'');
                } else if (escape == 'v') {
                    if (out) out->push_back('\v');
                } else if (escape == '0') {
                    if (out) out->push_back('\0');
                } else if (escape == 'x') {
                    // The two digits name a code point, not a raw byte: `\xE9` becomes the
                    // two-byte UTF-8 form of U+00E9, so the result stays valid UTF-8.
                    if (!hexDigits(2, scalar)) return fail();
                    if (out) appendScalar(*out, scalar);
                } else if (escape == '\n') {
                    // A line continuation.
                } else if (escape == '\r') {
                    // A carriage return and line feed pair counts as one line break, so both are
                    // dropped.
                    if (peek() == '\n') ++at_;
                } else if (out) {
                    // Other escaped characters stand for themselves. For a multi-byte character
                    // this adds just the first byte; the next run copies the rest, and the
                    // character stays whole.
                    out->push_back(escape);
                }
            }
        }
        // Text that is not UTF-8 is no JSON string.
        if (!isValidUtf8(std::string_view(text_).substr(start, at_ - 1 - start))) return fail();
        return true;
    }

    // Stops at the first character that cannot belong to the number. Leftovers as in `12x` are
    // refused by the caller, which expects a comma, a closing bracket or the end.
    bool parseNumber(Json* out)
    {
        const auto start = at_;
        bool negative = false;
        if (peek() == '-' || (options_.json5 && peek() == '+')) {
            negative = peek() == '-';
            ++at_;
        }
        if (options_.json5) {
            if (matchWord("Infinity")) {
                if (out) *out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
                return true;
            }
            if (matchWord("NaN")) {
                if (out) *out = std::numeric_limits<double>::quiet_NaN();
                return true;
            }
            // Must come before the decimal digits, which would otherwise take the `0` and stop at
            // the `x`. Hexadecimal values are stored as doubles, so `0x10` becomes 16.0.
            if (text_.compare(at_, 2, "0x") == 0 || text_.compare(at_, 2, "0X") == 0) {
                at_ += 2;
                const auto digitsStart = at_;
                std::uint64_t value = 0;
                while (!atEnd() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
                    const char c = text_[at_++];
                    // Setting bit 0x20 turns upper case into lower case, so `F` and `f` both give
                    // 15.
                    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                }
                if (at_ == digitsStart) return fail();
                if (out) *out = negative ? -static_cast<double>(value) : static_cast<double>(value);
                return true;
            }
        }
        const auto digitsStart = at_;
        while (!atEnd() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const auto integerDigits = at_ - digitsStart;
        // Strict JSON needs a digit before the point and no extra leading zero: `.5` and `01`
        // fail, `0` and `0.5` pass.
        if (!options_.json5 && (integerDigits == 0 || (integerDigits > 1 && text_[digitsStart] == '0'))) return fail();
        bool isInteger = true;
        if (peek() == '.') {
            isInteger = false;
            ++at_;
            const auto fractionStart = at_;
            while (!atEnd() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            // JSON5 allows digits to be absent on one side of the point, as in `5.` or `.5`, but a
            // lone `.` is no number.
            if (at_ == fractionStart && (!options_.json5 || integerDigits == 0)) return fail();
        } else if (integerDigits == 0) {
            return fail();
        }
        if (peek() == 'e' || peek() == 'E') {
            isInteger = false;
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            const auto exponentStart = at_;
            while (!atEnd() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            if (at_ == exponentStart) return fail();
        }
        // A skipped number has passed the grammar by now and needs no conversion.
        if (!out) return true;
        std::string literal(text_.substr(start, at_ - start));
        // `std::from_chars` does not accept a leading plus sign.
        if (!literal.empty() && literal.front() == '+') literal.erase(0, 1);
        // Whole numbers stay exact as 64-bit integers. One that does not fit, such as
        // 9223372036854775808, falls through and becomes a double, as does anything with a point
        // or exponent: `1e3` is 1000.0.
        if (isInteger) {
            std::int64_t integer = 0;
            auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
            if (error == std::errc() && end == literal.data() + literal.size()) {
                *out = integer;
                return true;
            }
        }
        *out = std::strtod(literal.c_str(), nullptr);
        return true;
    }

    std::string_view text_;
    const JsonParseOptions& options_;
    // Never greater than the text's size. `compare` and `substr` on a string view throw when
    // started beyond the end.
    std::size_t at_ = 0;
    bool failed_ = false;
    // Whether the last thing read in the current container was a comma. One flag serves all
    // levels, because each level sets it anew after its own value.
    bool trailingComma_ = false;
    // The containers around the value being built, outermost first, kept for the filter. It does
    // not grow inside skipped values.
    JsonPath path_;
};

} // namespace

std::optional<Json> parseJsonPruning(std::string_view text, const JsonParseOptions& options)
{
    return Parser(text, options).parseDocument();
}

} // namespace tandril
