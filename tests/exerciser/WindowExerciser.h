#pragma once

// Drives the running application as an impatient user does: on the surface in front (a popup,
// else the window-modal sheet or alert, else the active window) it finds what can be clicked or
// typed into, and does each once with real events delivered through the window (QTest's QWindow
// overloads, so hit-testing, popups, modality, focus and shortcuts are Qt's own). Whatever an
// action opens is explored the same way, to a bounded depth.
//
// A surface is reached again by replaying the keys of the actions that led to it from the main
// window alone. A popup that runs its own event loop (a button's menu, a nested exec()) is
// driven from inside that loop: a timer finds it there and plays the rest of the path.
//
// The order is fixed by a seed; each surface gets a bounded number of actions.
//
// Besides crashes it checks what a user at full speed relies on (ExerciserChecks.h): each text
// field also gets a burst of keys, which must land exactly as typed, in the field and in the
// storage behind it; each click on a push or tool button is followed at once by a few keys,
// which must change nothing stored that they were not aimed at; the watched list (the sidebar)
// moves only when the user scrolls it or a selected row out of sight is shown; and the first
// time each menu opens, its hovered item is held across a render and must still be there,
// highlighted.

#include "exerciser/ExerciserChecks.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractItemView;
class QFileDialog;
class QWindow;

namespace tandril {
class Application;
}

namespace tandril::exerciser {

// What the exerciser is doing, for the crash report, the watchdog and the failure messages.
// The latest lines are kept where a signal handler can write them out.
class ActionTrail {
public:
    static void record(const std::string& line);
    static std::string current();
    // Async-signal-safe: writes the latest lines to `fd`.
    static void dump(int fd);
};

// One thing the user can do on a surface.
struct Candidate {
    enum class Gesture { click, rightClick, doubleClick, key, typeAndReturn, burst };

    // Stable across rebuilt widgets and replays: where the target sits and what is done to it.
    std::string key;
    std::string description;
    Gesture gesture = Gesture::click;
    int keyCode = 0;
    // Later ranks go last on their surface: 1 closes it, 2 closes a menu, 3 destroys at once
    // (kept for the end of the run).
    int rank = 0;
    // Not empty: the action is never performed, and is reported with this reason.
    std::string skip;
    // What typeAndReturn types; empty: the probe text.
    QString text;
    // How many keys a burst types.
    int burstLength = 0;
    // A click on a push or tool button: keys follow it at once.
    bool typesAfter = false;
    QPointer<QWidget> widget;
    QPointer<QWidget> surface;
    // The point to press, in `widget`'s coordinates (for rows, menu items and tabs).
    QPoint point;
    bool hasPoint = false;
};

class WindowExerciser {
public:
    struct Exclusion {
        std::string reason;
        std::function<bool(const Candidate&)> matches;
    };

    struct Options {
        std::uint32_t seed = 32;
        int maxDepth = 4;
        int maxActionsPerSurface = 60;
        int maxActionsOnSurfaceSeenBefore = 8;
        int maxItemsPerMenu = 40;
        int settleMilliseconds = 25;
        // Text typed into each field before one of its Returns.
        QString probeText = QStringLiteral("fe");
        std::vector<Exclusion> exclusions;
        // What the user types into a file dialog (a path in the sandbox); empty: Escape only.
        std::function<QString(const QFileDialog*)> fileDialogAnswer;
        // True while the application has a render or reaction still to come.
        std::function<bool()> isBusy;
        // The burst each text field gets: this many keys (0: none), two at a time a few
        // milliseconds apart, once per field in a run.
        int burstLength = 12;
        int burstsPerField = 1;
        int shortestKeyGap = 2;
        int longestKeyGap = 4;
        // The fields where a late echo of an earlier save has most room to land (stored on
        // every key, with a read of the storage after each save) get longer bursts, more often.
        std::function<bool(const QWidget* field)> getsLongBursts;
        int longBurstLength = 40;
        int longBurstsPerField = 2;
        // Before each burst: what goes on meanwhile (a run that streams its output).
        std::function<void()> beforeBurst;
        // Returns once what the application has saved so far is in its storage.
        std::function<void()> waitForStorage;
        // Whether the application stores `field`'s text as it is typed (asked of every field
        // found, so it must be quick), and every text stored now. Such a field that shows a
        // stored text before a burst must find the text it holds after it stored too (one that
        // shows something unstored, say a tool the save rule keeps back, is not judged so).
        std::function<bool(const QWidget* field)> storesAsTyped;
        std::function<std::vector<QString>()> storedTexts;
        // Every value stored now. Set: each click on a push or tool button that leaves its
        // window in front is followed at once by the keys of KeysAfterClick, and what they
        // changed is judged the first time each button is clicked.
        std::function<StoredValues()> storedValues;
        // The list that only the user's scrolling and the showing of a selected row may move (the
        // sidebar), and the fields that filter it.
        std::function<QAbstractItemView*()> watchedList;
        std::function<bool(const QWidget* field)> filtersWatchedList;
        // Makes the application render while a menu is held open, and says whether a render
        // came. Empty: menus are not held.
        std::function<bool()> causeRender;
        // Each action on stderr as it is done.
        bool log = false;
    };

    WindowExerciser(Application& application, Options options);
    ~WindowExerciser();

    // Explores the surface that `path` leads to from the main window alone (empty: the main
    // window), doing the actions that `filter` admits there, and exploring what they open to
    // maxDepth.
    // Returns whether the surface was reached. `opened`: the surface, when it is in front now.
    bool explore(const std::vector<std::string>& path, const std::function<bool(const Candidate&)>& filter, int depth = 0,
                 QWidget* opened = nullptr);
    // Performs the actions kept for the end (those that destroy at once), each once.
    void finishDeferred();
    // The same once for each candidate `selector` admits on the surface (a tab, a sidebar row):
    // it is performed, then the surface is explored with it in the path.
    // `prepare` runs on the main window alone before each one (to undo what the last one hid).
    void exploreEach(const std::vector<std::string>& path, const std::function<bool(const Candidate&)>& selector,
                     const std::function<bool(const Candidate&)>& filter, int limit, const std::function<void()>& prepare = {});
    // The keys of a path from the main window alone, found and played step by step: each step
    // is the first candidate its predicate admits on the surface in front. Empty: no such way.
    std::vector<std::string> pathTo(const std::vector<std::function<bool(const Candidate&)>>& steps);
    // Performs the first candidate on the surface in front that `which` admits; false: none.
    bool press(const std::function<bool(const Candidate&)>& which);

    // Closes popups, sheets and the other windows, and brings the main window forward.
    void resetToMainWindow();
    // The surface in front: a popup, else the modal sheet or alert, else the active window.
    QWidget* topSurface() const;
    // What the user can do on `surface` now.
    std::vector<Candidate> candidates(QWidget* surface) const;
    void settle(int milliseconds = -1);

    // Scrolls the watched list with the mouse wheel, as the user does, until its offset reaches
    // `offset` (or the list's end); the offset it reached.
    int scrollWatchedList(int offset);
    // Checks what the last action did to the watched list; at the end of a run.
    void checkpoint();

    int actionCount() const { return actions_; }
    // What went wrong without a crash: a burst that did not land as typed, keys after a click
    // that a stored value took behind the user's back, a list that moved by itself, a held menu
    // that lost its item. Each is a failure of the run.
    const std::vector<std::string>& failures() const { return failures_; }
    // Each skipped action ("description: reason"), once.
    const std::set<std::string>& skipped() const { return skipped_; }
    const std::vector<std::string>& notes() const { return notes_; }
    // The surfaces that ran an event loop of their own (nested exec()).
    const std::set<std::string>& nestedLoops() const { return nestedLoops_; }

private:
    struct Frame {
        QPointer<QWidget> before;
        std::function<void()> pending;
        bool inGesture = true;
        int loopLevel = 0;
        QPointer<QWidget> blocking;
    };

    struct Anchor {
        QPointer<QWidget> surface;
        std::size_t length = 0;
    };

    // Plays `path` from the deepest surface on it that is still open.
    bool reach(const std::vector<std::string>& path, std::vector<Candidate>* capture);
    bool bringToFront(QWidget* surface);
    bool runSteps(const std::vector<std::string>& path, std::size_t from, std::vector<Candidate>* capture);
    void perform(const Candidate& candidate, Frame& frame);
    void deliver(const Candidate& candidate);
    void typeBurst(const Candidate& candidate);
    void clickAndType(const Candidate& candidate, QWindow* window, QPoint at);
    void watchList(ScrollOffsetWatch::Cause cause, const std::string& action);
    // The first time a menu opens: its first item is hovered and held across a render.
    void holdMenu(QWidget* surface, const std::vector<Candidate>& found);
    void rescue();
    void closeSurface(QWidget* surface);
    std::vector<QWidget*> openSurfaces() const;
    bool isNewSurface(QWidget* surface, const std::vector<QWidget*>& before) const;
    std::string order(const Candidate& candidate) const;
    void addWidgetCandidates(QWidget* surface, std::vector<Candidate>& out) const;
    void addFileDialogCandidates(QFileDialog* dialog, std::vector<Candidate>& out) const;
    void addMenuCandidates(QWidget* surface, std::vector<Candidate>& out) const;
    void admit(Candidate candidate, std::vector<Candidate>& out) const;

    Application& application_;
    Options options_;
    std::vector<Frame*> frames_;
    // The surfaces being explored, outermost first, with the length of the path to each.
    std::vector<Anchor> anchors_;
    // The windows that were active, the latest last.
    QList<QPointer<QWidget>> recentWindows_;
    bool lastStepBlocked_ = false;
    bool finishing_ = false;
    std::vector<std::pair<std::vector<std::string>, std::string>> deferred_;
    int actions_ = 0;
    std::set<std::string> skipped_;
    std::vector<std::string> notes_;
    std::set<std::string> nestedLoops_;
    // How often each surface (by class and title) has been explored.
    std::map<std::string, int> explored_;
    BurstTyping burst_;
    // How many bursts each field has had.
    std::map<std::string, int> bursts_;
    // The buttons whose following keys have been judged.
    std::set<std::string> judgedClicks_;
    ScrollOffsetWatch listWatch_;
    std::set<std::string> heldMenus_;
    std::vector<std::string> failures_;
};

} // namespace tandril::exerciser
