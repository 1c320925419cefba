/*
 * Builds the text once at construction from value_, which must be declared before message_, so
 * what() can return a pointer into the stored string.
 */
#include "services/watch/WatchError.h"

#include "services/ServiceMessages.h"

namespace tandril {

WatchError::WatchError(Case value) : value_(value), message_(message()) {}

std::string WatchError::message() const
{
    switch (value_) {
    case Case::cannotStart: return ServiceMessages::fileObservationFailed();
    }
    return ServiceMessages::fileObservationFailed();
}

} // namespace tandril
