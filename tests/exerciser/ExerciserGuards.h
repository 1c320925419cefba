#pragma once

// What fails an exercise besides its own checks: a signal or sanitizer report ends the process
// after naming the last actions, and Qt's warnings about deleted objects are collected.

#include <QApplication>

#include <string>
#include <vector>

namespace tandril::exerciser {

// The application object of the exerciser. It notices a widget that is deleted while it still
// handles its own input event (a key press, a click): Qt is still on its stack then, and reads
// the freed widget after the handler returns. That read happens inside Qt, which the sanitizers
// do not see, so it is caught here, at its cause.
class ExercisedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

std::vector<std::string> deletedInOwnEvent();

// On a crash signal (or a sanitizer's report) the last actions are written to stderr first.
void installCrashReport();

// Collects every Qt warning that speaks of a deleted or destroyed object, and counts the rest.
void installMessageGuard();
std::vector<std::string> deletedObjectWarnings();
std::vector<std::string> otherWarnings();
void clearWarnings();

} // namespace tandril::exerciser
