/*
 * Maps each terminal choice to the programs and desktop entries that can provide it, and finds the
 * one that is installed. installedTerminal tries program names first and desktop entries second,
 * and returns the resolved program with the arguments that go before the script's path. The table
 * is shared and constant, so anything specific to one call is added to a copy.
 */
#include "app/platform/TerminalSpecs.h"

#include "app/platform/DesktopExec.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <unistd.h>

namespace tandril {
namespace {

std::optional<std::string> runnableProgram(const std::string& name, const ProcessEnvironment& environment)
{
    auto path = Subprocess::lookUpExecutable(name, environment);
    // The lookup's result must be absolute and executable by this process; a relative hit counts
    // as not found.
    if (!path || !path->starts_with('/') || ::access(path->c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

} // namespace

const std::vector<TerminalSpec>& terminalSpecs()
{
    // The order inside each list is the order of preference. An empty argument list means the
    // script's path follows the program directly.
    static const std::vector<TerminalSpec> specs{
        {ChatTerminalApplication::terminal,
         {{"org.gnome.Terminal.desktop", {"--"}},
          {"org.kde.konsole.desktop", {"-e"}},
          {"xfce4-terminal.desktop", {"-x"}},
          {"debian-xterm.desktop", {"-e"}},
          {"xterm.desktop", {"-e"}}},
         {{"x-terminal-emulator", {"-e"}},
          {"gnome-terminal", {"--"}},
          {"konsole", {"-e"}},
          {"xfce4-terminal", {"-x"}},
          {"xterm", {"-e"}}}},
        {ChatTerminalApplication::iTerm2, {}, {}},
        {ChatTerminalApplication::ghostty, {{"com.mitchellh.ghostty.desktop", {"-e"}}}, {{"ghostty", {"-e"}}}},
        {ChatTerminalApplication::warp, {{"dev.warp.Warp.desktop", {}}}, {{"warp-terminal", {}}}},
    };
    return specs;
}

std::vector<std::string> TerminalSpec::desktopIdentifiers() const
{
    std::vector<std::string> identifiers;
    for (const auto& entry : desktopEntries) identifiers.push_back(entry.identifier);
    return identifiers;
}

const TerminalSpec& terminalSpec(ChatTerminalApplication application)
{
    for (const auto& spec : terminalSpecs()) {
        if (spec.application == application) return spec;
    }
    // A choice without a spec gets the first one, so callers that need an exact match have to
    // compare the application field, as terminalExistsOnThisPlatform does.
    return terminalSpecs().front();
}

bool terminalExistsOnThisPlatform(ChatTerminalApplication application)
{
    const TerminalSpec& spec = terminalSpec(application);
    return spec.application == application && (!spec.programs.empty() || !spec.desktopEntries.empty());
}

std::optional<InstalledTerminal> installedTerminal(ChatTerminalApplication application,
                                                   const ProcessEnvironment& environment)
{
    const TerminalSpec& spec = terminalSpec(application);
    // A copy, because $TERMINAL may be put in front below and the shared table must stay
    // unchanged.
    std::vector<TerminalProgramForm> programs = spec.programs;
    if (application == ChatTerminalApplication::terminal) {
        // The user's own choice of terminal comes first; "-e" is the form terminals share.
        auto chosen = environment.find("TERMINAL");
        if (chosen != environment.end() && !chosen->second.empty()) {
            // The whole value is taken as one program name or path and is not split into words. If
            // it cannot be run, the loop goes on to the usual terminals.
            programs.insert(programs.begin(), {chosen->second, {"-e"}});
        }
    }
    for (const auto& form : programs) {
        if (auto path = runnableProgram(form.executable, environment)) {
            return InstalledTerminal{*path, form.scriptArguments, std::nullopt};
        }
    }
    for (const auto& form : spec.desktopEntries) {
        auto entry = desktopApplicationWithIdentifier(form.identifier, environment);
        // TryExec (else the first word) says whether it is installed; the whole Exec line is
        // how it starts.
        if (!entry || entry->executable.empty() || !runnableProgram(entry->executable, environment)) continue;
        std::vector<std::string> words = desktopExecArguments(*entry, {});
        if (words.empty()) continue;
        // The first word of Exec can differ from the program tested above, as with a launcher, so
        // it is looked up on its own.
        auto path = runnableProgram(words.front(), environment);
        if (!path) continue;
        // For "/usr/bin/env foo" with the form "-e", the program is /usr/bin/env and the arguments
        // become "foo", "-e". The execute form has to come last, next to the script's path.
        InstalledTerminal installed{*path, {words.begin() + 1, words.end()}, form.identifier};
        installed.scriptArguments.insert(installed.scriptArguments.end(), form.scriptArguments.begin(),
                                         form.scriptArguments.end());
        return installed;
    }
    return std::nullopt;
}

} // namespace tandril
