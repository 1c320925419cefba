/*
 * Chains steps by letting the end of each step's task start the next one; the callbacks share
 * ownership of the Sequence.
 */
#include "app/concurrency/TaskSequence.h"

#include <QPointer>

#include <memory>

namespace tandril {

namespace {

struct Sequence {
    QPointer<QObject> context;
    std::vector<TaskStep> steps;
    std::size_t next = 0;
    Task done;
};

void runNext(const std::shared_ptr<Sequence>& sequence)
{
    if (!sequence->context || sequence->done.isCancelled() || sequence->next >= sequence->steps.size()) {
        sequence->done.finish();
        return;
    }
    // The index moves on before the step is called, since an already finished task calls back into
    // runNext() at once.
    sequence->steps[sequence->next++]().whenFinished([sequence] { runNext(sequence); });
}

} // namespace

Task runInSequence(QObject* context, std::vector<TaskStep> steps)
{
    auto sequence = std::make_shared<Sequence>();
    sequence->context = context;
    sequence->steps = std::move(steps);
    Task done = sequence->done;
    runNext(sequence);
    return done;
}

} // namespace tandril
