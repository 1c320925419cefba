/*
 * Gathers signs of trouble while the exerciser drives the application: Qt warnings, widgets
 * deleted while they handle their own input, and crashes. The message handler and notify() add
 * entries, each marked with the action then under way, to lists that share one mutex; the query
 * functions return copies, and clearWarnings() empties the lists together. A crash bypasses the
 * lists and prints the action trail to standard error instead.
 */
#include "exerciser/ExerciserGuards.h"

#include "exerciser/WindowExerciser.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// The test for __has_feature stands apart from its use below because a compiler without it cannot
// parse the call, even behind a defined() in the same condition.
#define TANDRIL_EXERCISER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TANDRIL_EXERCISER_SANITIZED 1
#endif
#endif

#ifdef TANDRIL_EXERCISER_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <unistd.h>

namespace tandril::exerciser {
namespace {

// Guards the three lists below, as Qt can call the message handler from any thread that logs.
std::mutex warningsMutex;
std::vector<std::string> deletedWarnings;
std::vector<std::string> remainingWarnings;
std::vector<std::string> deletedReceivers;

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}
QtMessageHandler previousHandler = nullptr;

void reportAndRaise(int signal)
{
    const char header[] = "\nwindow exerciser: stopped by a signal\n";
    // write() may be called in a signal handler, unlike stdio. The length leaves out the
    // terminating zero.
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, header, sizeof header - 1);
    ActionTrail::dump(STDERR_FILENO);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so whoever started it sees the real cause.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform's word on what it cannot do, on every popup.
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const std::string text = message.toStdString();
        static const char* const deletedWords[] = {"deleted", "destroyed", "dangling", "being destroyed"};
        bool aboutDeletion = false;
        for (const char* word : deletedWords) aboutDeletion = aboutDeletion || message.contains(QLatin1String(word), Qt::CaseInsensitive);
        {
            // The lock ends before the message is passed on: the mutex is not recursive, so a
            // handler that logged again while it was held would block.
            std::lock_guard lock(warningsMutex);
            (aboutDeletion ? deletedWarnings : remainingWarnings).push_back(text + "  [during: " + ActionTrail::current() + "]");
        }
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

} // namespace

bool ExercisedApplication::notify(QObject* receiver, QEvent* event)
{
    if (!receiver || !receiver->isWidgetType() || !isInputEvent(event->type())) return QApplication::notify(receiver, event);
    // The class name, object name and event type are read before delivery, because the receiver
    // may be gone afterwards. The QPointer turns null when that happens.
    const QPointer<QObject> alive(receiver);
    const char* className = receiver->metaObject()->className();
    const QString name = receiver->objectName();
    const QEvent::Type type = event->type();
    const bool handled = QApplication::notify(receiver, event);
    if (!alive) {
        std::string text = std::string(className) + (name.isEmpty() ? "" : " “" + name.toStdString() + "”") +
                           " was deleted while it handled its own event (type " + std::to_string(int(type)) +
                           ")  [during: " + ActionTrail::current() + "]";
        std::lock_guard lock(warningsMutex);
        deletedReceivers.push_back(std::move(text));
    }
    return handled;
}

std::vector<std::string> deletedInOwnEvent()
{
    std::lock_guard lock(warningsMutex);
    return deletedReceivers;
}

void installCrashReport()
{
#ifdef TANDRIL_EXERCISER_SANITIZED
    // The sanitizers keep their own signal handlers (and reports); they call this before exiting.
    __sanitizer_set_death_callback([] { ActionTrail::dump(STDERR_FILENO); });
#endif
    for (int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
#ifdef TANDRIL_EXERCISER_SANITIZED
        // Sanitized builds take over SIGABRT alone and leave the other signals to the sanitizer's
        // own reports.
        if (signal != SIGABRT) continue;
#endif
        std::signal(signal, reportAndRaise);
    }
}

void installMessageGuard()
{
    // Call this once: a second call would make messageHandler its own predecessor, and each
    // message would then recurse without end.
    previousHandler = qInstallMessageHandler(messageHandler);
}

std::vector<std::string> deletedObjectWarnings()
{
    std::lock_guard lock(warningsMutex);
    return deletedWarnings;
}

std::vector<std::string> otherWarnings()
{
    std::lock_guard lock(warningsMutex);
    return remainingWarnings;
}

void clearWarnings()
{
    std::lock_guard lock(warningsMutex);
    deletedWarnings.clear();
    remainingWarnings.clear();
    deletedReceivers.clear();
}

} // namespace tandril::exerciser
