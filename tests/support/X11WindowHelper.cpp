// A tiny X client for the window-closing tests, on $DISPLAY:
//
//   helper window   STATE_FILE  maps a window that names its process and host (_NET_WM_PID,
//                               WM_CLIENT_MACHINE) and takes WM_DELETE_WINDOW; on that request
//                               it writes "closed" and exits 0
//   helper stubborn STATE_FILE  the same window, but it ignores the request
//   helper idle     STATE_FILE  no window at all; just runs
//   helper wm       STATE_FILE  a stand-in window manager: announces _NET_CLOSE_WINDOW and keeps
//                               _NET_CLIENT_LIST; a _NET_CLOSE_WINDOW request is logged and passed
//                               to the window as WM_DELETE_WINDOW
//
// Every mode writes "ready" once it is set up, and writes "signal N" when a signal reaches it.

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs one of four roles picked on the command line and reports progress as lines appended to a
// state file that a test can read. main stores the file's path here before installing the signal
// handlers, because both the handlers and the event loops write through it. The two X roles share
// one connection and each block in an event loop: one owns a window and answers close requests,
// the other holds the root window and turns close requests into messages for the window concerned.
// Either loop ends when the connection breaks, and a signal ends the process from any role.
const char* stateFile = nullptr;

// Opens and closes the file on each call, using plain system calls because onSignal also comes
// through here. O_APPEND keeps earlier lines, so a reader sees the whole sequence of states. If
// the file can't be opened, the line is dropped silently.
void writeState(const char* text)
{
    int fd = ::open(stateFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] auto written = ::write(fd, text, std::strlen(text));
    [[maybe_unused]] auto newline = ::write(fd, "\n", 1);
    ::close(fd);
}

// Leaves through _exit, which skips exit handlers and static destructors that could block in the
// interrupted code. SIGTERM, number 15, gives the line "signal 15" and exit status 143.
void onSignal(int number)
{
    char text[32];
    std::snprintf(text, sizeof text, "signal %d", number);
    writeState(text);
    ::_exit(128 + number);
}

// Waits for the server's reply on each call. The 0 asks the server to create a name it doesn't
// know yet; without a reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Writes any list of 32-bit values, so process ids and window ids go through it too. An empty list
// still creates the property, with length zero.
void setAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              const std::vector<uint32_t>& values)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32, static_cast<uint32_t>(values.size()),
                        values.data());
}

int runWindow(xcb_connection_t* connection, xcb_screen_t* screen, bool closes)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_CW_EVENT_MASK;
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, &events);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    // The properties are set before mapping, so whoever reacts to the map finds them in place.
    setAtoms(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, {static_cast<uint32_t>(::getpid())});
    // Zero-filled and passed one byte short, so the name stays terminated even when cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(host)), host);
    setAtoms(connection, window, protocols, XCB_ATOM_ATOM, {deleteWindow});
    xcb_map_window(connection, window);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client: a client message, type 33, arrives as
        // 161 and masks back to 33.
        const uint8_t type = event->response_type & 0x7f;
        // Where a window manager redirects mapping, this waits until it has mapped the window.
        if (type == XCB_MAP_NOTIFY) writeState("ready");
        if (type == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                // "closed" is written before the window is destroyed, so a reader may see it while
                // the window still exists. A stubborn window adds "refused" for each request and
                // keeps running.
                writeState(closes ? "closed" : "refused");
                if (closes) {
                    xcb_destroy_window(connection, window);
                    xcb_flush(connection);
                    std::free(event);
                    return 0;
                }
            }
        }
        std::free(event);
    }
    return 1;
}

int runWindowManager(xcb_connection_t* connection, xcb_screen_t* screen)
{
    const xcb_window_t root = screen->root;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Only one client may hold the redirect on a root window. With another manager running this
    // fails, and the function returns before writing "ready".
    xcb_generic_error_t* error = xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &events));
    if (error) {
        std::free(error);
        return 1;
    }
    const xcb_atom_t closeWindow = atom(connection, "_NET_CLOSE_WINDOW");
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    setAtoms(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, {closeWindow, clientList});
    std::vector<uint32_t> clients;
    // Publishes an empty list first, so readers find the property before any window is mapped.
    setAtoms(connection, root, clientList, XCB_ATOM_WINDOW, clients);
    xcb_flush(connection);
    writeState("ready");
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_REQUEST) {
            const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
            // The redirect doesn't apply to its own holder, so this maps the window instead of
            // raising another request.
            xcb_map_window(connection, window);
            clients.push_back(window);
            setAtoms(connection, root, clientList, XCB_ATOM_WINDOW, clients);
        } else if (type == XCB_DESTROY_NOTIFY) {
            // Windows leave the list when destroyed, not when unmapped. An unlisted window changes
            // nothing.
            std::erase(clients, reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            setAtoms(connection, root, clientList, XCB_ATOM_WINDOW, clients);
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* request = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (request->type == closeWindow) {
                // Both numbers are decimal: window 4194305 with source 2 gives "close 4194305
                // source 2".
                writeState(("close " + std::to_string(request->window) + " source " +
                            std::to_string(request->data.data32[1])).c_str());
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = request->window;
                message.type = protocols;
                message.data.data32[0] = deleteWindow;
                message.data.data32[1] = XCB_CURRENT_TIME;
                // An empty event mask delivers the message to the client that created the window,
                // whatever events it selected.
                xcb_send_event(connection, 0, request->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            }
        }
        xcb_flush(connection);
        std::free(event);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    stateFile = argv[2];
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2}) std::signal(number, onSignal);
    // Handled before connecting, so this mode needs no display.
    if (mode == "idle") {
        writeState("ready");
        for (;;) ::pause();
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(connection)) return 3;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Stays 2 for an unknown mode, the same status as a wrong argument count.
    int status = 2;
    if (mode == "window" || mode == "stubborn") status = runWindow(connection, screen, mode == "window");
    if (mode == "wm") status = runWindowManager(connection, screen);
    xcb_disconnect(connection);
    return status;
}
