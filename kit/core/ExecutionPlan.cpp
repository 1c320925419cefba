#include "core/ExecutionPlan.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(ExecutionFailurePolicy, {ExecutionFailurePolicy::stop, "stop"},
                        {ExecutionFailurePolicy::continueAfterFailure, "continueAfterFailure"})

TANDRIL_RAW_ENUM_DEFINE(ExecutionOutputStream, {ExecutionOutputStream::standardOutput, "standardOutput"},
                        {ExecutionOutputStream::standardError, "standardError"})

} // namespace tandril
