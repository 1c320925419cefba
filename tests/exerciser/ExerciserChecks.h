#pragma once

// The exerciser's checks of what a user at full speed and scale relies on: that a burst of
// keys lands in the field as typed, that keys typed right after a click change nothing stored
// that they were not aimed at, that a list stays where the user scrolled it, and that an open
// menu keeps the item under the pointer while the window renders behind it.

#include <QPointer>
#include <Qt>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
// A title or label as the user reads it: without mnemonic marks, on one line, cut to 48 letters.
QString plainLabel(QString text);
// What the user reads as `widget`'s name: its accessible name, a button's text or tooltip, a
// field's placeholder, else its object name.
QString widgetLabel(const QWidget* widget);

// Every value the application has stored, each under where it is stored
// ("database: repositoryCommands[<id>].name"), as text.
using StoredValues = std::map<std::string, QString>;

// A few keys typed right after a click on a button, as a user who clicks and goes on typing
// does: letters and Space at once, with no wait for renders, to the focus widget of the window
// in front. The letters may change a stored value only where the user had them aimed: in the
// text field that held the focus before the click (a button that takes no focus leaves it
// there), or in what the click made (a new row whose field takes the focus). A value stored
// before the click that takes them anywhere else was changed behind the user's back, as when a
// click moves the focus into a field that stores what is typed. Space on the focused button
// presses it again, which is the button's own doing; it is not pressed on another button.
class KeysAfterClick {
public:
    using Front = std::function<QWindow*()>;

    // Made before the click: where the focus is then.
    KeysAfterClick();

    // The keys typed, in order.
    static QString keys();
    // Right after the click on `button`: types the keys through the window in front, with
    // nothing run in between, and notes where each one lands.
    void type(const QWidget* button, const Front& front);
    // Once what the keys set off has settled: what changed between `before` (stored before the
    // click) and `after` that the keys were not aimed at. `click` names the click in the message.
    std::optional<std::string> judge(const StoredValues& before, const StoredValues& after, const std::string& click) const;
    // Takes back what the keys typed into each field that took them and still has the focus, as
    // the user would (Ctrl+Z). False when a field that took keys still holds them.
    bool undo(const Front& front);

private:
    struct Landing {
        QChar key;
        // Only compared: it may be gone by the time the keys are judged.
        const QWidget* widget = nullptr;
        std::string name;
        bool textField = false;
    };

    const QWidget* focusBefore_ = nullptr;
    std::string focusBeforeName_;
    std::vector<Landing> landings_;
    // The text each field that took keys held before the first of them.
    std::vector<std::pair<QPointer<QWidget>, QString>> typedInto_;
};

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
