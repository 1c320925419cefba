#pragma once

#include "core/BrakelConfiguration.h"

#include <optional>
#include <string>

namespace tandril {

// Reads and judges a ".brakelrc" file. Stateless; every call reads the file afresh. The caller
// chooses the path and brackets the call with the repository's folder access. Only a regular
// file of bounded size is read, and never with a wait, but a read is still disk work: callers
// on the main thread hand it to the worker pool.
class BrakelConfigurationService {
public:
    // Never throws: no path or nothing at the path is `absent`; a file that cannot be read or
    // decoded, or that breaks a rule, is `invalid` with the path as given and a finished message.
    BrakelConfigurationLoad load(const std::optional<std::string>& configurationPath) const;
};

} // namespace tandril
