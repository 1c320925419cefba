/*
 * Folds the records of one Claude transcript, fed in file order, into a title and a working
 * directory, and works out the folder names a project path may be stored under. The metadata
 * reducer hands each record on to the title reducer, which keeps three title sources apart and
 * ranks them only when a title is asked for. Both hold their whole state in plain values, so a
 * copy taken after some records can go on with the later ones.
 */
#include "services/chats/ClaudeChatReader.h"

#include "core/PercentEncoding.h"
#include "services/chats/ChatText.h"

#include <algorithm>

namespace tandril {

namespace {

// Points into the record instead of copying, so the result is good only while that record lives
// unchanged. Null covers both a missing key and a value that is not a string.
const std::string* stringAt(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    // compare clamps the length to the text, so a text shorter than the prefix simply comes out
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The prompt text of a user record's message content.
std::optional<std::string> promptText(const Json& content)
{
    if (content.is_string()) return normalizedChatText(content.get_ref<const std::string&>());
    if (!content.is_array()) return std::nullopt;
    // One item that is not an object rejects the whole array, before any text is taken from it.
    for (const auto& item : content) {
        if (!item.is_object()) return std::nullopt;
    }
    for (const auto& item : content) {
        const auto* type = stringAt(item, "type");
        if (!type || *type != "text") continue;
        const auto* text = stringAt(item, "text");
        // The first text item decides: when its text is missing or blank, later items are not
        // tried.
        return text ? normalizedChatText(*text) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void ClaudeChatTitleReducer::consume(const Json& record)
{
    const auto* type = stringAt(record, "type");
    if (!type) return;
    if (*type == "custom-title") {
        const auto* title = stringAt(record, "customTitle");
        if (!title) return;
        // A blank custom title clears the earlier one, so the AI title or the prompt shows again.
        customTitle = chatTitleText(*title);
    } else if (*type == "ai-title") {
        const auto* title = stringAt(record, "aiTitle");
        if (!title) return;
        // Unlike a custom title, a blank AI title leaves the earlier one standing.
        if (auto text = chatTitleText(*title)) aiTitle = std::move(text);
    } else if (*type == "user") {
        if (firstUserPrompt) return;
        auto meta = record.find("isMeta");
        if (meta != record.end() && meta->is_boolean() && meta->get<bool>()) return;
        auto message = record.find("message");
        if (message == record.end() || !message->is_object()) return;
        const auto* role = stringAt(*message, "role");
        if (!role || *role != "user") return;
        auto content = message->find("content");
        if (content == message->end()) return;
        auto text = promptText(*content);
        if (!text) return;
        // The text is already normalized, so leading whitespace cannot hide these prefixes. A
        // rejected record leaves the prompt open for the next user record.
        if (startsWith(*text, "<command-name>") || startsWith(*text, "<local-command-") ||
            startsWith(*text, "[Request interrupted by user]")) {
            return;
        }
        // Held at title length: the title is all it yields, and a pasted prompt can be megabytes.
        firstUserPrompt = truncatedChatTitle(std::move(*text));
    }
}

std::string ClaudeChatTitleReducer::title(const std::string& fallback) const
{
    if (customTitle) return *customTitle;
    if (aiTitle) return *aiTitle;
    if (firstUserPrompt) return truncatedChatTitle(*firstUserPrompt);
    return fallback;
}

void ClaudeChatMetadataReducer::consume(const Json& record)
{
    if (!workingDirectory) {
        const auto* cwd = stringAt(record, "cwd");
        if (cwd && !cwd->empty() && cwd->front() == '/') workingDirectory = *cwd;
    }
    titleReducer.consume(record);
}

std::vector<std::string> claudeProjectDirectoryNames(const std::string& path)
{
    auto replaced = [](std::string text, char from, char to) {
        std::replace(text.begin(), text.end(), from, to);
        return text;
    };
    // 1: every UTF-16 code unit that is not an ASCII letter or digit becomes "-".
    std::string alphanumeric;
    for (std::size_t i = 0; i < path.size();) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x80) {
            alphanumeric.push_back(isASCIIAlphanumeric(byte) ? static_cast<char>(byte) : '-');
            ++i;
            continue;
        }
        // A scalar outside the Basic Multilingual Plane is two code units (four UTF-8 bytes).
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // "é" (two bytes) and "€" (three) give one dash each, an emoji of four bytes gives two.
        alphanumeric.append(length == 4 ? "--" : "-");
        i += length;
    }
    const std::string encoded = percentEncoded(path, [](unsigned char byte) {
        return isASCIIAlphanumeric(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    });
    const std::vector<std::string> candidates{
        alphanumeric,
        replaced(replaced(path, '/', '-'), '.', '-'),
        replaced(replaced(encoded, '/', '-'), '.', '-'),
        replaced(path, '/', '-'),
        replaced(encoded, '/', '-'),
    };
    std::vector<std::string> names;
    // "/w/a.b" comes out as "-w-a-b" under the first three rules and "-w-a.b" under the last two,
    // so two names remain.
    for (const auto& candidate : candidates) {
        if (std::find(names.begin(), names.end(), candidate) == names.end()) names.push_back(candidate);
    }
    return names;
}

} // namespace tandril
