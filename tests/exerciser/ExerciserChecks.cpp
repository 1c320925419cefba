#include "exerciser/ExerciserChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

namespace tandril::exerciser {
namespace {

constexpr char burstLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::uint64_t mixed(std::uint64_t value)
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

int keyOf(QChar c)
{
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key_A + (c.unicode() - 'a');
    return Qt::Key_0 + (c.unicode() - '0');
}

int cursorPosition(const QWidget* widget)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return field->cursorPosition();
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget)) return editor->textCursor().position();
    if (const auto* editor = qobject_cast<const QTextEdit*>(widget)) return editor->textCursor().position();
    return 0;
}

std::string quoted(const QString& text)
{
    return "“" + text.toStdString() + "”";
}

// Letters that are no shortcut and that start no row of the lists the user types into, then
// Space, then a letter that comes after whatever Space pressed.
constexpr char typedAfterClick[] = "qj x";

// The type `widget` was made as; a view without a meta-object of its own has its base's name there.
std::string typeName(const QWidget* widget)
{
    const char* mangled = typeid(*widget).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// A widget as the messages name it: its class and label, the view of the application's own it
// sits in, and its window.
std::string widgetName(const QWidget* widget)
{
    if (!widget) return "nothing";
    std::string name = widget->metaObject()->className();
    if (const QString label = widgetLabel(widget); !label.isEmpty()) name += " " + quoted(label);
    for (const QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (const std::string type = typeName(at); type.starts_with("tandril::")) {
            name += " in " + type;
            break;
        }
    }
    if (const QWidget* window = widget->window(); window != widget && !window->windowTitle().isEmpty()) {
        name += " of the window " + quoted(window->windowTitle());
    }
    return name;
}

// Whether `after` is `before` with some of the `typed` keys put in at one place (or over a
// selection they replaced).
bool takesTyped(const QString& before, const QString& after, const QString& typed)
{
    if (before == after) return false;
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    const QString put = after.mid(prefix, after.size() - prefix - suffix);
    return !put.isEmpty() && std::all_of(put.begin(), put.end(), [&](QChar c) { return typed.contains(c); });
}

std::string keyName(QChar key)
{
    return key == QLatin1Char(' ') ? std::string("Space") : QString(key).toStdString();
}

} // namespace

QString plainLabel(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(48);
}

QString widgetLabel(const QWidget* widget)
{
    // A name given for accessibility stays while a button's text follows its value (a picker
    // showing the chosen branch).
    QString text = widget->accessibleName();
    if (!text.isEmpty()) return plainLabel(text);
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
        if (text.isEmpty()) text = button->toolTip();
    } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        text = field->placeholderText();
    }
    if (text.isEmpty()) text = widget->objectName();
    return plainLabel(text);
}

QString fieldText(const QWidget* widget)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget)) return editor->toPlainText();
    if (const auto* editor = qobject_cast<const QTextEdit*>(widget)) return editor->toPlainText();
    return {};
}

bool isTextField(const QWidget* widget)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return !field->isReadOnly();
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget)) return !editor->isReadOnly();
    if (const auto* editor = qobject_cast<const QTextEdit*>(widget)) return !editor->isReadOnly();
    return false;
}

// --- BurstTyping ---------------------------------------------------------------------------

BurstTyping::BurstTyping(std::uint32_t seed, int shortestGapMilliseconds, int longestGapMilliseconds)
    : seed_(mixed(seed)), state_(seed_), shortestGap_(shortestGapMilliseconds), longestGap_(std::max(shortestGapMilliseconds, longestGapMilliseconds))
{
}

std::uint64_t BurstTyping::next()
{
    state_ = mixed(state_);
    return state_;
}

QString BurstTyping::textFor(const std::string& key, int length) const
{
    std::uint64_t hash = seed_;
    for (unsigned char c : key) hash = mixed(hash ^ c);
    QString text;
    for (int i = 0; i < length; ++i) {
        hash = mixed(hash);
        text.append(QLatin1Char(burstLetters[hash % (sizeof burstLetters - 1)]));
    }
    return text;
}

std::optional<QString> BurstTyping::type(QWidget* field, const QString& text, const Front& front)
{
    QPointer<QWidget> alive = field;
    auto focused = [&] { return alive && alive->hasFocus(); };
    auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        if (QWindow* window = front()) QTest::keyClick(window, Qt::Key(key), modifiers);
    };
    // Through the window as QTest delivers a key, but without the events that QTest lets run
    // after each one: the keys of a two come one right after the other.
    auto queued = [&](QChar c) {
        QWindow* window = front();
        if (!window) return;
        qt_handleKeyEvent(window, QEvent::KeyPress, keyOf(c), Qt::NoModifier, QString(c));
        qt_handleKeyEvent(window, QEvent::KeyRelease, keyOf(c), Qt::NoModifier, QString(c));
    };
    if (!focused()) return std::nullopt;
    // Into the middle of what is there, where a late echo of an earlier save shows as keys
    // landing at the end.
    const bool lineEdit = qobject_cast<QLineEdit*>(field) != nullptr;
    press(Qt::Key_Home, lineEdit ? Qt::NoModifier : Qt::ControlModifier);
    const QString before = fieldText(field);
    for (qsizetype i = 0; i < before.size() / 2 && focused(); ++i) press(Qt::Key_Right, Qt::NoModifier);
    if (!focused()) return std::nullopt;
    const int at = cursorPosition(field);
    const QString expected = before.left(at) + text + before.mid(at);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!focused()) return std::nullopt;
        queued(text[i]);
        if (i % 2 == 1 && i + 1 < text.size()) {
            QTest::qWait(shortestGap_ + int(next() % std::uint64_t(longestGap_ - shortestGap_ + 1)));
        }
    }
    if (!focused()) return std::nullopt;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (line->validator() || !line->inputMask().isEmpty() || line->maxLength() < expected.size()) return std::nullopt;
    }
    return expected;
}

// --- KeysAfterClick ------------------------------------------------------------------------

KeysAfterClick::KeysAfterClick()
    : focusBefore_(QApplication::focusWidget())
    , focusBeforeName_(widgetName(focusBefore_))
{
}

QString KeysAfterClick::keys()
{
    return QString::fromLatin1(typedAfterClick);
}

void KeysAfterClick::type(const QWidget* button, const Front& front)
{
    for (QChar key : keys()) {
        QWindow* window = front();
        if (!window) return;
        // Where the window sends the key: its focus widget.
        QWidget* focus = qobject_cast<QWidget*>(window->focusObject());
        const bool space = key == QLatin1Char(' ');
        // Space on another button would press what the exerciser never chose to press.
        if (space && focus != button && qobject_cast<QAbstractButton*>(focus)) continue;
        const bool textField = isTextField(focus);
        const auto seen = [&](const auto& field) { return field.first == focus; };
        if (textField && std::none_of(typedInto_.begin(), typedInto_.end(), seen)) {
            typedInto_.emplace_back(focus, fieldText(focus));
        }
        landings_.push_back({key, focus, widgetName(focus), textField});
        // As keys that queued up behind a busy window: nothing runs between them.
        const int code = space ? int(Qt::Key_Space) : keyOf(key);
        qt_handleKeyEvent(window, QEvent::KeyPress, code, Qt::NoModifier, QString(key));
        qt_handleKeyEvent(window, QEvent::KeyRelease, code, Qt::NoModifier, QString(key));
    }
}

std::optional<std::string> KeysAfterClick::judge(const StoredValues& before, const StoredValues& after,
                                                 const std::string& click) const
{
    std::vector<std::string> changed;
    for (const auto& [where, was] : before) {
        const auto now = after.find(where);
        if (now == after.end() || !takesTyped(was, now->second, keys())) continue;
        changed.push_back(where + " went from " + quoted(was) + " to " + quoted(now->second));
    }
    if (changed.empty()) return std::nullopt;
    // Aimed: every key that reached a text field reached the one the user had put the focus in.
    bool reachedAField = false;
    bool astray = false;
    for (const Landing& landing : landings_) {
        if (!landing.textField) continue;
        reachedAField = true;
        if (landing.widget != focusBefore_) astray = true;
    }
    if (reachedAField && !astray) return std::nullopt;
    std::string message = click + ", then " + quoted(keys()) + " typed at once, changed what was stored before the click: ";
    for (std::size_t i = 0; i < changed.size(); ++i) message += (i == 0 ? "" : "; ") + changed[i];
    message += ". The keys went ";
    for (std::size_t i = 0; i < landings_.size();) {
        std::size_t end = i;
        std::string keysThere;
        while (end < landings_.size() && landings_[end].widget == landings_[i].widget) {
            keysThere += (end == i ? "" : ", ") + keyName(landings_[end].key);
            ++end;
        }
        const bool unaimed = landings_[i].textField && landings_[i].widget != focusBefore_;
        message += (i == 0 ? "" : "; ") + keysThere + " to " + landings_[i].name;
        if (unaimed) message += ", a field the user never clicked into";
        i = end;
    }
    message += " (before the click, the focus was on " + focusBeforeName_ + ")";
    message += astray ? ": a click must leave the keyboard focus where the user put it, or in what the click made"
                      : ": no field the user clicked into took them";
    return message;
}

bool KeysAfterClick::undo(const Front& front)
{
    bool undone = true;
    for (const auto& [field, text] : typedInto_) {
        for (qsizetype i = 0; i < keys().size() + 8 && field && field->hasFocus() && fieldText(field) != text; ++i) {
            if (QWindow* window = front()) QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        }
        if (field && fieldText(field) != text) undone = false;
    }
    return undone;
}

// --- ScrollOffsetWatch ---------------------------------------------------------------------

std::optional<std::string> ScrollOffsetWatch::begin(QAbstractItemView* list, Cause cause, const std::string& action)
{
    if (list != list_) {
        // Another list (the window was made again): it starts where it starts.
        list_ = list;
        if (list) offset_ = list->verticalScrollBar()->value();
        cause_ = cause;
        action_ = action;
        return std::nullopt;
    }
    if (!list || !list->isVisible()) return std::nullopt; // hidden: judged once it shows again
    auto failure = check(list);
    offset_ = list->verticalScrollBar()->value();
    cause_ = cause;
    action_ = action;
    return failure;
}

std::optional<std::string> ScrollOffsetWatch::check(QAbstractItemView* list) const
{
    const QScrollBar* bar = list->verticalScrollBar();
    const int now = bar->value();
    if (std::abs(now - offset_) <= tolerance_ || cause_ == Cause::scroll) return std::nullopt;
    // The list got shorter than where it stood.
    if (now == bar->maximum() && offset_ > bar->maximum()) return std::nullopt;
    QModelIndex selected;
    if (const QItemSelectionModel* selection = list->selectionModel()) {
        const auto rows = selection->selectedIndexes();
        if (!rows.isEmpty()) selected = rows.first();
    }
    std::string selection = "no row was selected";
    if (selected.isValid()) {
        const QRect row = list->visualRect(selected);
        const QRect view = list->viewport()->rect();
        // A row brought into sight may end a pixel or two past the edge.
        auto shows = [&](const QRect& rect) {
            return !rect.isEmpty() && rect.top() >= view.top() - 2 && rect.bottom() <= view.bottom() + 2;
        };
        // Where the row stood at the old offset, as the rows are now.
        const bool showedBefore = shows(row.translated(0, now - offset_));
        if (shows(row) && (!showedBefore || cause_ == Cause::filter)) return std::nullopt;
        selection = "the selected row “" + selected.data().toString().toStdString() + "” stands at " +
                    std::to_string(row.top() + now) + " (" + std::to_string(row.height()) + " high) in a view " +
                    std::to_string(view.height()) + " high";
    }
    return "the scroll offset of the list went from " + std::to_string(offset_) + " to " + std::to_string(now) +
           " (of at most " + std::to_string(bar->maximum()) + ") after " + (action_.empty() ? "its start" : action_) +
           ", and " + selection + ": only scrolling, showing a selected row that was out of sight, or a list shorter "
           "than the offset may move it";
}

// --- Menus held open -----------------------------------------------------------------------

std::optional<std::string> holdMenuAcrossRender(QMenu* menu, QAction* item, const std::string& where,
                                                const std::function<bool()>& causeRender,
                                                const std::function<void(const std::string&)>& note)
{
    if (!menu || !item || !menu->isVisible() || !menu->windowHandle()) return std::nullopt;
    const QPointer<QMenu> open = menu;
    const QPointer<QAction> held = item;
    const QString title = item->text();
    // A menu takes the pointer only once it has moved away from where it was when the menu
    // opened: from a corner of the menu, then onto the item.
    QTest::mouseMove(menu->windowHandle(), menu->actionGeometry(item).center());
    if (menu->activeAction() != item) {
        QTest::mouseMove(menu->windowHandle(), QPoint(1, 1));
        QTest::mouseMove(menu->windowHandle(), menu->actionGeometry(item).center());
    }
    if (menu->activeAction() != item) {
        note("hovering " + quoted(title) + " of " + where + " highlighted nothing");
        return std::nullopt;
    }
    if (!causeRender()) note("no render came while " + where + " was held open");
    if (!open) return "the open " + where + " was deleted during a render";
    if (!open->isVisible()) return "the open " + where + " closed by itself during a render";
    if (!held || !open->actions().contains(held.data())) {
        return "the highlighted item " + quoted(title) + " of the open " + where +
               " was replaced during a render: the highlight is gone, and Return picks nothing";
    }
    if (open->activeAction() != held) {
        return "the highlighted item " + quoted(title) + " of the open " + where + " lost its highlight during a render";
    }
    return std::nullopt;
}

} // namespace tandril::exerciser
