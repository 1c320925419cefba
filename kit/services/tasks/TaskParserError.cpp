/*
 * The base copies the message before message_ takes it by move.
 */
#include "services/tasks/TaskParserError.h"

namespace tandril {

TaskParserError::TaskParserError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

} // namespace tandril
