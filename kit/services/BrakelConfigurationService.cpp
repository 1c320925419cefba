#include "services/BrakelConfigurationService.h"

#include "core/PathForm.h"
#include "services/ServiceMessages.h"
#include "services/tasks/TaskFileReader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tandril {
namespace {

// Why the reader gave nothing, in the words of a read failure.
std::string unreadableMessage(const std::string& path)
{
    const std::string opening = "The file \u201C" + lastPathComponent(path) + "\u201D couldn\u2019t be opened";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return opening + ": " + std::strerror(errno) + ".";
    if (S_ISDIR(info.st_mode)) return opening + " because it is a folder.";
    if (!S_ISREG(info.st_mode)) return opening + " because it isn\u2019t a regular file.";
    if (info.st_size >= 0 && static_cast<std::size_t>(info.st_size) > TaskFileReader::maximumByteCount) {
        return opening + " because it is too large.";
    }
    return "The file \u201C" + lastPathComponent(path) + "\u201D couldn\u2019t be read.";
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
        const auto contents = TaskFileReader::readBytes(path);
        if (!contents) return BrakelConfigurationLoad::Invalid{path, unreadableMessage(path)};

        BrakelConfiguration configuration;
        try {
            configuration = decodeBrakelConfigurationFile(*contents);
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
