/*
 * Folds the events of one session log, in log order, into an id, a directory, two title sources
 * and the latest time, and then builds a chat from them. The reducer only gathers; which title
 * wins and whether the directory can be used is decided when the chat is built.
 */
#include "services/chats/CopilotChatReader.h"

#include "services/chats/ChatFiles.h"
#include "services/chats/ChatText.h"

namespace tandril {

namespace {

std::optional<std::string> stringAt(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> contextCwd(const Json& data)
{
    auto context = data.find("context");
    if (context == data.end() || !context->is_object()) return std::nullopt;
    return stringAt(*context, "cwd");
}

} // namespace

void CopilotChatMetadataReducer::consume(const Json& event)
{
    auto data = event.find("data");
    // An event without a data object is dropped whole, its timestamp included.
    if (data == event.end() || !data->is_object()) return;
    if (auto type = stringAt(event, "type")) {
        if (*type == "session.start") {
            // A start event sets both fields even when it carries neither, whereas the events
            // below replace the directory only when they bring one.
            sessionID = stringAt(*data, "sessionId");
            cwd = contextCwd(*data);
        } else if (*type == "session.resume") {
            if (auto value = contextCwd(*data)) cwd = std::move(value);
        } else if (*type == "session.context_changed") {
            if (auto value = stringAt(*data, "cwd")) cwd = std::move(value);
        } else if (*type == "session.title_changed") {
            if (auto value = stringAt(*data, "title")) {
                if (auto text = chatTitleText(*value)) title = std::move(text);
            }
        } else if (*type == "user.message") {
            // An agentId key rules the message out whatever its value. A blank message leaves the
            // prompt open for the next one.
            if (!event.contains("agentId") && !prompt) {
                if (auto content = stringAt(*data, "content")) prompt = chatTitleText(*content);
            }
        }
    }
    if (auto timestamp = stringAt(event, "timestamp")) {
        if (auto date = parseInternetDateTime(*timestamp)) {
            // Events out of time order cannot move the time back.
            if (!updatedAt || *date > *updatedAt) updatedAt = *date;
        }
    }
}

std::optional<IndexedChatMetadata> copilotChatMetadata(const std::string& path,
                                                       const CopilotChatMetadataReducer& reducer)
{
    if (!reducer.sessionID || reducer.sessionID->empty()) return std::nullopt;
    IndexedChatMetadata metadata;
    auto& session = metadata.session;
    session.id = "copilot-" + *reducer.sessionID;
    session.provider = ChatSession::Provider::copilot;
    session.title = reducer.title ? *reducer.title : reducer.prompt ? *reducer.prompt : *reducer.sessionID;
    session.path = path;
    // The file date stands in only when no event had a readable time.
    session.updatedAt = reducer.updatedAt ? *reducer.updatedAt : fileModificationDate(path);
    session.providerSessionID = reducer.sessionID;
    // A relative directory leaves the chat attached to no worktree, but the chat is still
    // returned.
    if (reducer.cwd && !reducer.cwd->empty() && reducer.cwd->front() == '/') metadata.worktreePaths = {*reducer.cwd};
    return metadata;
}

} // namespace tandril
