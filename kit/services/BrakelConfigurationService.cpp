#include "services/BrakelConfigurationService.h"

#include "core/PathForm.h"
#include "services/ServiceMessages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

// The whole file, or the reason it could not be read.
bool readWholeFile(const std::string& path, std::string& contents, std::string& failure)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = "The file \u201C" + lastPathComponent(path) + "\u201D couldn\u2019t be opened: " + std::strerror(errno) + ".";
        return false;
    }
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = "The file \u201C" + lastPathComponent(path) + "\u201D couldn\u2019t be read: " + std::strerror(errno) + ".";
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

} // namespace

BrakelConfigurationLoad BrakelConfigurationService::load(const std::optional<std::string>& configurationPath) const
{
    if (!configurationPath) return BrakelConfigurationLoad::Absent{};
    const std::string& path = *configurationPath;
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return BrakelConfigurationLoad::Absent{};

    try {
        std::string contents, failure;
        if (!readWholeFile(path, contents, failure)) return BrakelConfigurationLoad::Invalid{path, failure};

        BrakelConfiguration configuration;
        try {
            configuration = decodeBrakelConfigurationFile(contents);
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
