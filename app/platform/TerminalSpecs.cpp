#include "app/platform/TerminalSpecs.h"

#include "services/tools/DesktopApplicationSearch.h"

#include <unistd.h>

namespace tandril {
namespace {

std::optional<std::string> runnableProgram(const std::string& name, const ProcessEnvironment& environment)
{
    auto path = Subprocess::lookUpExecutable(name, environment);
    if (!path || !path->starts_with('/') || ::access(path->c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

} // namespace

const std::vector<TerminalSpec>& terminalSpecs()
{
    static const std::vector<TerminalSpec> specs{
        {ChatTerminalApplication::terminal,
         {"org.gnome.Terminal.desktop", "org.kde.konsole.desktop", "xfce4-terminal.desktop", "debian-xterm.desktop",
          "xterm.desktop"},
         {{"x-terminal-emulator", {"-e"}},
          {"gnome-terminal", {"--"}},
          {"konsole", {"-e"}},
          {"xfce4-terminal", {"-x"}},
          {"xterm", {"-e"}}}},
        {ChatTerminalApplication::iTerm2, {}, {}},
        {ChatTerminalApplication::ghostty, {"com.mitchellh.ghostty.desktop"}, {{"ghostty", {"-e"}}}},
        {ChatTerminalApplication::warp, {"dev.warp.Warp.desktop"}, {{"warp-terminal", {}}}},
    };
    return specs;
}

const TerminalSpec& terminalSpec(ChatTerminalApplication application)
{
    for (const auto& spec : terminalSpecs()) {
        if (spec.application == application) return spec;
    }
    return terminalSpecs().front();
}

bool terminalExistsOnThisPlatform(ChatTerminalApplication application)
{
    const TerminalSpec& spec = terminalSpec(application);
    return spec.application == application && (!spec.programs.empty() || !spec.desktopIdentifiers.empty());
}

std::optional<InstalledTerminal> installedTerminal(ChatTerminalApplication application,
                                                   const ProcessEnvironment& environment)
{
    const TerminalSpec& spec = terminalSpec(application);
    std::vector<TerminalProgramForm> programs = spec.programs;
    if (application == ChatTerminalApplication::terminal) {
        // The user's own choice of terminal comes first; "-e" is the form terminals share.
        auto chosen = environment.find("TERMINAL");
        if (chosen != environment.end() && !chosen->second.empty()) {
            programs.insert(programs.begin(), {chosen->second, {"-e"}});
        }
    }
    for (const auto& form : programs) {
        if (auto path = runnableProgram(form.executable, environment)) {
            return InstalledTerminal{*path, form.scriptArguments, std::nullopt};
        }
    }
    const std::vector<std::string> defaultForm =
        spec.programs.empty() ? std::vector<std::string>{"-e"} : spec.programs.back().scriptArguments;
    for (const auto& identifier : spec.desktopIdentifiers) {
        auto entry = desktopApplicationWithIdentifier(identifier, environment);
        if (!entry || entry->executable.empty()) continue;
        if (auto path = runnableProgram(entry->executable, environment)) {
            return InstalledTerminal{*path, defaultForm, identifier};
        }
    }
    return std::nullopt;
}

} // namespace tandril
