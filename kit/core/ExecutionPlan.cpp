/*
 * Gives the plan enums their text forms and defines the hashes that let plans, steps, output
 * events and results serve as keys in unordered containers. The hashes nest: a plan result hashes
 * its step results, each of those hashes its step and status, and a step hashes its payload and
 * working directory. Multi-field types feed a running seed through hashCombine, whose result
 * depends on order, while single-field types return that field's hash directly. A field added to
 * one of these structs joins its defaulted operator== by itself but must be added to the hash here
 * by hand.
 */
#include "core/ExecutionPlan.h"

#include "core/Hashing.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(ExecutionFailurePolicy, {ExecutionFailurePolicy::stop, "stop"},
                        {ExecutionFailurePolicy::continueAfterFailure, "continueAfterFailure"})

TANDRIL_RAW_ENUM_DEFINE(ExecutionOutputStream, {ExecutionOutputStream::standardOutput, "standardOutput"},
                        {ExecutionOutputStream::standardError, "standardError"})

} // namespace tandril


// The argument list mixes in its length before its items, so {"a", "b"} adds 2, then "a", then
// "b".
std::size_t std::hash<tandril::ExecutionPayloadExecutable>::operator()(
    const tandril::ExecutionPayloadExecutable& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.program);
    tandril::hashCombine(seed, value.arguments);
    return seed;
}

std::size_t std::hash<tandril::ExecutionPayloadShell>::operator()(
    const tandril::ExecutionPayloadShell& value) const noexcept
{
    return std::hash<std::string>{}(value.command);
}

std::size_t std::hash<tandril::ExecutionWorkingDirectoryAbsolute>::operator()(
    const tandril::ExecutionWorkingDirectoryAbsolute& value) const noexcept
{
    return std::hash<std::string>{}(value.path);
}

std::size_t std::hash<tandril::ExecutionStep>::operator()(const tandril::ExecutionStep& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.name);
    // The payload and working directory are variants, so std::hash<std::variant> calls the
    // specialization of whichever alternative is held.
    tandril::hashCombine(seed, value.payload);
    tandril::hashCombine(seed, value.workingDirectory);
    tandril::hashCombine(seed, value.failurePolicy);
    return seed;
}

std::size_t std::hash<tandril::ExecutionPlan>::operator()(const tandril::ExecutionPlan& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.steps);
    return seed;
}

std::size_t std::hash<tandril::ExecutionOutputEvent>::operator()(
    const tandril::ExecutionOutputEvent& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.stepID);
    tandril::hashCombine(seed, value.stream);
    tandril::hashCombine(seed, value.text);
    return seed;
}

// With no fields, all values of this type are equal and must share one hash, so a constant is
// enough.
std::size_t std::hash<tandril::ExecutionStepPending>::operator()(const tandril::ExecutionStepPending&) const noexcept
{
    return 0;
}

std::size_t std::hash<tandril::ExecutionStepRunning>::operator()(const tandril::ExecutionStepRunning&) const noexcept
{
    return 0;
}

std::size_t std::hash<tandril::ExecutionStepSucceeded>::operator()(
    const tandril::ExecutionStepSucceeded& value) const noexcept
{
    return std::hash<double>{}(value.duration);
}

std::size_t std::hash<tandril::ExecutionStepFailed>::operator()(
    const tandril::ExecutionStepFailed& value) const noexcept
{
    // A missing exit code mixes in only false, while exit code 1 mixes in true and then 1, which
    // keeps a signal or launch failure distinct from an ordinary exit.
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.exitCode);
    tandril::hashCombine(seed, value.duration);
    return seed;
}

std::size_t std::hash<tandril::ExecutionStepCancelled>::operator()(
    const tandril::ExecutionStepCancelled&) const noexcept
{
    return 0;
}

std::size_t std::hash<tandril::ExecutionStepResult>::operator()(
    const tandril::ExecutionStepResult& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.step);
    tandril::hashCombine(seed, value.status);
    // Output and error text are mixed in separately and in this order, so the same text on the
    // other stream gives different input to the seed.
    tandril::hashCombine(seed, value.standardOutput);
    tandril::hashCombine(seed, value.standardError);
    return seed;
}

std::size_t std::hash<tandril::ExecutionPlanResult>::operator()(
    const tandril::ExecutionPlanResult& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.planID);
    tandril::hashCombine(seed, value.steps);
    return seed;
}
