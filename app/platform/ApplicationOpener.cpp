#include "app/platform/ApplicationOpener.h"

#include "app/platform/DesktopExec.h"
#include "core/PathForm.h"
#include "services/tools/DesktopApplicationSearch.h"

namespace tandril {
namespace {

class LiveApplicationOpener final : public ApplicationOpener {
public:
    void start(const ApplicationLaunchRequest& request) override
    {
        using Kind = SubprocessError::Kind;
        // Resolved here, so that the program the user chose is the one setsid starts.
        auto program = Subprocess::lookUpExecutable(request.program, request.environment);
        if (!program) throw SubprocessError(Kind::executableNotFound, request.program);
        SubprocessRequest detach;
        detach.executable = "/usr/bin/setsid";
        detach.arguments = {"-f", *program};
        detach.arguments.insert(detach.arguments.end(), request.arguments.begin(), request.arguments.end());
        detach.environment = request.environment;
        detach.workingDirectory = request.workingDirectory;
        detach.standardOutput = SubprocessOutput::discard();
        detach.standardError = SubprocessOutput::discard();
        detach.timeLimit = std::chrono::seconds(10);
        if (!Subprocess::run(detach).succeeded()) throw SubprocessError(Kind::launchFailed, request.program);
    }
};

} // namespace

std::shared_ptr<ApplicationOpener> ApplicationOpener::live()
{
    static const auto opener = std::make_shared<LiveApplicationOpener>();
    return opener;
}

ApplicationLaunchRequest applicationOpenRequest(const std::string& applicationPath,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& extraArguments,
                                                const ProcessEnvironment& environment)
{
    ApplicationLaunchRequest request;
    request.environment = environment;
    if (applicationPath.ends_with(".desktop")) {
        auto entry = readDesktopEntry(applicationPath, lastPathComponent(applicationPath));
        std::vector<std::string> words = entry ? desktopExecArguments(*entry, files) : std::vector<std::string>{};
        if (words.empty()) throw SubprocessError(SubprocessError::Kind::executableNotFound, applicationPath);
        request.program = words.front();
        request.arguments.assign(words.begin() + 1, words.end());
    } else {
        request.program = applicationPath;
        request.arguments = files;
    }
    request.arguments.insert(request.arguments.end(), extraArguments.begin(), extraArguments.end());
    return request;
}

std::optional<std::string> applicationIdentifierAt(const std::string& path, const ProcessEnvironment& environment)
{
    if (auto identifier = desktopApplicationIdentifier(path, environment)) return identifier;
    if (path.ends_with(".desktop") && readDesktopEntry(path, lastPathComponent(path))) return lastPathComponent(path);
    return std::nullopt;
}

} // namespace tandril
