#include "services/BrakelConfigurationService.h"

#include "core/PathForm.h"
#include "platform/RegularFileReader.h"
#include "services/ServiceMessages.h"

#include <sys/stat.h>

namespace tandril {

BrakelConfigurationLoad BrakelConfigurationService::load(const std::optional<std::string>& configurationPath) const
{
    if (!configurationPath) return BrakelConfigurationLoad::Absent{};
    const std::string& path = *configurationPath;
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return BrakelConfigurationLoad::Absent{};

    try {
        // Read as the task files are: a regular file only, opened without waiting (a FIFO of
        // that name must not block), and no larger than the reader's cap (a link to a device
        // must not fill the memory).
        const auto contents = RegularFileReader::read(path);
        if (!contents.succeeded()) return BrakelConfigurationLoad::Invalid{path, RegularFileReader::describeFailure(path, contents)};

        BrakelConfiguration configuration;
        try {
            configuration = decodeBrakelConfigurationFile(contents.bytes);
        } catch (const std::exception& error) {
            return BrakelConfigurationLoad::Invalid{path, error.what()};
        }

        if (auto issue = configuration.validationIssue()) {
            switch (*issue) {
            case BrakelConfigurationIssue::branchPrefixInvalid:
                return BrakelConfigurationLoad::Invalid{path, ServiceMessages::brakelBranchPrefixInvalid()};
            case BrakelConfigurationIssue::bootstrapProgramEmpty:
                return BrakelConfigurationLoad::Invalid{path, ServiceMessages::brakelBootstrapProgramEmpty()};
            }
        }
        return BrakelConfigurationLoad::Loaded{std::move(configuration)};
    } catch (const std::exception& error) {
        return BrakelConfigurationLoad::Invalid{path, error.what()};
    }
}

} // namespace tandril
