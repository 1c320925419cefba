/*
 * Walks an application's visible surfaces as a user would, clicking and typing on what it finds,
 * and gathers failures and notes along the way. On each surface it lists the possible gestures
 * under stable text keys, takes the next one in a seeded order and descends into whatever that
 * opens. A path is a list of such keys, so a surface that has closed is reached again by replaying
 * the keys from the deepest surface still open, or from the main window. When a gesture starts an
 * event loop of its own, a timer plays the rest of the path from inside that loop and then closes
 * the surface. Waits between gestures let saves, renders and late windows arrive before the next
 * choice, and the open anchors, running gestures and counts are shared by the whole recursion.
 */
#include "exerciser/WindowExerciser.h"

#include "app/Application.h"
#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidgetAction>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace tandril::exerciser {
namespace {

// --- The trail -----------------------------------------------------------------------------

constexpr std::size_t trailLines = 12;
// Bytes per line, including the newline and the terminating zero, so a recorded line keeps at most
// 238 bytes of its text.
constexpr std::size_t trailWidth = 240;
// Fixed static storage, so that dumping the trail needs no allocation.
std::array<std::array<char, trailWidth>, trailLines> trail{};
// Counts all lines recorded so far and is not wrapped itself; the slot is this count modulo
// trailLines. After 15 records the next line goes to slot 3, which then holds the oldest of the
// twelve.
std::size_t trailNext = 0;
std::mutex trailMutex;

// --- Labels and places ---------------------------------------------------------------------

std::string segment(const QWidget* widget)
{
    // Class and label together form one step of a candidate's key. A widget whose label changes
    // therefore gets a new key and counts as something not yet tried.
    return std::string(widget->metaObject()->className()) + "{" + widgetLabel(widget).toStdString() + "}";
}

// Where `widget` sits below `root`: each ancestor's class and label, and its place among its
// siblings of the same class and label.
std::string place(const QWidget* widget, const QWidget* root)
{
    // Gathered from the widget outwards and joined in reverse, which gives for example
    // "/QFrame{}#0/QPushButton{Save}#1" for the second such button in the first unlabelled frame.
    std::vector<std::string> parts;
    for (const QWidget* at = widget; at && at != root; at = at->parentWidget()) {
        // The index counts only earlier siblings with the same class and label, so adding or
        // removing unrelated siblings leaves the key alone and a recorded path can still be
        // replayed.
        const std::string own = segment(at);
        int index = 0;
        if (const QWidget* parent = at->parentWidget()) {
            for (const QObject* sibling : parent->children()) {
                if (sibling == at) break;
                const auto* widgetSibling = qobject_cast<const QWidget*>(sibling);
                if (widgetSibling && segment(widgetSibling) == own) ++index;
            }
        }
        parts.push_back(own + "#" + std::to_string(index));
    }
    std::string joined;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) joined += "/" + *it;
    return joined;
}

// Serves for messages and also as the key under which visits to a surface are counted, so two
// surfaces with the same class and title count as one. A null surface gives "nothing", which lets
// callers pass topSurface() unchecked.
std::string surfaceName(const QWidget* surface)
{
    if (!surface) return "nothing";
    QString title = surface->windowTitle();
    if (title.isEmpty()) {
        if (const auto* menu = qobject_cast<const QMenu*>(surface)) title = plainLabel(menu->title());
    }
    std::string name = surface->metaObject()->className();
    if (!title.isEmpty()) name += " “" + title.toStdString() + "”";
    return name;
}

// A menu by what it belongs to (the widget that opens it) and its first item, which tells
// the menus of one widget apart (a row's menu from a repository's).
std::string menuIdentity(const QMenu* menu)
{
    // The result is the key in heldMenus_: menus that come out with the same identity are held
    // open across a render only once. A menu without a plain item is known by its name and owner
    // alone.
    std::string name = surfaceName(menu);
    if (const auto* parent = qobject_cast<const QMenu*>(menu->parentWidget())) {
        name += " of " + surfaceName(parent);
    } else if (const QWidget* owner = menu->parentWidget()) {
        name += " of " + segment(owner);
    }
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
        return name + " (“" + plainLabel(action->text()).toStdString() + "”…)";
    }
    return name;
}

// Matches substrings and ignores case, so "Delete" also matches "Deleted items". A word passed
// here should be distinctive enough not to turn up inside unrelated labels.
bool mentionsAny(const QString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); });
}

// Closing actions go late on their surface: what can be tried on a surface is tried before it
// closes. One that destroys at once (no "…": it asks nothing more) is kept for the end of the
// run, so that a deletion does not take the rest of the workspace away.
int rankOf(const QString& text)
{
    // Tested before the closing words, so a label with both, such as "Discard and Close", is
    // treated as destructive and gets 3. "Delete…" gets 0, as it only opens a question, while
    // "Delete Branch" gets 3.
    if (mentionsAny(text, {"Delete", "Remove", "Discard", "Clean Up", "Force", "Prune", "Forget", "Reset", "Trash"})) {
        // One that asks first ("…") only opens the question.
        return text.endsWith(QStringLiteral("…")) || text.endsWith(QStringLiteral("...")) ? 0 : 3;
    }
    // "OK" is compared as the whole label: as a case-insensitive substring it would also match
    // words such as "Look" or "Token".
    if (mentionsAny(text, {"Cancel", "Close", "Done", "Dismiss", "Not Now", "Hide"}) || text == QLatin1String("OK")) return 1;
    return 0;
}

// The highest rank. explore puts candidates of this rank on the deferred list instead of
// performing them, until finishDeferred runs.
constexpr int destroysAtOnce = 3;

bool isPopup(const QWidget* widget)
{
    // The window type is a multi-bit field that shares bits between types, so it has to be masked
    // and compared as a whole; testing it with a plain "and" against Qt::Popup would accept
    // ordinary windows too.
    return widget && (widget->windowFlags() & Qt::WindowType_Mask) == Qt::Popup;
}

// Turns a candidate key into a number that depends only on the seed and the bytes of the key. The
// same seed thus gives the same order of actions in each run, and another seed gives a different
// walk.
std::uint64_t hashed(std::uint32_t seed, const std::string& text)
{
    std::uint64_t hash = 1469598103934665603ull ^ seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The name becomes part of the candidate's key as well as its description. A key added to
// fieldKeys needs a name of its own here, since two keys falling through to the default would
// share one candidate key and only one of them would be tried.
const char* keyName(int key)
{
    switch (key) {
    case Qt::Key_Return: return "Return";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Space: return "Space";
    case Qt::Key_Tab: return "Tab";
    default: return "key";
    }
}

constexpr std::array<int, 4> fieldKeys{Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Tab};
// Bounds the work per view: each row yields up to four candidates, so ten rows already give up to
// forty.
constexpr int rowsPerView = 10;

} // namespace

// --- ActionTrail ---------------------------------------------------------------------------

void ActionTrail::record(const std::string& line)
{
    // The copy is made under the lock, so current() does not see a half-written line.
    std::lock_guard lock(trailMutex);
    auto& slot = trail[trailNext % trailLines];
    // Longer lines are cut, which leaves two bytes for the newline and the terminating zero
    // written below.
    const std::size_t length = std::min(line.size(), trailWidth - 2);
    std::memcpy(slot.data(), line.data(), length);
    slot[length] = '\n';
    slot[length + 1] = '\0';
    ++trailNext;
}

// Gives the last recorded line without its newline, or "start-up" when nothing has been recorded
// yet.
std::string ActionTrail::current()
{
    std::lock_guard lock(trailMutex);
    if (trailNext == 0) return "start-up";
    std::string line = trail[(trailNext - 1) % trailLines].data();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Unlike record and current, this takes no lock and allocates nothing: it only writes fixed
// buffers to the descriptor, so it does not wait when trailMutex is already held.
void ActionTrail::dump(int fd)
{
    const char header[] = "window exerciser: the last actions, oldest first:\n";
    [[maybe_unused]] auto ignored = ::write(fd, header, sizeof header - 1);
    const std::size_t count = std::min(trailNext, trailLines);
    // Starts at the oldest line still kept. With 15 recorded, count is 12 and i runs from 3 to 14;
    // with 5 recorded, it runs from 0 to 4.
    for (std::size_t i = trailNext - count; i < trailNext; ++i) {
        const auto& slot = trail[i % trailLines];
        ignored = ::write(fd, "  ", 2);
        // Each slot already ends in a newline, so none is added. The length is bounded by the
        // slot's width.
        ignored = ::write(fd, slot.data(), ::strnlen(slot.data(), trailWidth));
    }
}

// --- WindowExerciser -----------------------------------------------------------------------

WindowExerciser::WindowExerciser(Application& application, Options options)
    : application_(application)
    , options_(std::move(options))
    , burst_(options_.seed, options_.shortestKeyGap, options_.longestKeyGap)
{
}

WindowExerciser::~WindowExerciser() = default;

// Lets the event loop run after a gesture and then sees to it that some window is active. A
// negative argument means the wait from the options. Most other methods rely on this before they
// ask topSurface() what is in front.
void WindowExerciser::settle(int milliseconds)
{
    QTest::qWait(milliseconds < 0 ? options_.settleMilliseconds : milliseconds);
    // What an action opens may come a render later: the user sees it before the next action.
    if (options_.isBusy) {
        // The extra wait ends as soon as the application is idle and is capped at 300 ms, so an
        // application that stays busy does not stall the run.
        QElapsedTimer waited;
        waited.start();
        while (options_.isBusy() && waited.elapsed() < 300) QTest::qWait(5);
    }
    // The offscreen platform activates nothing when the window in front closes; a window
    // manager activates the one that was active before it.
    if (QWidget* active = QApplication::activeWindow()) {
        // Moves the active window to the end, so the list holds each window once, ordered from
        // least to most recently active.
        recentWindows_.removeAll(active);
        recentWindows_.append(active);
    } else if (!QApplication::activePopupWidget()) {
        // Entries of windows that are gone have become null and must be dropped before the loop
        // below dereferences them.
        recentWindows_.removeAll(nullptr);
        // An open modal widget comes first, because it blocks input to the windows behind it.
        // After it come the most recently active visible window and then the main window.
        QWidget* next = QApplication::activeModalWidget();
        for (qsizetype i = recentWindows_.size() - 1; !next && i >= 0; --i) {
            if (recentWindows_[i]->isVisible()) next = recentWindows_[i];
        }
        if (!next && application_.mainWindow() && application_.mainWindow()->isVisible()) next = application_.mainWindow();
        if (next) {
            next->activateWindow();
            QTest::qWait(1);
        }
    }
}

// The surface that would receive the user's next input: a popup grabs it before a modal widget,
// and a modal widget before the active window. With nothing active the main window stands in,
// which may be null.
QWidget* WindowExerciser::topSurface() const
{
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return application_.mainWindow();
}

// A snapshot taken before an action. explore compares it with what is in front afterwards to tell
// a surface that was opened from one that merely came forward.
std::vector<QWidget*> WindowExerciser::openSurfaces() const
{
    std::vector<QWidget*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) open.push_back(widget);
    }
    return open;
}

bool WindowExerciser::isNewSurface(QWidget* surface, const std::vector<QWidget*>& before) const
{
    // Only addresses are compared, so `before` may hold surfaces that have been closed or
    // destroyed since the snapshot.
    return std::find(before.begin(), before.end(), surface) == before.end();
}

// Excluded candidates are still added, with their reason, so that explore can report them as
// skipped. A reason set by the caller stays, and otherwise the first matching exclusion supplies
// it.
void WindowExerciser::admit(Candidate candidate, std::vector<Candidate>& out) const
{
    if (candidate.skip.empty()) {
        for (const auto& exclusion : options_.exclusions) {
            if (exclusion.matches(candidate)) {
                candidate.skip = exclusion.reason;
                break;
            }
        }
    }
    out.push_back(std::move(candidate));
}

void WindowExerciser::addFileDialogCandidates(QFileDialog* dialog, std::vector<Candidate>& out) const
{
    // Qt's own dialog: its browser would wander outside the sandbox, so the user types a path.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Without an answer the dialog offers only Escape; without a visible name field it offers
    // nothing at all.
    const QString answer = options_.fileDialogAnswer ? options_.fileDialogAnswer(dialog) : QString();
    if (!field || !field->isVisible()) return;
    const std::string where = surfaceName(dialog);
    if (!answer.isEmpty()) {
        Candidate choose;
        choose.key = "fileNameEdit:choose";
        choose.description = "choosing “" + answer.toStdString() + "” in " + where;
        choose.gesture = Candidate::Gesture::typeAndReturn;
        choose.text = answer;
        choose.widget = field;
        choose.surface = dialog;
        admit(std::move(choose), out);
    }
    Candidate cancel;
    cancel.key = "fileNameEdit:Escape";
    cancel.description = "Escape in " + where;
    cancel.gesture = Candidate::Gesture::key;
    cancel.keyCode = Qt::Key_Escape;
    // Rank 1 against the 0 of choosing a path: the answer is tried before the dialog is cancelled.
    cancel.rank = 1;
    cancel.widget = field;
    cancel.surface = dialog;
    admit(std::move(cancel), out);
}

// Lists what can be done with each usable widget of a surface. The branches run from special to
// general, and a widget takes the first that fits, so reordering them changes which gestures it
// gets.
void WindowExerciser::addWidgetCandidates(QWidget* surface, std::vector<Candidate>& out) const
{
    if (auto* dialog = qobject_cast<QFileDialog*>(surface)) {
        addFileDialogCandidates(dialog, out);
        return;
    }
    const std::string where = surfaceName(surface);
    for (QWidget* widget : surface->findChildren<QWidget*>()) {
        // Menus and dialogs parented to a widget here are found as children too, but they are
        // windows of their own; their contents would not answer to clicks sent to this surface.
        if (widget->window() != surface || !widget->isVisible() || !widget->isEnabled()) continue;
        const std::string at = place(widget, surface);
        // The key is the widget's place plus the kind of gesture, so one widget can offer several
        // candidates. The description goes to logs and reports, while replay goes by the key
        // alone.
        auto make = [&](Candidate::Gesture gesture, const std::string& what, const std::string& how) {
            Candidate candidate;
            candidate.key = at + ":" + how;
            candidate.description = what + " in " + where;
            candidate.gesture = gesture;
            candidate.widget = widget;
            candidate.surface = surface;
            return candidate;
        };
        const QString text = widgetLabel(widget);
        const std::string named = "“" + text.toStdString() + "”";

        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The tab bar's own scroll arrows are part of the tab bar.
            if (qobject_cast<QTabBar*>(widget->parentWidget())) continue;
            Candidate candidate = make(Candidate::Gesture::click, "button " + named, "click");
            candidate.rank = rankOf(text);
            if (mentionsAny(text, {"Quit"})) candidate.skip = "quits the application";
            // Check boxes and radio buttons answer to their indicator and label, not their whole width.
            if (button->inherits("QCheckBox") || button->inherits("QRadioButton")) {
                candidate.point = QPoint(std::min(8, button->width() / 2), button->height() / 2);
                candidate.hasPoint = true;
            }
            // Only push buttons and tool buttons get keys typed right after the click, and deliver
            // does that only when the options supply the stored values. Check boxes and radio
            // buttons are just clicked.
            candidate.typesAfter = qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button);
            admit(std::move(candidate), out);
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
                const std::string tab = plainLabel(tabs->tabText(i)).toStdString();
                Candidate candidate = make(Candidate::Gesture::click, "tab “" + tab + "”", "tab{" + tab + "}");
                // tabRect is in the tab bar's coordinates, which is what deliver expects of a
                // candidate's point.
                candidate.point = tabs->tabRect(i).center();
                candidate.hasPoint = true;
                admit(std::move(candidate), out);
            }
        } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : bar->actions()) {
                // An entry without a menu gets no candidate, since the click is meant to open one.
                if (!action->isVisible() || !action->isEnabled() || !action->menu()) continue;
                const std::string title = plainLabel(action->text()).toStdString();
                Candidate candidate = make(Candidate::Gesture::click, "menu “" + title + "”", "menu{" + title + "}");
                candidate.point = bar->actionGeometry(action).center();
                candidate.hasPoint = true;
                admit(std::move(candidate), out);
            }
        } else if (isTextField(widget)) {
            // The line edit inside a combo box or spin box is the field the user types into.
            const std::string field = "field " + named;
            Candidate typed = make(Candidate::Gesture::typeAndReturn, field + " (typing “" + options_.probeText.toStdString() + "”, Return)",
                                   "type+Return");
            // Return submits and Escape closes: both go after the rest of the surface.
            typed.rank = 1;
            admit(std::move(typed), out);
            // Must be the same string that make builds for the burst candidate, because typeBurst
            // counts under the candidate's key. If the two differed, the limit below would never
            // be reached.
            const std::string burstKey = at + ":burst";
            const bool long_ = options_.getsLongBursts && options_.getsLongBursts(widget);
            const int length = long_ ? options_.longBurstLength : options_.burstLength;
            const int times = long_ ? options_.longBurstsPerField : options_.burstsPerField;
            const auto had = bursts_.find(burstKey);
            // Once the field has had its bursts the candidate is no longer listed. The lookup uses
            // find because this method is const and must not create an entry.
            if (length > 0 && (had == bursts_.end() || had->second < times)) {
                Candidate burst = make(Candidate::Gesture::burst, field + " (a burst of " + std::to_string(length) + " keys)", "burst");
                burst.burstLength = length;
                admit(std::move(burst), out);
            }
            for (int key : fieldKeys) {
                Candidate pressed = make(Candidate::Gesture::key, field + " (" + keyName(key) + ")", keyName(key));
                pressed.keyCode = key;
                // Space and Tab keep rank 0 and go early, while Return and Escape may submit or
                // close the surface and wait until the rest has been tried.
                pressed.rank = key == Qt::Key_Escape || key == Qt::Key_Return ? 1 : 0;
                admit(std::move(pressed), out);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // An editable combo box gets no candidate of its own here: its line edit is visited
            // separately and handled as a text field.
            if (!combo->isEditable()) admit(make(Candidate::Gesture::click, "pop-up button " + named, "click"), out);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            if (!view->model()) continue;
            const bool inPopup = isPopup(surface);
            // The rows on show, top to bottom, as far as rowsPerView.
            std::vector<QModelIndex> rows;
            // A std::function, since the lambda calls itself for child rows. Rows are gathered
            // parent first, and the limit counts rows of all levels together.
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                for (int row = 0; row < view->model()->rowCount(parent) && int(rows.size()) < rowsPerView; ++row) {
                    const QModelIndex index = view->model()->index(row, 0, parent);
                    if (!index.isValid()) continue;
                    const QRect rect = view->visualRect(index);
                    // Rows in a collapsed branch have an empty rectangle, and rows scrolled away
                    // lie outside the viewport. Both are left out because a user could not click
                    // them.
                    if (rect.isEmpty() || !rect.intersects(view->viewport()->rect())) continue;
                    rows.push_back(index);
                    if (view->model()->hasChildren(index)) walk(index);
                }
            };
            walk({});
            std::map<std::string, int> seenRows;
            for (const QModelIndex& index : rows) {
                // A row is named by its first text (a check box column has none), its parents'
                // and its place among rows of the same name.
                std::string path;
                for (QModelIndex at = index; at.isValid(); at = at.parent()) {
                    QString text;
                    // Stops at the first column that has text. The path is built from the row up
                    // to the top level, so each ancestor is put in front: "/main" becomes
                    // "/project/main".
                    for (int column = 0; text.isEmpty() && column < view->model()->columnCount(at.parent()); ++column) {
                        text = at.siblingAtColumn(column).data(Qt::DisplayRole).toString();
                    }
                    path = "/" + plainLabel(text).toStdString() + path;
                }
                // The first row of a name keeps the bare path and later ones get a number: two
                // rows "/main" become "/main" and "/main#1".
                if (const int same = seenRows[path]++; same > 0) path += "#" + std::to_string(same);
                const QRect rect = view->visualRect(index);
                // visualRect is relative to the viewport, but the candidate's widget is the view.
                // Without this mapping a header or frame would shift the click onto another row.
                const QPoint point = view->viewport()->mapTo(view, rect.center());
                using Gesture = Candidate::Gesture;
                if ((index.flags() & Qt::ItemIsUserCheckable) && (index.flags() & Qt::ItemIsEnabled) && !inPopup) {
                    // Where the style puts the cell's check box.
                    QStyleOptionViewItem option;
                    // The style computes the layout from these fields: without the check indicator
                    // feature it would reserve no box, and whether there is text can affect where
                    // the box goes.
                    option.initFrom(view->viewport());
                    option.rect = rect;
                    option.features = QStyleOptionViewItem::HasCheckIndicator;
                    if (!index.data(Qt::DisplayRole).toString().isEmpty()) option.features |= QStyleOptionViewItem::HasDisplay;
                    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
                    Candidate check = make(Gesture::click, "check box of row “" + path + "”", "row{" + path + "}:check");
                    // If the style gives no usable rectangle, the centre of the cell is clicked
                    // instead.
                    check.point = view->viewport()->mapTo(view, box.isValid() ? box.center() : rect.center());
                    check.hasPoint = true;
                    admit(std::move(check), out);
                }
                for (auto [gesture, how] : {std::pair{Gesture::click, "click"}, std::pair{Gesture::rightClick, "right-click"},
                                            std::pair{Gesture::doubleClick, "double-click"}}) {
                    // Rows in a popup are only clicked, since a popup list is there to pick from.
                    if (inPopup && gesture != Gesture::click) continue;
                    Candidate candidate = make(gesture, std::string(how) + " on row “" + path + "”", "row{" + path + "}:" + how);
                    candidate.point = point;
                    candidate.hasPoint = true;
                    admit(std::move(candidate), out);
                }
            }
            if (!inPopup && !rows.empty()) {
                for (int key : fieldKeys) {
                    Candidate pressed = make(Candidate::Gesture::key, std::string("list ") + keyName(key), keyName(key));
                    pressed.keyCode = key;
                    // The keys are sent after a click on the first row on show, so the list has
                    // the focus and a current row. One set per view is enough, so these keys do
                    // not name a row.
                    pressed.point = view->viewport()->mapTo(view, view->visualRect(rows.front()).center());
                    pressed.hasPoint = true;
                    pressed.rank = key == Qt::Key_Escape ? 1 : 0;
                    admit(std::move(pressed), out);
                }
            }
        } else if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor) {
            // Catches clickable widgets that are no buttons, such as labels acting as links. The
            // attribute is tested because cursor() otherwise reports the cursor inherited from a
            // parent.
            admit(make(Candidate::Gesture::click, widget->metaObject()->className() + std::string(" ") + named, "click"), out);
        }
    }
}

// Lists the usable items of a menu and adds nothing for other surfaces, so candidates can call it
// for each surface.
void WindowExerciser::addMenuCandidates(QWidget* surface, std::vector<Candidate>& out) const
{
    auto* menu = qobject_cast<QMenu*>(surface);
    if (!menu) return;
    const std::string where = surfaceName(surface);
    std::map<std::string, int> seen;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
        if (qobject_cast<QWidgetAction*>(action)) continue; // its widget is a field of the menu
        const QRect rect = menu->actionGeometry(action);
        if (rect.isEmpty()) continue;
        const QString text = plainLabel(action->text());
        const std::string title = text.toStdString();
        Candidate candidate;
        // Numbered from 0 among the usable items with the same title, so two items "Open" become
        // "item{Open}#0" and "item{Open}#1".
        candidate.key = "item{" + title + "}#" + std::to_string(seen[title]++);
        candidate.description = (action->menu() ? "submenu “" : "item “") + title + "” of " + where;
        candidate.widget = menu;
        candidate.surface = surface;
        candidate.point = rect.center();
        candidate.hasPoint = true;
        // An item closes its menu: the menu's own fields (a search field) are tried first.
        candidate.rank = std::max(rankOf(text), 2);
        const auto quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
        // Role, label and shortcut are each enough: an item may end the program without having the
        // word in its label.
        if (action->menuRole() == QAction::QuitRole || mentionsAny(text, {"Quit"}) ||
            (!action->shortcut().isEmpty() && quitKeys.contains(action->shortcut()))) {
            candidate.skip = "quits the application";
        }
        admit(std::move(candidate), out);
    }
}

// The list describes this moment only. Its widgets and points go stale once an action changes the
// surface, so callers list again after each step and keep only the keys.
std::vector<Candidate> WindowExerciser::candidates(QWidget* surface) const
{
    std::vector<Candidate> found;
    if (!surface) return found;
    addMenuCandidates(surface, found);
    addWidgetCandidates(surface, found);
    return found;
}

// A text that sorts by rank first and by seeded hash within a rank. Plain string comparison works
// because ranks are single digits from 0 to 3 and the hash is padded to 16 digits.
std::string WindowExerciser::order(const Candidate& candidate) const
{
    char text[40];
    std::snprintf(text, sizeof text, "%d:%016llx", candidate.rank,
                  static_cast<unsigned long long>(hashed(options_.seed, candidate.key)));
    return text;
}

// Sends the candidate's gesture to the native window, as real input would arrive. It returns
// without doing anything when the widget is gone, hidden or off the window; perform has counted
// the action by then.
void WindowExerciser::deliver(const Candidate& candidate)
{
    QPointer<QWidget> widget = candidate.widget;
    if (!widget || !widget->isVisible()) return;
    if (!candidate.hasPoint) {
        // The user scrolls what they want to click into view.
        for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(at)) area->ensureWidgetVisible(widget, 8, 8);
        }
    }
    // Without a preset point the click goes to the middle of the part that is visible, which may
    // differ from the widget's middle when a scroll area clips it.
    QPoint point = candidate.hasPoint ? candidate.point : widget->visibleRegion().boundingRect().center();
    if (!candidate.hasPoint && widget->visibleRegion().isEmpty()) return;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window) return;
    const QPoint at = widget->mapTo(top, point);
    // Not on screen (below a pane's end): a user cannot reach it there either.
    if (!top->rect().contains(at)) return;
    switch (candidate.gesture) {
    case Candidate::Gesture::click:
        if (candidate.typesAfter && options_.storedValues) {
            clickAndType(candidate, window, at);
        } else {
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        }
        break;
    case Candidate::Gesture::rightClick: QTest::mouseClick(window, Qt::RightButton, {}, at); break;
    case Candidate::Gesture::doubleClick: QTest::mouseDClick(window, Qt::LeftButton, {}, at); break;
    case Candidate::Gesture::key:
    case Candidate::Gesture::typeAndReturn: {
        // Focus by a click, then the keys go where Qt sends them: the focus widget of the
        // surface in front.
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        // The target is looked up again for each key, because an earlier key may have opened or
        // closed a surface.
        auto press = [this](auto key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* front = topSurface();
            if (QWindow* target = front ? front->windowHandle() : nullptr) QTest::keyClick(target, key, modifiers);
        };
        const QString before = fieldText(widget);
        // What was typed is undone as the user would (Ctrl+Z), so that a filter or a name the
        // probe changed does not hide the rest of the window from the next actions.
        const auto undoTyping = [&] {
            // Stops when the text is back, when the field has lost the focus or gone, or after
            // eight tries. Without the focus check, Ctrl+Z could undo something elsewhere.
            for (int i = 0; i < 8 && widget && widget->hasFocus() && fieldText(widget) != before; ++i) {
                press(Qt::Key_Z, Qt::ControlModifier);
            }
        };
        if (candidate.gesture == Candidate::Gesture::typeAndReturn) {
            // A path is typed over what the field holds.
            if (auto* field = qobject_cast<QLineEdit*>(widget.data()); field && !candidate.text.isEmpty()) {
                press(Qt::Key_End);
                // Works from the end of the text, one Backspace for each character it held: a
                // field with "abc" takes three.
                for (qsizetype i = field->text().size(); i > 0; --i) press(Qt::Key_Backspace);
            }
            for (QChar c : candidate.text.isEmpty() ? options_.probeText : candidate.text) press(c.toLatin1());
            press(Qt::Key_Return);
        } else {
            press(static_cast<Qt::Key>(candidate.keyCode));
        }
        // Only the probe text and single keys are undone. A text the candidate brought itself,
        // such as a path for a file dialog, is meant to stay.
        if (candidate.text.isEmpty()) undoTyping();
        break;
    }
    case Candidate::Gesture::burst:
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        typeBurst(candidate);
        break;
    }
}

// Clicks a button and types straight after it, before the application has caught up, then has the
// result judged against the storage. It runs inside perform, so the last frame is the one of this
// very click.
void WindowExerciser::clickAndType(const Candidate& candidate, QWindow* window, QPoint at)
{
    // Judged the first time each button is clicked; a replay types the same keys, so that it
    // reaches the same place.
    const bool judged = judgedClicks_.insert(candidate.key).second;
    // Saves still under way from earlier actions must land before the snapshot, or they would be
    // put down to this click.
    if (judged && options_.waitForStorage) options_.waitForStorage();
    const StoredValues before = judged ? options_.storedValues() : StoredValues{};
    KeysAfterClick keys;
    const QPointer<QWidget> button = candidate.widget;
    const QPointer<QWidget> surface = candidate.surface;
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    // What the click opened (a menu, a sheet, a window) or closed is looked at before a user
    // types into it; so is a surface with an event loop of its own.
    const Frame* frame = frames_.empty() ? nullptr : frames_.back();
    // Besides a closed or covered surface, this catches a click whose own event loop has already
    // been played out and closed by rescue. The key stays in judgedClicks_, so a later replay of
    // it is not judged either.
    if (!surface || !surface->isVisible() || topSurface() != surface || (frame && frame->blocking)) return;
    ActionTrail::record("typing “" + KeysAfterClick::keys().toStdString() + "” right after " + candidate.description);
    const auto front = [this]() -> QWindow* {
        QWidget* top = topSurface();
        return top ? top->windowHandle() : nullptr;
    };
    keys.type(button, front);
    if (judged) {
        // What the keys set off comes back after them: saves, and the renders they cause.
        settle(5);
        if (options_.waitForStorage) options_.waitForStorage();
        if (auto failure = keys.judge(before, options_.storedValues(), candidate.description)) failures_.push_back(*failure);
    }
    if (!keys.undo(front)) notes_.push_back("could not take back the keys typed after " + candidate.description);
}

// Types a generated text in quick succession and checks the field twice, right after the last key
// and once the saves have settled, and the storage as well where that applies. Afterwards it takes
// the text back. Without the focus it returns at once and the burst is not counted.
void WindowExerciser::typeBurst(const Candidate& candidate)
{
    QPointer<QWidget> field = candidate.widget;
    if (!field || !field->hasFocus()) return;
    const int count = ++bursts_[candidate.key];
    if (options_.beforeBurst) options_.beforeBurst();
    auto press = [this](int key, Qt::KeyboardModifiers modifiers) {
        QWidget* front = topSurface();
        if (QWindow* target = front ? front->windowHandle() : nullptr) QTest::keyClick(target, Qt::Key(key), modifiers);
    };
    const QString before = fieldText(field);
    auto isStored = [&](const QString& text) {
        const auto texts = options_.storedTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // The storage is checked only if the field's earlier text was found there, which shows that
    // this field's content is stored. The order of the tests matters: isStored calls storedTexts,
    // which must be known to be set.
    const bool stored = options_.storesAsTyped && options_.storedTexts && options_.storesAsTyped(field) &&
                        !before.isEmpty() && isStored(before);
    // The running number makes the second burst into a field use a different key than the first,
    // "…:burst#1" and then "…:burst#2".
    const QString text = burst_.textFor(candidate.key + "#" + std::to_string(count), candidate.burstLength);
    const auto expected = burst_.type(field, text, [this]() -> QWindow* {
        QWidget* front = topSurface();
        return front ? front->windowHandle() : nullptr;
    });
    // Without an expected text the checks below are skipped, but the undo loop at the end still
    // runs, as keys may have reached the field.
    if (!expected) {
        notes_.push_back("could not judge " + candidate.description +
                         (field ? (field->hasFocus() ? " (a field that limits what it takes)" : " (it lost the focus)") : " (it went away)"));
    }
    std::vector<std::string> wrong;
    auto quoted = [](const QString& text) { return "“" + text.toStdString() + "”"; };
    // Adds to `wrong` only when there is an expected text, so a non-empty list means `expected`
    // can be dereferenced in the report below.
    auto compare = [&](const char* when) {
        if (field && expected && fieldText(field) != *expected) wrong.push_back("the field held " + quoted(fieldText(field)) + " " + when);
    };
    compare("as the last key was typed");
    // What the keys set off comes back after them: saves, what the storage reports of them,
    // the renders those cause.
    settle(5);
    if (options_.waitForStorage) options_.waitForStorage();
    settle(15);
    compare("once its saves had settled");
    if (field && expected && stored && !isStored(*expected)) {
        // What was stored of the burst.
        std::string near;
        for (const QString& one : options_.storedTexts()) {
            // Looks for texts that share the first or last six characters of the burst, which
            // shows whether its beginning or its end was lost.
            if (one.contains(text.left(6)) || one.contains(text.right(6))) near += (near.empty() ? "" : " and ") + quoted(one);
        }
        wrong.push_back("the storage held " + (near.empty() ? std::string("nothing like it") : near));
    }
    if (!wrong.empty()) {
        std::string failure = candidate.description + ": typed " + quoted(text) + " into " + quoted(before) + ", which makes " +
                              quoted(*expected) + ", but ";
        // Joins the findings as prose: two become "a, and b", three become "a, b, and c".
        for (std::size_t i = 0; i < wrong.size(); ++i) failure += (i == 0 ? "" : i + 1 == wrong.size() ? ", and " : ", ") + wrong[i];
        failures_.push_back(failure);
    }
    // Undone as the user would, so that the next actions find the window as it was.
    for (int i = 0; i < candidate.burstLength + 8 && field && field->hasFocus() && fieldText(field) != before; ++i) {
        press(Qt::Key_Z, Qt::ControlModifier);
    }
    if (field && fieldText(field) != before) notes_.push_back("undoing did not bring back the text of " + candidate.description);
}

// Keeps a menu open with an item highlighted while a render is caused, and records a failure if
// the menu does not come through it. It does nothing unless the options can cause a render.
void WindowExerciser::holdMenu(QWidget* surface, const std::vector<Candidate>& found)
{
    auto* menu = qobject_cast<QMenu*>(surface);
    if (!options_.causeRender || !menu || !menu->isVisible()) return;
    const std::string name = menuIdentity(menu);
    // Marked as held before an item is chosen, so a menu with no suitable item is not looked at
    // again either.
    if (!heldMenus_.insert(name).second) return;
    // The item the exerciser goes for first; a submenu opens rather than staying highlighted.
    const Candidate* chosen = nullptr;
    for (const Candidate& candidate : found) {
        // Takes only the menu's own items: fields inside the menu belong to other widgets, and
        // excluded items are not touched.
        if (candidate.widget != menu || !candidate.hasPoint || !candidate.skip.empty() || candidate.key.rfind("item{", 0) != 0) {
            continue;
        }
        QAction* action = menu->actionAt(candidate.point);
        if (!action || action->menu()) continue;
        if (!chosen || order(candidate) < order(*chosen)) chosen = &candidate;
    }
    if (!chosen) return;
    const std::string what = "holding " + name + " open across a render";
    ActionTrail::record(what);
    if (options_.log) std::fprintf(stderr, "exerciser[%zu]: %s\n", anchors_.size(), what.c_str());
    // The render comes from outside (git): what it does to the watched list is its own.
    watchList(ScrollOffsetWatch::Cause::other, what);
    auto note = [this](const std::string& text) { notes_.push_back(text); };
    if (auto failure = holdMenuAcrossRender(menu, menu->actionAt(chosen->point), name, options_.causeRender, note)) {
        failures_.push_back(*failure);
    }
}

// Called ahead of an action with what that action may do to the list, so that a filter or scroll
// is told apart from other causes. Without a watched list a null pointer is passed on.
void WindowExerciser::watchList(ScrollOffsetWatch::Cause cause, const std::string& action)
{
    QAbstractItemView* list = options_.watchedList ? options_.watchedList() : nullptr;
    if (auto failure = listWatch_.begin(list, cause, action)) failures_.push_back(*failure);
}

// Starts a new watch that belongs to no action, passing on whatever failure the watch hands back
// at that point.
void WindowExerciser::checkpoint()
{
    watchList(ScrollOffsetWatch::Cause::other, {});
}

// Returns the offset reached, which may differ from the one asked for, or -1 when no list is on
// show.
int WindowExerciser::scrollWatchedList(int offset)
{
    QAbstractItemView* list = options_.watchedList ? options_.watchedList() : nullptr;
    if (!list || !list->isVisible()) return -1;
    const std::string what = "scrolling the list with the mouse wheel to " + std::to_string(offset);
    ActionTrail::record(what);
    watchList(ScrollOffsetWatch::Cause::scroll, what);
    QScrollBar* bar = list->verticalScrollBar();
    QWidget* viewport = list->viewport();
    const QPointF inside = QRectF(viewport->rect()).center();
    // One notch at a time, as a wheel turns, until the offset is reached or stops moving.
    for (int notches = 0; notches < 1000 && bar->value() != offset; ++notches) {
        const int before = bar->value();
        // A negative wheel delta scrolls down, which raises the bar's value.
        const QPoint angle(0, before < offset ? -120 : 120);
        QWheelEvent event(inside, viewport->mapToGlobal(inside), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QTest::qWait(1);
        if (bar->value() == before) break;
        // The last notch may carry it past: it stops there, where the user stops turning.
        if ((before < offset) != (bar->value() < offset)) break;
    }
    settle();
    return bar->value();
}

// Runs one gesture with a frame around it, so that a loop started by the gesture can be noticed
// from inside. It may not return until that loop has ended, and `frame` must outlive the call.
void WindowExerciser::perform(const Candidate& candidate, Frame& frame)
{
    // Asked before the gesture, as the widget may no longer exist after it.
    const bool filters = candidate.widget && options_.filtersWatchedList && options_.filtersWatchedList(candidate.widget);
    watchList(filters ? ScrollOffsetWatch::Cause::filter : ScrollOffsetWatch::Cause::other, candidate.description);
    ActionTrail::record(candidate.description);
    ++actions_;
    if (options_.log) std::fprintf(stderr, "exerciser[%zu]: %s\n", anchors_.size(), candidate.description.c_str());
    // The level before the gesture is the mark rescue compares with. A gesture played inside an
    // open loop starts from a higher level, so only a loop of its own counts.
    frame.loopLevel = QThread::currentThread()->loopLevel();
    frames_.push_back(&frame);
    // Popped however the gesture ends: an exception from a handler reaches the test body.
    struct Popped {
        std::vector<Frame*>& frames;
        Frame& frame;
        ~Popped()
        {
            frame.inGesture = false;
            frames.pop_back();
        }
    } popped{frames_, frame};
    // Fires inside whatever event loop the gesture starts (each frame has its own timer: Qt
    // does not fire a timer again while its own timeout still runs).
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this, &frame] {
        // Timers of outer frames keep ticking while a nested gesture runs. Only the innermost
        // frame may act.
        if (frames_.empty() || frames_.back() != &frame) return;
        rescue();
    });
    timer.start();
    deliver(candidate);
}

// Called from the timer while a gesture is still running. If the gesture sits in an event loop
// with a new surface in front, the rest of the path is played here, and closing the surface then
// lets the gesture return.
void WindowExerciser::rescue()
{
    Frame* frame = frames_.back();
    // Only a loop the gesture itself started counts; QTest's own processEvents() is none.
    if (!frame->inGesture || QThread::currentThread()->loopLevel() <= frame->loopLevel) return;
    QWidget* top = topSurface();
    // The loop may have started before its surface is shown. Returning leaves the frame untouched,
    // so a later tick tries again.
    if (!top || top == frame->before) return;
    // The gesture has not returned and something new is in front: it runs an event loop of
    // its own. The rest of the path is played from inside it, and then it is closed.
    frame->inGesture = false;
    frame->blocking = top;
    if (!qobject_cast<QMenu*>(top)) nestedLoops_.insert(surfaceName(top));
    settle();
    if (frame->pending) frame->pending();
    if (frame->blocking && frame->blocking->isVisible()) closeSurface(frame->blocking);
}

// Plays the keys of `path` from index `from` on, calling itself for each following step. At the
// end it fills `capture`, if given, with the candidates of the surface in front. It returns false
// when a step is not offered or is excluded.
bool WindowExerciser::runSteps(const std::vector<std::string>& path, std::size_t from, std::vector<Candidate>* capture)
{
    if (from == path.size()) {
        if (capture) {
            *capture = candidates(topSurface());
            // A menu with an event loop of its own is open only here, while its path plays.
            holdMenu(topSurface(), *capture);
        }
        return true;
    }
    // Kept in a local for the whole call, because `step` points into it while the gesture runs.
    const auto found = candidates(topSurface());
    auto step = std::find_if(found.begin(), found.end(), [&](const Candidate& c) { return c.key == path[from]; });
    if (step == found.end() || !step->skip.empty()) {
        if (options_.log) {
            std::fprintf(stderr, "exerciser: step %zu not found on %s: %s\n", from, surfaceName(topSurface()).c_str(),
                         path[from].c_str());
            for (const Candidate& c : found) std::fprintf(stderr, "exerciser:    there: %s\n", c.key.c_str());
        }
        return false;
    }
    bool restRan = false;
    bool restReached = true;
    Frame frame;
    frame.before = topSurface();
    // The lambda refers to locals of this call. That holds because only rescue calls it, and
    // rescue runs while perform is still on the stack.
    frame.pending = [&] {
        restRan = true;
        restReached = runSteps(path, from + 1, capture);
    };
    perform(*step, frame);
    // Tells explore that the surface reached has its own event loop and is already closed again,
    // so it can only be seen by replaying the path.
    if (from + 1 == path.size() && frame.blocking) lastStepBlocked_ = true;
    // The gesture returned without a loop of its own, so the rest was not played from inside and
    // follows here.
    if (!restRan) {
        settle();
        restRan = true;
        restReached = runSteps(path, from + 1, capture);
    }
    return restReached;
}

// Tries Escape first, as a user would, then closes a plain window or rejects a dialog. The pointer
// is guarded because any of these steps may delete the surface.
void WindowExerciser::closeSurface(QWidget* surface)
{
    QPointer<QWidget> open = surface;
    if (!open || !open->isVisible()) return;
    if (QWindow* window = open->windowHandle()) QTest::keyClick(window, Qt::Key_Escape);
    settle();
    if (!open || !open->isVisible()) return;
    if (!qobject_cast<QDialog*>(open.data())) {
        open->close();
        settle();
        return;
    }
    // A sheet at work (git, a setup) does not close until it is done: the user waits.
    QElapsedTimer waited;
    waited.start();
    // Rejects again every 50 ms for up to 20 seconds, since a dialog may refuse while its work
    // goes on.
    while (open && open->isVisible() && waited.elapsed() < 20'000) {
        static_cast<QDialog*>(open.data())->reject();
        settle(50);
    }
    if (open && open->isVisible()) notes_.push_back("could not close " + surfaceName(open));
}

// Closes everything but the main window and makes that one visible and active. Each path played
// from index 0 needs this starting point.
void WindowExerciser::resetToMainWindow()
{
    // After each close the surfaces are looked at afresh, because closing one may reveal or open
    // another. Popups go first, then modal widgets, then other windows; the limit of 12 rounds
    // keeps a surface that will not close from looping forever.
    for (int round = 0; round < 12; ++round) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            closeSurface(popup);
            continue;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            closeSurface(modal);
            continue;
        }
        bool closed = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window != application_.mainWindow() && !isPopup(window) &&
                (window->windowFlags() & Qt::WindowType_Mask) != Qt::ToolTip) {
                window->close();
                closed = true;
            }
        }
        if (closed) {
            settle();
            continue;
        }
        break;
    }
    if (!application_.mainWindow() || !application_.mainWindow()->isVisible()) {
        // What a second start of the program does.
        application_.showMainWindow();
        if (!QTest::qWaitForWindowExposed(application_.mainWindow())) notes_.push_back("the main window did not come back");
    }
    if (QApplication::activeWindow() != application_.mainWindow()) {
        application_.mainWindow()->activateWindow();
        if (!QTest::qWaitForWindowActive(application_.mainWindow(), 1000)) notes_.push_back("the main window did not become active");
    }
    settle();
}

// Tries to put an open surface in front, closing popups and modal widgets above it and activating
// it over other windows. It gives false once the surface is hidden, or when activation does not
// come within a second.
bool WindowExerciser::bringToFront(QWidget* surface)
{
    for (int round = 0; round < 8; ++round) {
        if (!surface || !surface->isVisible()) return false;
        QWidget* top = topSurface();
        if (top == surface) return true;
        if (isPopup(top) || (top && top->isModal())) {
            closeSurface(top);
            continue;
        }
        // Another window is in front: the user clicks into this one.
        surface->activateWindow();
        if (!QTest::qWaitForWindowActive(surface, 1000)) return false;
    }
    return topSurface() == surface;
}

// Gets to the end of `path` with as little replay as possible. With anchors of length 0 and 2 open
// and a path of 3 keys, only the last key is played from the second anchor.
bool WindowExerciser::reach(const std::vector<std::string>& path, std::vector<Candidate>* capture)
{
    // From the deepest surface on the way that is still open; else from the main window alone.
    lastStepBlocked_ = false;
    for (auto anchor = anchors_.rbegin(); anchor != anchors_.rend(); ++anchor) {
        // An anchor stores only the length of its path, so `path` must begin with the keys of
        // every explore now in progress.
        if (anchor->length > path.size() || !anchor->surface || !anchor->surface->isVisible()) continue;
        if (!bringToFront(anchor->surface)) continue;
        return runSteps(path, anchor->length, capture);
    }
    resetToMainWindow();
    return runSteps(path, 0, capture);
}

// Tries the candidates of one surface until none is left or a limit is reached, and calls itself
// for each surface they open. `opened` is null when the surface can only be had by playing `path`.
// The result says whether the surface was reached at least once.
bool WindowExerciser::explore(const std::vector<std::string>& path, const std::function<bool(const Candidate&)>& filter,
                              int depth, QWidget* opened)
{
    std::set<std::string> done;
    std::set<std::string> retried;
    bool reachedOnce = false;
    int performed = 0;
    // Kept as an index: nested calls append to anchors_, which may move its elements, so a
    // reference would not survive them.
    const std::size_t self = anchors_.size();
    anchors_.push_back({opened, path.size()});
    int limit = options_.maxActionsPerSurface;
    std::string where = "main window";
    // The last action, for what it opens only after some background work (git's answer).
    std::vector<std::string> lastPath;
    std::vector<QWidget*> lastBefore;
    for (;;) {
        QWidget* surface = anchors_[self].surface;
        // The previous action seemed to open nothing, but something new is in front now. It is
        // explored under that action's path, before reach could close it.
        if (!lastPath.empty() && depth < options_.maxDepth) {
            QWidget* late = topSurface();
            if (late && late != surface && isNewSurface(late, lastBefore)) explore(lastPath, {}, depth + 1, late);
        }
        lastPath.clear();
        std::vector<Candidate> found;
        if (surface && surface->isVisible() && topSurface() == surface) {
            found = candidates(surface);
            reachedOnce = true;
        } else if (reach(path, &found)) {
            // A surface with an event loop of its own is there only while its path is played.
            anchors_[self].surface = lastStepBlocked_ ? nullptr : topSurface();
            surface = anchors_[self].surface;
            reachedOnce = true;
        } else {
            notes_.push_back("could not reach " + where + " again (" + surfaceName(topSurface()) + " was in front)");
            break;
        }
        if (!found.empty() && where != surfaceName(found.front().surface)) {
            where = surfaceName(found.front().surface);
            // A surface seen on another path gets a shorter look; a menu is tried item by item.
            if (qobject_cast<QMenu*>(found.front().surface.data())) {
                // Done only when the name changes, so repeated turns on the same surface do not
                // count as further visits. The first visit gets the full limit, and the shorter
                // one applies from the second visit on, at depth 2 and below.
                limit = options_.maxItemsPerMenu;
            } else if (explored_[where]++ > 0 && depth > 1) {
                limit = options_.maxActionsOnSurfaceSeenBefore;
            }
        }
        if (surface && topSurface() == surface) holdMenu(surface, found);
        if (options_.log && performed == 0) {
            for (const Candidate& candidate : found) {
                if (filter && !filter(candidate)) continue;
                std::fprintf(stderr, "exerciser[%zu]:   candidate %s\n", anchors_.size(), candidate.description.c_str());
            }
        }
        // The candidates are listed afresh on each turn, so controls that appeared through the
        // last action take part, and `done` keeps the earlier ones from being repeated.
        const Candidate* next = nullptr;
        for (const Candidate& candidate : found) {
            if (done.count(candidate.key) || (filter && !filter(candidate))) continue;
            if (!next || order(candidate) < order(*next)) next = &candidate;
        }
        if (!next) break;
        const Candidate chosen = *next;
        done.insert(chosen.key);
        if (!chosen.skip.empty()) {
            skipped_.insert(chosen.description + ": " + chosen.skip);
            continue;
        }
        std::vector<std::string> stepPath = path;
        stepPath.push_back(chosen.key);
        // The full path is stored, so finishDeferred can come back to this action from the main
        // window.
        if (chosen.rank == destroysAtOnce && !finishing_) {
            deferred_.push_back({stepPath, chosen.description});
            continue;
        }
        // Excluded and deferred candidates have already left the loop turn above, so only real
        // attempts count against the limit.
        if (performed++ >= limit) {
            notes_.push_back("stopped after " + std::to_string(limit) + " actions on " + where);
            break;
        }
        const auto before = openSurfaces();
        bool reached = true;
        if (surface && topSurface() == surface) {
            // runSteps only ever sets this flag. reach clears it itself, but this direct call has
            // to do so here.
            lastStepBlocked_ = false;
            reached = runSteps(stepPath, path.size(), nullptr);
        } else {
            reached = reach(stepPath, nullptr);
        }
        QWidget* now = topSurface();
        const bool blocked = lastStepBlocked_;
        const bool isNew = now && now != surface && isNewSurface(now, before);
        if (options_.log) {
            std::fprintf(stderr, "exerciser[%zu]:   -> %s%s%s\n", anchors_.size(), reached ? "" : "(not reached) ",
                         surfaceName(now).c_str(), blocked ? " (blocking)" : isNew ? " (new)" : "");
        }
        if (!reached) continue;
        if (!blocked && !isNew) {
            lastPath = stepPath;
            lastBefore = before;
            continue;
        }
        // At the depth limit the opened surface is left alone. The next turn finds it in front and
        // goes through reach, which clears it away.
        if (depth >= options_.maxDepth) continue;
        // What the action opened may be gone before it is reached again (a sheet that moves on
        // by itself): the action gets one more turn later.
        if (!explore(stepPath, {}, depth + 1, blocked ? nullptr : now) && retried.insert(chosen.key).second) {
            done.erase(chosen.key);
        }
    }
    // Drops this call's anchor, so that reach no longer starts from a surface whose exploration is
    // over.
    anchors_.resize(self);
    return reachedOnce;
}

// Performs the destructive actions that explore put off, then returns to the main window. While
// finishing_ is set, explore performs such actions at once instead of deferring them again.
void WindowExerciser::finishDeferred()
{
    finishing_ = true;
    const auto deferred = std::move(deferred_);
    deferred_.clear();
    std::set<std::string> tried;
    for (const auto& [path, description] : deferred) {
        // Compares descriptions and not paths, so an action that was met by several routes is
        // performed once.
        if (!tried.insert(description).second) continue;
        // The stored path ends with the destructive action itself, so reaching its end performs
        // it.
        if (!reach(path, nullptr)) {
            notes_.push_back("no longer there at the end: " + description);
            continue;
        }
        // What it asks or reports next gets a look of its own.
        QWidget* now = topSurface();
        // Explored at the maximum depth: the follow-up question is answered, but what it opens in
        // turn is not followed.
        if (!lastStepBlocked_ && now && (isPopup(now) || now->isModal())) explore(path, {}, options_.maxDepth, now);
    }
    finishing_ = false;
    resetToMainWindow();
}

// Explores what several chosen candidates of one surface lead to, each from a path of its own.
// `filter` applies to the surfaces reached, not to the choice made here.
void WindowExerciser::exploreEach(const std::vector<std::string>& path, const std::function<bool(const Candidate&)>& selector,
                                  const std::function<bool(const Candidate&)>& filter, int limit,
                                  const std::function<void()>& prepare)
{
    std::vector<Candidate> found;
    if (!reach(path, &found)) {
        notes_.push_back("could not reach the surface to choose from (" + surfaceName(topSurface()) + " was in front)");
        return;
    }
    std::vector<Candidate> selected;
    for (const Candidate& candidate : found) {
        if (selector(candidate) && candidate.skip.empty()) selected.push_back(candidate);
    }
    // Sorted before the cut, so the seed decides which candidates remain when there are more than
    // `limit`.
    std::sort(selected.begin(), selected.end(), [this](const Candidate& a, const Candidate& b) { return order(a) < order(b); });
    if (int(selected.size()) > limit) selected.resize(std::size_t(limit));
    for (const Candidate& choice : selected) {
        if (prepare) {
            resetToMainWindow();
            prepare();
        }
        std::vector<std::string> chosen = path;
        // Only the key of the choice is used from here on; its widget may be gone after earlier
        // rounds.
        chosen.push_back(choice.key);
        explore(chosen, filter, 1);
    }
}

// Builds a path by performing it: each predicate picks the first match on the surface in front, in
// listing order and not in seeded order. An empty result means that a step failed, or that no
// steps were given.
std::vector<std::string> WindowExerciser::pathTo(const std::vector<std::function<bool(const Candidate&)>>& steps)
{
    resetToMainWindow();
    std::vector<std::string> path;
    for (const auto& step : steps) {
        std::string key;
        for (const Candidate& candidate : candidates(topSurface())) {
            if (step(candidate) && candidate.skip.empty()) {
                key = candidate.key;
                break;
            }
        }
        if (key.empty()) {
            notes_.push_back("found no way on from " + surfaceName(topSurface()));
            return {};
        }
        path.push_back(key);
        lastStepBlocked_ = false;
        // Plays just the newest key, since the earlier ones have already been performed and their
        // surface is open.
        if (!runSteps(path, path.size() - 1, nullptr)) return {};
    }
    return path;
}

// Performs the first matching candidate on the surface in front, without a path. The result tells
// only whether a match was found, not what the gesture achieved.
bool WindowExerciser::press(const std::function<bool(const Candidate&)>& which)
{
    for (const Candidate& candidate : candidates(topSurface())) {
        if (!which(candidate) || !candidate.skip.empty()) continue;
        // No `pending` is set, so if the gesture starts an event loop of its own, rescue goes
        // straight on to closing the surface.
        Frame frame;
        frame.before = topSurface();
        perform(candidate, frame);
        settle();
        return true;
    }
    return false;
}

} // namespace tandril::exerciser
