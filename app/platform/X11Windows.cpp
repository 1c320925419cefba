#include "app/platform/X11Windows.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace tandril {
namespace {

// Replies are malloc'ed by xcb and freed by the caller.
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPointer<Reply> owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// The X-Resource extension, asked by hand (its client library is not on every desktop).
xcb_extension_t resourceExtension = {"X-Resource", 0};
constexpr uint8_t queryClientIdsRequest = 4;
constexpr uint32_t localClientPidMask = 2;

std::string localHostName()
{
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

} // namespace

struct X11Windows::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    ~Connection()
    {
        if (connection) xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) const
    {
        auto reply = owned(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // A property of 32-bit values; empty when it is missing or of another form.
    std::vector<uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        if (property == XCB_ATOM_NONE) return {};
        // Long enough for any client list or protocol list a desktop holds.
        auto reply = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1u << 16), nullptr));
        if (!reply || reply->format != 32 || reply->type != type) return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    // A text property (STRING or UTF8_STRING); none when missing.
    std::optional<std::string> text(xcb_window_t window, xcb_atom_t property) const
    {
        auto reply = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
        std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        while (!value.empty() && value.back() == '\0') value.pop_back();
        return value;
    }

    bool hasResourceExtension() const
    {
        const auto* extension = xcb_get_extension_data(connection, &resourceExtension);
        return extension && extension->present;
    }

    // The process of the client that made the window, as the server knows it (local clients
    // only); none when the server cannot tell.
    std::optional<pid_t> creatorPid(xcb_window_t window) const
    {
        if (!hasResourceExtension()) return std::nullopt;
        // Header (filled by xcb), the number of specs, then one spec: the window and the mask.
        std::array<uint32_t, 4> request{0, 1, window, localClientPidMask};
        std::array<iovec, 3> parts{};
        parts[2].iov_base = request.data();
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t protocol{1, &resourceExtension, queryClientIdsRequest, 0};
        const unsigned int sequence = xcb_send_request(connection, 0, parts.data() + 2, &protocol);
        xcb_generic_error_t* error = nullptr;
        auto reply = owned(static_cast<uint8_t*>(xcb_wait_for_reply(connection, sequence, &error)));
        std::free(error);
        if (!reply) return std::nullopt;
        auto word = [&](std::size_t byteOffset) {
            uint32_t value = 0;
            std::memcpy(&value, reply.get() + byteOffset, sizeof value);
            return value;
        };
        const std::size_t replyBytes = 32 + std::size_t{word(4)} * 4;
        const uint32_t count = word(8);
        std::size_t offset = 32;
        for (uint32_t index = 0; index < count && offset + 12 <= replyBytes; ++index) {
            const uint32_t mask = word(offset + 4);
            const uint32_t length = word(offset + 8);
            if (offset + 12 + length > replyBytes) break;
            if ((mask & localClientPidMask) && length == 4) return static_cast<pid_t>(word(offset + 12));
            offset += 12 + length;
        }
        return std::nullopt;
    }

    bool isMapped(xcb_window_t window) const
    {
        auto reply = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    void sendClientMessage(xcb_window_t destination, uint32_t eventMask, xcb_window_t window, xcb_atom_t type,
                           std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection, 0, destination, eventMask, reinterpret_cast<const char*>(&message));
    }
};

std::unique_ptr<X11Windows> X11Windows::connect(const std::string& display)
{
    if (display.empty()) return nullptr;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection->connection)) return nullptr;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->connection));
    for (int index = 0; screens.rem > 0 && index < screenNumber; ++index) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    connection->root = screens.data->root;
    return std::unique_ptr<X11Windows>(new X11Windows(std::move(connection)));
}

X11Windows::X11Windows(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Windows::~X11Windows() = default;

std::vector<X11Windows::Window> X11Windows::windowsOf(const std::set<pid_t>& pids)
{
    const Connection& x = *connection_;
    std::vector<xcb_window_t> candidates = x.values(x.root, x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (candidates.empty()) {
        // No window manager that lists its clients: the top-level windows are the root's children.
        auto tree = owned(xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            candidates.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    const xcb_atom_t machineAtom = x.atom("WM_CLIENT_MACHINE");
    const std::string host = localHostName();
    std::vector<Window> windows;
    for (xcb_window_t window : candidates) {
        // Any client may write these properties: a pid counts only for a window of this host,
        // and only when the server, where it knows the window's maker, names the same process.
        const auto pid = x.values(window, pidAtom, XCB_ATOM_CARDINAL);
        if (pid.size() != 1 || !pids.contains(static_cast<pid_t>(pid.front()))) continue;
        if (host.empty() || x.text(window, machineAtom) != host) continue;
        if (auto creator = x.creatorPid(window); creator && *creator != static_cast<pid_t>(pid.front())) continue;
        if (x.isMapped(window)) windows.push_back(window);
    }
    return windows;
}

std::size_t X11Windows::requestClose(const std::vector<Window>& windows)
{
    const Connection& x = *connection_;
    const xcb_atom_t closeWindow = x.atom("_NET_CLOSE_WINDOW");
    const auto supported = x.values(x.root, x.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const bool managerCloses =
        closeWindow != XCB_ATOM_NONE && std::find(supported.begin(), supported.end(), closeWindow) != supported.end();
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x.atom("WM_DELETE_WINDOW");
    // The source indication 2 says the request comes from a pager, that is on the user's behalf.
    constexpr uint32_t fromPager = 2;
    std::size_t asked = 0;
    for (Window window : windows) {
        if (managerCloses) {
            x.sendClientMessage(x.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, window,
                                closeWindow, {XCB_CURRENT_TIME, fromPager});
            ++asked;
            continue;
        }
        const auto taken = x.values(window, protocols, XCB_ATOM_ATOM);
        if (deleteWindow == XCB_ATOM_NONE || std::find(taken.begin(), taken.end(), deleteWindow) == taken.end()) continue;
        x.sendClientMessage(window, XCB_EVENT_MASK_NO_EVENT, window, protocols, {deleteWindow, XCB_CURRENT_TIME});
        ++asked;
    }
    // A round trip: the server has handled the requests before this connection may close.
    owned(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    return asked;
}

} // namespace tandril
