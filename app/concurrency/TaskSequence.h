#pragma once

// Asynchronous steps run one after another on the main thread: each step starts once the task
// of the one before it has ended, whether it succeeded or not (steps report their own failures).
// The returned task ends after the last step, or as soon as the running step ends once the
// returned task was cancelled or `context` went. The running step itself is left to end: the
// sequence holds no handle on it, so a step that never ends keeps nothing else alive.

#include "app/concurrency/Task.h"

#include <QObject>

#include <functional>
#include <vector>

namespace tandril {

using TaskStep = std::function<Task()>;

Task runInSequence(QObject* context, std::vector<TaskStep> steps);

} // namespace tandril
