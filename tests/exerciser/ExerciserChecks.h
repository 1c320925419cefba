#pragma once

// The exerciser's checks of what a user at full speed and scale relies on: that a burst of
// keys lands in the field as typed, that a list stays where the user scrolled it, and that an
// open menu keeps the item under the pointer while the window renders behind it.

#include <QPointer>
#include <Qt>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAbstractItemView;
class QAction;
class QMenu;
class QWidget;
class QWindow;

namespace tandril::exerciser {

// A burst of keys typed into a text field as a fast typist does: the cursor is put in the
// middle of the text with the arrow keys, then the keys come in twos, each two handled one
// right after the other as keys that queued up behind a busy window are, the twos a few
// milliseconds apart (the gaps come from the seed). Nothing is waited for in between.
class BurstTyping {
public:
    BurstTyping(std::uint32_t seed, int shortestGapMilliseconds, int longestGapMilliseconds);

    // The letters and digits typed into the field known by `key` (fixed by the seed).
    QString textFor(const std::string& key, int length) const;
    // Types `text` into `field`, which has the keyboard focus, through the window in front
    // (`front`). Returns the text the field must hold afterwards; none when the field went away
    // or lost the focus on the way, or limits what it takes (a validator, a mask, a maximum
    // length): nothing can be said of it then.
    using Front = std::function<QWindow*()>;
    std::optional<QString> type(QWidget* field, const QString& text, const Front& front);

private:
    std::uint64_t next();

    std::uint64_t seed_;
    std::uint64_t state_;
    int shortestGap_;
    int longestGap_;
};

// The text a field holds (a line edit, a plain or rich text editor); empty for other widgets.
QString fieldText(const QWidget* widget);
// Whether `widget` is a text field the user can type into.
bool isTextField(const QWidget* widget);

// Watches the scroll offset of one list across the actions done on the window. The user moves
// it by scrolling; the application may move it only to show a selected row that would be out
// of sight otherwise, or because the list got shorter than the offset. Any other move throws
// away where the user was looking.
class ScrollOffsetWatch {
public:
    enum class Cause {
        // Anything else: the offset stays.
        other,
        // The user scrolled the list.
        scroll,
        // The user typed into the field that filters the list: it may end anywhere the selected
        // row shows, or at the end of a shorter list.
        filter,
    };

    // `tolerance`: how far, in pixels, the offset may move without a cause.
    explicit ScrollOffsetWatch(int tolerance = 0) : tolerance_(tolerance) {}

    // Before an action on `list` (none: nothing is watched): the moves since the start of the
    // last action are checked, then this one's start is taken. Returns what went wrong.
    std::optional<std::string> begin(QAbstractItemView* list, Cause cause, const std::string& action);
    // After the last action.
    std::optional<std::string> finish(QAbstractItemView* list) { return begin(list, Cause::other, {}); }
    // The offset as it was at the start of the last action.
    int offset() const { return offset_; }

private:
    std::optional<std::string> check(QAbstractItemView* list) const;

    int tolerance_;
    QPointer<QAbstractItemView> list_;
    int offset_ = 0;
    Cause cause_ = Cause::other;
    std::string action_;
};

// Hovers `item` of the open `menu`, has the window render behind it (`causeRender`, which says
// whether a render came), and checks that the item is still there and still highlighted, so
// that Return picks what the user is pointing at. Returns what went wrong; `note` hears of a
// hold that proved nothing (the item did not highlight, no render came).
// `where` names the menu in the messages.
std::optional<std::string> holdMenuAcrossRender(QMenu* menu, QAction* item, const std::string& where,
                                                const std::function<bool()>& causeRender,
                                                const std::function<void(const std::string&)>& note);

} // namespace tandril::exerciser
