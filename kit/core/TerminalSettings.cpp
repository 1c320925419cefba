/*
 * Works out the shell and the environment for started processes, and codes the settings as JSON.
 * environment() starts from a base, sets the chosen shell and applies the overrides one by one,
 * passing each value through expandVariables with the result so far. Expansion walks
 * user-perceived characters rather than bytes, so the ICU helpers at the top decide what counts as
 * a "$" or as part of a name. Decoding comes in two forms, one for the whole object and one field
 * by field.
 */
#include "core/TerminalSettings.h"

#include "core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace tandril {
namespace {

// The text's user-perceived characters, each as UTF-8 with its first scalar.
struct Character {
    std::string text;
    UChar32 first;
};

// Splits at ICU's character boundaries, so a letter and the combining marks after it stay one
// piece. A "$" followed by a combining mark is therefore not equal to "$" and starts no reference.
std::vector<Character> characters(std::string_view text)
{
    std::vector<Character> result;
    if (text.empty()) return result;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without the break rules, one scalar per character is the closest reading.
        for (int32_t index = 0; index < unicode.length();) {
            UChar32 scalar = unicode.char32At(index);
            int32_t next = unicode.moveIndex32(index, 1);
            std::string piece;
            unicode.tempSubStringBetween(index, next).toUTF8String(piece);
            result.push_back({std::move(piece), scalar});
            index = next;
        }
        return result;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    // Each pair of neighbouring boundaries, counted in UTF-16 units, encloses one character.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        result.push_back({std::move(piece), unicode.char32At(start)});
    }
    return result;
}

// The account's login shell from the password database, else the system's own shell.
std::string accountShell()
{
    // The entry lives in storage that the C library may reuse, so the shell is copied into the
    // returned string at once. An entry with an empty shell falls through to the default.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell) return entry->pw_shell;
    return "/bin/sh";
}

// Judges by the first scalar alone; marks that follow it come along in the text. Numbers go by
// numeric type, so "½" counts as well as "1", and a name may start with a digit.
bool isNameCharacter(const Character& character)
{
    if (character.text == "_") return true;
    return u_hasBinaryProperty(character.first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(character.first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string valueOf(const std::string& name, const TerminalSettings::Environment& environment)
{
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
}

} // namespace

// The order of the overrides takes part, since environment() may give another result when they are
// reordered. With the login shell on, "/bin/zsh" and an override A=1, the key is "login",
// "/bin/zsh" and "A=1" with a NUL between them.
std::string TerminalSettings::environmentCacheKey() const
{
    std::string key = loadsLoginShellEnvironment ? "login" : "process";
    // Pushed as a character because appending the literal "\0" as a C string would add nothing.
    key.push_back('\0');
    key += shellPath;
    for (const auto& variable : environmentOverrides) {
        key.push_back('\0');
        key += variable.key + "=" + variable.value;
    }
    return key;
}

std::string TerminalSettings::resolvedShellPath(const Environment& environment) const
{
    std::string chosen = trimmingWhitespaceAndNewlines(shellPath);
    if (!chosen.empty()) return chosen;
    // Unlike the chosen path, this value is not trimmed; only an entirely empty one is passed
    // over.
    if (auto it = environment.find("SHELL"); it != environment.end() && !it->second.empty()) return it->second;
    return accountShell();
}

TerminalSettings::Environment TerminalSettings::environment(const Environment& base) const
{
    Environment result = base;
    std::string chosen = trimmingWhitespaceAndNewlines(shellPath);
    // Set before the overrides, so that an override can refer to $SHELL and get the chosen shell,
    // and one named SHELL has the last word.
    if (!chosen.empty()) result["SHELL"] = chosen;
    for (const auto& variable : environmentOverrides) {
        std::string name = trimmingWhitespaceAndNewlines(variable.key);
        if (name.empty()) continue;
        // Expanded before the assignment, so a variable can build on its own earlier value: with
        // PATH at "/bin", the override "/opt/bin:$PATH" gives "/opt/bin:/bin". Later overrides
        // then see that new value.
        std::string value = expandVariables(variable.value, result);
        result[name] = std::move(value);
    }
    return result;
}

std::string TerminalSettings::expandVariables(std::string_view text, const Environment& environment)
{
    auto chars = characters(text);
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    const std::size_t count = chars.size();
    while (index < count) {
        // A "$" at the very end has nothing to name and is copied as it stands.
        if (chars[index].text != "$" || index + 1 == count) {
            out += chars[index].text;
            ++index;
            continue;
        }
        const auto& next = chars[index + 1];
        if (next.text == "{") {
            std::size_t close = index + 2;
            while (close < count && chars[close].text != "}") ++close;
            // With no closing brace only the "$" is copied and the scan goes on from the "{", so
            // later references still expand: "${A$B" with B set to "x" gives "${Ax".
            if (close == count) {
                out += "$";
                ++index;
                continue;
            }
            // Anything up to the first "}" is the name, spaces and punctuation included: "${A-B}"
            // looks up "A-B".
            std::string name;
            for (std::size_t k = index + 2; k < close; ++k) name += chars[k].text;
            out += valueOf(name, environment);
            index = close + 1;
        } else if (isNameCharacter(next)) {
            std::size_t end = index + 1;
            // Takes the longest run, so "$HOME_DIR" looks up HOME_DIR and not HOME, while "$A-b"
            // with A set to "1" gives "1-b".
            std::string name;
            while (end < count && isNameCharacter(chars[end])) name += chars[end++].text;
            out += valueOf(name, environment);
            index = end;
        } else {
            // Only this "$" is consumed, so the next character is looked at afresh: "$$A" with A
            // set to "1" gives "$1".
            out += "$";
            ++index;
        }
    }
    return out;
}

void fromJson(const Json& json, TerminalSettings& value)
{
    json::expectObject(json);
    TerminalSettings result;
    if (auto raw = optionalKey<std::string>(json, "chatTerminalApplication")) {
        result.chatTerminalApplication =
            ChatTerminalApplicationFromRawValue(*raw).value_or(ChatTerminalApplication::terminal);
    }
    result.loadsLoginShellEnvironment = keyOrDefault<bool>(json, "loadsLoginShellEnvironment", true);
    result.shellPath = keyOrDefault<std::string>(json, "shellPath", "");
    result.environmentOverrides =
        keyOrDefault<std::vector<TerminalEnvironmentVariable>>(json, "environmentOverrides", {});
    // The caller's value is replaced only after all keys have been read, and nothing of its former
    // content is kept.
    value = std::move(result);
}

void decodeFieldwise(FieldwiseDecoder& decoder, TerminalSettings& value)
{
    // Starts from the current raw value, so the application survives the round trip through text
    // when the decoder leaves the string alone.
    std::string application(rawValue(value.chatTerminalApplication));
    decoder.optional("chatTerminalApplication", application);
    value.chatTerminalApplication = ChatTerminalApplicationFromRawValue(application).value_or(ChatTerminalApplication::terminal);
    decoder.optional("loadsLoginShellEnvironment", value.loadsLoginShellEnvironment);
    decoder.optional("shellPath", value.shellPath);
    decoder.elements("environmentOverrides", value.environmentOverrides, false);
}

Json toJson(const TerminalSettings& value)
{
    return Json{{"chatTerminalApplication", toJson(value.chatTerminalApplication)},
                {"loadsLoginShellEnvironment", value.loadsLoginShellEnvironment},
                {"shellPath", value.shellPath},
                {"environmentOverrides", toJson(value.environmentOverrides)}};
}

} // namespace tandril
