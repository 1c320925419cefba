#pragma once

// A window that its own window-modal sheet or alert blocks still answers two things on X11:
// the window manager's close button closes it, and a press on a title of its menu bar opens
// that menu, so Quit and the application's other items stay within reach of the pointer. Qt
// drops both while the window is blocked. Everything else stays blocked, and when the window
// manager focuses the blocked window the keyboard goes back to its sheet. Main thread only.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <optional>

class QWidget;

namespace tandril {

class BlockedWindowRelay final : public QAbstractNativeEventFilter {
public:
    // Does nothing unless the application runs on X11.
    BlockedWindowRelay();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool relayPress(std::uint32_t time, std::uint32_t window, double x, double y);
    void handKeyboardToSheet(QWidget* window);

    bool onX11_ = false;
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t deleteWindowAtom_ = 0;
    // The X Input extension's major opcode; 0 without it.
    std::uint8_t inputExtension_ = 0;
    // The server time of the last press that opened a menu.
    std::optional<std::uint32_t> relayedPressTime_;
    // The window the keyboard went to last.
    std::uint32_t focused_ = 0;
};

} // namespace tandril
