#include "services/BrakelConfigurationService.h"

#include "core/PathForm.h"
#include "services/RegularFileReader.h"
#include "services/ServiceMessages.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tandril {
namespace {

// Why the reader gave nothing, in the words of a read failure.
std::string unreadableMessage(const std::string& path, const RegularFileReader::Result& result)
{
    const std::string opening = "The file \u201C" + lastPathComponent(path) + "\u201D couldn\u2019t be opened";
    switch (*result.failure) {
    case RegularFileReader::Failure::missing:
        return opening + " because there is no such file.";
    case RegularFileReader::Failure::notRegularFile:
        return opening + " because it isn\u2019t a regular file.";
    case RegularFileReader::Failure::tooLarge:
        return opening + " because it is too large.";
    case RegularFileReader::Failure::unreadable:
        break;
    }
    return opening + ": " + std::strerror(result.error) + ".";
}

} // namespace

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
        if (!contents.succeeded()) return BrakelConfigurationLoad::Invalid{path, unreadableMessage(path, contents)};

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
