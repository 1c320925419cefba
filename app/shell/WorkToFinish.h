#pragma once

#include "app/concurrency/Task.h"

#include <QString>

namespace tandril {

// Work that quitting lets end rather than cuts off, and what it is in the user's words (shown
// while quitting waits for it).
struct WorkToFinish {
    Task task;
    QString description;
    // What quitting leaves undone of it, in the user's words; empty: nothing.
    QString leftUndone;
};

} // namespace tandril
