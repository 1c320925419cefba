/*
 * Reduces a stored chat session to a small JSON state, then reads title, time and folders from it.
 * readVSCodeSession parses and prunes a whole document in one go; a log's records pass in file
 * order through parseVSCodeSessionRecord and consume(), and metadata() then gives the result. Both
 * routes use prunedVSCodeValue, so metadata() meets one shape. The key lists in keepsSessionKey,
 * prunedVSCodeValue and isRelevantVSCodePatchPath must agree, or a key kept by one is lost in
 * another. readVSCodeWorkspacePaths finds folders in the form metadata() takes for sessions
 * without their own working directory.
 */
#include "services/chats/VSCodeChatReader.h"

#include "core/PathForm.h"
#include "services/chats/ChatFiles.h"
#include "services/chats/ChatText.h"
#include "services/chats/PruningJsonParser.h"

#include <algorithm>
#include <set>

namespace tandril {

namespace {

// 8 MiB, applied to the workspace description and to the multi-root file it names.
constexpr std::uint64_t workspaceFileLimit = 8'388'608;

bool isKey(const JsonPathSegment& segment, std::string_view key)
{
    return !segment.isIndex && segment.key == key;
}

// Whether the pruning keeps `key` of an object at `path` (relative to the session root); a
// superset of prunedVSCodeValue, applied while parsing.
bool keepsSessionKey(const JsonPath& path, std::string_view key)
{
    // The root is an allow list; below root keys other than "requests" nothing is dropped here.
    if (path.empty()) {
        return key == "sessionId" || key == "customTitle" || key == "workingDirectory" || key == "creationDate" ||
               key == "requests";
    }
    if (!isKey(path[0], "requests")) return true;
    // Two steps are "requests" and an index, so `key` belongs to one request; its large remaining
    // members are skipped unbuilt.
    if (path.size() == 2) return key == "message" || key == "timestamp" || key == "agent";
    if (path.size() == 3 && isKey(path[2], "message")) return key == "text";
    if (path.size() == 3 && isKey(path[2], "agent")) return key == "extensionId";
    if (path.size() == 4 && isKey(path[2], "agent") && isKey(path[3], "extensionId")) return key == "value";
    return true;
}

// Works on bytes, so "%C3%A9" becomes the two UTF-8 bytes of one character. A malformed escape
// makes the whole result none.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Two digits must follow: in "%4" at i = 0, i + 2 equals the size 2 and the text is
        // refused. The digit check also keeps std::stoi from throwing.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return decoded;
}

std::string truncatedCharacters(const std::string& text)
{
    return prefixCharacters(text, 256);
}

// Null for a non-object or an absent key, while a key holding JSON null gives a pointer to that
// null. The pointer refers into `object` and must not outlive a change to it.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An index gives the empty string, which equals none of the key names it is compared with.
std::string segmentKey(const Json& segment)
{
    return segment.is_string() ? segment.get<std::string>() : std::string();
}

// Applies a mutation at the end of `path` from `index` on; false asks the caller to remove the
// value (an absent result).
bool applyPatch(Json& current, const Json& path, std::size_t index, const Json& record, std::int64_t kind)
{
    if (index == path.size()) {
        switch (kind) {
        case 1: {
            const Json* value = member(record, "v");
            // A set without "v" is a removal. consume() leaves "v" out when pruning yields none,
            // so setting a title that has no usable text erases the old title.
            if (!value) return false;
            current = *value;
            return true;
        }
        case 2: {
            // In place: a session log appends thousands of requests one record at a time.
            const auto count = current.is_array() ? static_cast<std::int64_t>(current.size()) : 0;
            // "i" is the length kept before appending: with 5 elements, i = 3 and two new ones,
            // elements 3 and 4 go and the result has 5 again. Without an integer "i" the elements
            // are just appended.
            const Json* cut = member(record, "i");
            if (cut && cut->is_number_integer()) {
                const auto at = cut->get<std::int64_t>();
                // A cut outside 0..count voids the whole record, so this test comes before the
                // value is turned into an array. A non-array counts as length 0.
                if (at < 0 || at > count) return true;
            }
            if (!current.is_array()) current = Json::array();
            if (cut && cut->is_number_integer()) current.erase(current.begin() + cut->get<std::int64_t>(), current.end());
            if (const Json* value = member(record, "v"); value && value->is_array()) {
                for (const auto& element : *value) current.push_back(element);
            }
            return true;
        }
        case 3:
            return false;
        default:
            return true;
        }
    }
    const Json& segment = path[index];
    if (segment.is_string() && current.is_object()) {
        const auto& key = segment.get_ref<const std::string&>();
        auto found = current.find(key);
        // Moved out rather than copied, since `requests` can be large and is passed through for
        // each record that touches it. The recursion changes only `child`, so `found` stays valid
        // until the result is put back.
        Json child = found == current.end() ? Json(nullptr) : std::move(*found);
        if (applyPatch(child, path, index + 1, record, kind)) {
            current[key] = std::move(child);
        } else if (found != current.end()) {
            current.erase(key);
        }
        return true;
    }
    if (segment.is_number_integer() && current.is_array()) {
        const auto at = segment.get<std::int64_t>();
        // An index past the end is ignored; arrays grow only through kind 2.
        if (at < 0 || at >= static_cast<std::int64_t>(current.size())) return true;
        auto& element = current[static_cast<std::size_t>(at)];
        // A removed element becomes null instead of being erased, so the indices in later records
        // still reach the same elements. A null request makes metadata() disregard the whole
        // request list.
        if (!applyPatch(element, path, index + 1, record, kind)) element = nullptr;
        return true;
    }
    // The step does not fit the value. True is needed here: false would make the caller erase the
    // parent that it has moved out and must store back.
    return true;
}

std::optional<std::string> agentExtensionID(const Json& request)
{
    const Json* agent = member(request, "agent");
    if (!agent || !agent->is_object()) return std::nullopt;
    const Json* id = member(*agent, "extensionId");
    if (!id) return std::nullopt;
    // The id occurs as a plain string or as an object with a "value" string; pruning keeps both
    // forms.
    if (id->is_string()) return id->get<std::string>();
    if (const Json* value = member(*id, "value"); value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> promptText(const Json& request)
{
    const Json* message = member(request, "message");
    if (!message) return std::nullopt;
    if (message->is_object()) {
        const Json* text = member(*message, "text");
        if (text && text->is_string()) return normalizedChatText(text->get_ref<const std::string&>());
        return std::nullopt;
    }
    if (message->is_string()) return normalizedChatText(message->get_ref<const std::string&>());
    return std::nullopt;
}

// Independent of the locale, and bytes of multi-byte characters stay as they are.
std::string lowercasedASCII(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

std::optional<std::string> vscodeFileURL(const Json& value)
{
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    const auto colon = text.find(':');
    if (colon == std::string::npos || lowercasedASCII(text.substr(0, colon)) != "file") return std::nullopt;
    std::string_view rest(text);
    rest.remove_prefix(colon + 1);
    // Cut before decoding, so an escaped "%23" or "%3F" remains part of the path.
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return percentDecoded(rest);
}

VSCodeWorkspaceFolders readVSCodeWorkspacePaths(const std::string& workspaceJSONPath)
{
    VSCodeWorkspaceFolders result;
    const auto parse = [](const std::string& path) -> std::optional<Json> {
        auto text = readRegularFile(path, workspaceFileLimit);
        if (!text) return std::nullopt;
        auto json = parseJsonPruning(*text, {.json5 = true});
        if (!json || !json->is_object()) return std::nullopt;
        return json;
    };
    auto description = parse(workspaceJSONPath);
    if (!description) return result;
    // A single folder wins; if its URL is not a local file, the "workspace" entry is still tried.
    if (const Json* folder = member(*description, "folder")) {
        if (auto path = vscodeFileURL(*folder)) {
            result.paths.push_back(*path);
            return result;
        }
    }
    const Json* workspace = member(*description, "workspace");
    auto configuration = workspace ? vscodeFileURL(*workspace) : std::nullopt;
    if (!configuration) return result;
    // Set before the file is read, so the caller learns the path even when the file is unreadable
    // or has no usable folder list.
    result.configurationPath = configuration;
    auto file = parse(*configuration);
    if (!file) return result;
    const Json* folders = member(*file, "folders");
    if (!folders || !folders->is_array()) return result;
    // Checked ahead of the main loop so that one malformed entry yields no folders rather than a
    // partial list.
    for (const auto& entry : *folders) {
        if (!entry.is_object()) return result;
    }
    const auto base = deletingLastPathComponent(*configuration);
    for (const auto& entry : *folders) {
        // "uri" goes first and "path" is the fallback when it is no local file URL; an entry with
        // neither adds nothing. Relative paths start from the folder of the multi-root file.
        if (const Json* uri = member(entry, "uri")) {
            if (auto path = vscodeFileURL(*uri)) {
                result.paths.push_back(*path);
                continue;
            }
        }
        if (const Json* path = member(entry, "path"); path && path->is_string()) {
            const auto& relative = path->get_ref<const std::string&>();
            result.paths.push_back(
                standardizePath(!relative.empty() && relative.front() == '/' ? relative : appendingPath(base, relative)));
        }
    }
    return result;
}

// `path` says what `value` is, so one function prunes a whole session (empty path) and the value
// of a single patch deep inside it. None as a result means that the caller should drop the key.
std::optional<Json> prunedVSCodeValue(const std::optional<Json>& value, const Json& path)
{
    if (!value) return std::nullopt;
    const Json& v = *value;
    const auto withKey = [&path](const char* key) {
        Json next = path;
        next.push_back(key);
        return next;
    };
    if (path.empty() && v.is_object()) {
        Json result = Json::object();
        for (const char* key : {"sessionId", "customTitle", "workingDirectory", "creationDate", "requests"}) {
            const Json* child = member(v, key);
            if (!child) continue;
            if (auto pruned = prunedVSCodeValue(*child, withKey(key))) result[key] = std::move(*pruned);
        }
        return result;
    }
    if (path.size() == 1 && path[0] == "requests" && v.is_array()) {
        Json result = Json::array();
        // One result per element keeps positions aligned with the indices in later records. The 0
        // stands for any index, as the checks below look only at the path's length and its keys.
        const Json elementPath = Json::array({"requests", 0});
        for (const auto& element : v) {
            auto pruned = prunedVSCodeValue(element, elementPath);
            result.push_back(pruned ? std::move(*pruned) : Json::object());
        }
        return result;
    }
    if (path.size() == 2 && v.is_object()) {
        Json result = Json::object();
        for (const char* key : {"message", "timestamp", "agent"}) {
            const Json* child = member(v, key);
            if (!child) continue;
            if (auto pruned = prunedVSCodeValue(*child, withKey(key))) result[key] = std::move(*pruned);
        }
        return result;
    }
    // The result always has its one key, with "" when the text or id is absent. An agent object
    // without "extensionId" thus counts in metadata() as an agent with an empty id.
    if (path.size() == 3 && v.is_object() && (path[2] == "message" || path[2] == "agent")) {
        const char* key = path[2] == "message" ? "text" : "extensionId";
        const Json* child = member(v, key);
        auto pruned = child ? prunedVSCodeValue(*child, withKey(key)) : std::nullopt;
        return Json{{key, pruned ? std::move(*pruned) : Json("")}};
    }
    const std::string last = path.empty() ? std::string() : segmentKey(path.back());
    if (last == "extensionId" && v.is_object()) {
        const Json* inner = member(v, "value");
        return Json{{"value", inner && inner->is_string() ? truncatedCharacters(inner->get<std::string>()) : ""}};
    }
    if (v.is_string() && !path.empty()) {
        if (last == "extensionId" || last == "value") return truncatedCharacters(v.get<std::string>());
        // A prompt is stored already reduced to title form, since the title is its sole use.
        if (last == "customTitle" || last == "message" || last == "text") {
            auto text = chatTitleText(v.get_ref<const std::string&>());
            if (!text) return std::nullopt;
            return Json(std::move(*text));
        }
    }
    // Ids, dates and values of an unexpected type pass unchanged, which is why metadata() checks
    // types again.
    return v;
}

// Tells whether a patch at `k` can change the pruned state: ["requests", 0, "agent",
// "extensionId", "value"] can, ["requests", 0, "response"] cannot.
bool isRelevantVSCodePatchPath(const Json& k)
{
    if (!k.is_array()) return false;
    if (k.empty()) return true;
    if (!k[0].is_string()) return false;
    const auto& first = k[0].get_ref<const std::string&>();
    if (k.size() == 1 &&
        (first == "sessionId" || first == "customTitle" || first == "workingDirectory" || first == "creationDate")) {
        return true;
    }
    if (first != "requests") return false;
    if (k.size() <= 2) return true;
    const std::string third = segmentKey(k[2]);
    if (k.size() == 3) return third == "message" || third == "timestamp" || third == "agent";
    const std::string fourth = segmentKey(k[3]);
    if (k.size() == 4 && third == "message" && fourth == "text") return true;
    if (third == "agent" && fourth == "extensionId") {
        return k.size() == 4 || (k.size() == 5 && segmentKey(k[4]) == "value");
    }
    return false;
}

void VSCodeChatMetadataReducer::consume(const Json& record)
{
    const Json* kind = member(record, "kind");
    const Json* value = member(record, "v");
    // Kind 0 is a full snapshot that replaces the state; without "v" it clears it. Patches that
    // come before a snapshot have nothing to apply to and are ignored.
    if (kind && kind->is_number_integer() && kind->get<std::int64_t>() == 0) {
        state = value ? prunedVSCodeValue(*value, Json::array()) : std::nullopt;
        return;
    }
    if (!state) return;
    const Json* path = member(record, "k");
    if (!path || !path->is_array() || path->size() >= 64 || !isRelevantVSCodePatchPath(*path)) return;
    // -1 matches no kind in applyPatch, so a missing or non-integer kind sets, appends and deletes
    // nothing.
    const std::int64_t kindValue = kind && kind->is_number_integer() ? kind->get<std::int64_t>() : -1;
    Json patch = Json::object();
    if (const Json* cut = member(record, "i")) patch["i"] = *cut;
    if (value) {
        if (auto pruned = prunedVSCodeValue(*value, *path)) patch["v"] = std::move(*pruned);
    }
    // False comes back only when the path is empty and the root itself is removed; nested removals
    // are settled inside. Later patches are then ignored until the next snapshot.
    if (!applyPatch(*state, *path, 0, patch, kindValue)) state.reset();
}

std::optional<IndexedChatMetadata> VSCodeChatMetadataReducer::metadata(
    const std::string& sessionFilePath, const std::vector<std::string>& workspacePaths) const
{
    if (!state || !state->is_object() || state->empty()) return std::nullopt;
    const Json* sessionID = member(*state, "sessionId");
    if (!sessionID || !sessionID->is_string() || sessionID->get_ref<const std::string&>().empty()) return std::nullopt;

    // Pointers into `state`, valid because this method does not change it.
    std::vector<const Json*> requests;
    if (const Json* list = member(*state, "requests"); list && list->is_array()) {
        for (const auto& request : *list) {
            // One non-object discards the whole list, and the session is then treated as having no
            // requests.
            if (!request.is_object()) {
                requests.clear();
                break;
            }
            requests.push_back(&request);
        }
    }

    IndexedChatMetadata metadata;
    const Json* workingDirectory = member(*state, "workingDirectory");
    // The presence of the key decides, not its usability: a working directory that is no local
    // file URL leaves the paths empty instead of falling back to the workspace.
    if (workingDirectory) {
        if (auto path = vscodeFileURL(*workingDirectory)) metadata.worktreePaths = {*path};
    } else {
        metadata.worktreePaths = workspacePaths;
    }
    bool sawAgent = false;
    bool passes = false;
    for (const auto* request : requests) {
        if (auto id = agentExtensionID(*request)) {
            sawAgent = true;
            // One request with this agent is enough, and so is a session in which no request names
            // an agent. If only other agents appear, the folders are cleared but the metadata is
            // still returned.
            if (lowercasedASCII(*id) == "github.copilot-chat") passes = true;
        }
    }
    if (!sawAgent) passes = true;
    if (requests.empty() || !passes) metadata.worktreePaths.clear();
    metadata.usesWorkspacePaths = !workingDirectory && !requests.empty() && passes;

    std::optional<std::string> firstPrompt;
    std::optional<double> latest;
    for (const auto* request : requests) {
        if (!firstPrompt) firstPrompt = promptText(*request);
        if (const Json* timestamp = member(*request, "timestamp"); timestamp && timestamp->is_number()) {
            const double milliseconds = timestamp->get<double>();
            // The largest timestamp counts, not the last, so request order does not matter. Values
            // are milliseconds: 1500 becomes 1.5 seconds below.
            if (!latest || milliseconds > *latest) latest = milliseconds;
        }
    }
    auto& session = metadata.session;
    if (latest) {
        session.updatedAt = Date(std::chrono::duration<double>(*latest / 1000.0));
    } else if (const Json* created = member(*state, "creationDate"); created && created->is_number()) {
        session.updatedAt = Date(std::chrono::duration<double>(created->get<double>() / 1000.0));
    } else {
        session.updatedAt = fileModificationDate(sessionFilePath);
    }
    std::optional<std::string> customTitle;
    if (const Json* title = member(*state, "customTitle"); title && title->is_string()) {
        customTitle = chatTitleText(title->get_ref<const std::string&>());
    }
    session.title = customTitle            ? *customTitle
                    : firstPrompt          ? truncatedChatTitle(*firstPrompt)
                                           : sessionID->get<std::string>();
    // The id is the path without extension and dot: "/s/a.jsonl" has 10 characters, less 5 and 1
    // leaves "/s/a". "/s/a.json" gives the same id, so a session keeps it across both file forms.
    const auto extension = pathExtension(sessionFilePath);
    session.id = "copilot-vscode-" +
                 (extension.empty() ? sessionFilePath
                                    : sessionFilePath.substr(0, sessionFilePath.size() - extension.size() - 1));
    session.provider = ChatSession::Provider::copilotVSCode;
    session.path = sessionFilePath;
    session.providerSessionID = sessionID->get<std::string>();
    return metadata;
}

bool parseVSCodeSessionRecord(std::string_view text, Json& record)
{
    // A first pass skips "v" to learn where the value goes; the second keeps of "v" only what the
    // reducer would keep of it there. A value at an irrelevant path, or of a deletion, is not built.
    static const JsonKeyFilter withoutValue = [](const JsonPath& path, std::string_view key) {
        // Only the record's own "v" is skipped; a "v" deeper down is kept.
        return !(path.empty() && key == "v");
    };
    auto head = parseJsonPruning(text, {.filter = &withoutValue});
    if (!head || !head->is_object()) return false;
    const Json* kind = member(*head, "kind");
    const std::int64_t kindValue = kind && kind->is_number_integer() ? kind->get<std::int64_t>() : -1;
    const Json* k = member(*head, "k");
    // Must accept whatever consume() would apply. If a set were refused here, its record would
    // arrive without "v" and be taken as a removal.
    const bool needsValue =
        kindValue == 0 || ((kindValue == 1 || kindValue == 2) && k && k->is_array() && k->size() < 64 &&
                           isRelevantVSCodePatchPath(*k));
    if (!needsValue) {
        record = std::move(*head);
        return true;
    }
    // Owns the text that the views in `prefix` point to. It is filled completely before the first
    // view is taken, because growing it could move the strings.
    std::vector<std::string> prefixKeys;
    JsonPath prefix;
    if (kindValue != 0) {
        prefixKeys.reserve(k->size());
        for (const auto& segment : *k) prefixKeys.push_back(segmentKey(segment));
        for (std::size_t i = 0; i < k->size(); ++i) prefix.push_back({prefixKeys[i], !(*k)[i].is_string()});
    }
    const JsonKeyFilter sessionFilter = [&prefix](const JsonPath& path, std::string_view key) {
        if (path.empty()) return key == "kind" || key == "k" || key == "v" || key == "i";
        // Swaps the record's own key for the patch path. With k = ["requests"], an object at "v",
        // 0 is judged as "requests", 0, so its "message" is kept and its "response" dropped.
        JsonPath relative = prefix;
        relative.insert(relative.end(), path.begin() + 1, path.end());
        return keepsSessionKey(relative, key);
    };
    auto full = parseJsonPruning(text, {.filter = &sessionFilter});
    if (!full || !full->is_object()) return false;
    record = std::move(*full);
    return true;
}

std::optional<IndexedChatMetadata> readVSCodeSession(const std::string& sessionFilePath,
                                                     const std::vector<std::string>& workspacePaths)
{
    auto text = readRegularFile(sessionFilePath, vscodeDocumentLimit);
    if (!text) return std::nullopt;
    static const JsonKeyFilter filter = keepsSessionKey;
    auto document = parseJsonPruning(*text, {.json5 = true, .filter = &filter});
    // Frees up to 128 MiB of text before the remaining work.
    text.reset();
    if (!document || !document->is_object()) return std::nullopt;
    VSCodeChatMetadataReducer reducer;
    // The parse filter only drops keys; this second pass also shortens ids and reduces titles and
    // prompts.
    reducer.state = prunedVSCodeValue(*document, Json::array());
    return reducer.metadata(sessionFilePath, workspacePaths);
}

std::vector<std::string> vscodeSessionFileNames(const std::vector<std::string>& entries)
{
    // Collected in a pass of its own, since a log may be listed after its document: "a.json",
    // "b.json", "a.jsonl" gives "b.json", "a.jsonl". Taking both would yield two chats with one
    // id.
    std::set<std::string> logStems;
    for (const auto& entry : entries) {
        if (pathExtension(entry) == "jsonl") logStems.insert(pathStem(entry));
    }
    std::vector<std::string> selected;
    for (const auto& entry : entries) {
        const auto extension = pathExtension(entry);
        if (extension == "jsonl" || (extension == "json" && !logStems.count(pathStem(entry)))) {
            selected.push_back(entry);
        }
    }
    return selected;
}

} // namespace tandril
