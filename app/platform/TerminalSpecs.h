#pragma once

// The terminal applications of this platform behind the terminal choices of the settings.
// "Terminal" is the desktop's default terminal; the others are their Linux programs where
// those exist (iTerm2 has none, so it is never installed here).

#include "core/TerminalApplication.h"
#include "platform/Subprocess.h"

#include <optional>
#include <string>
#include <vector>

namespace tandril {

struct TerminalProgramForm {
    std::string executable;                    // a bare name or a path
    std::vector<std::string> scriptArguments;  // put before the script's path
};

struct TerminalSpec {
    ChatTerminalApplication application;
    std::vector<std::string> desktopIdentifiers; // also what suggestions and icons go by
    std::vector<TerminalProgramForm> programs;   // in order of preference
};

// One spec per terminal choice, in the choices' order.
const std::vector<TerminalSpec>& terminalSpecs();
const TerminalSpec& terminalSpec(ChatTerminalApplication application);
// Whether the terminal has a program on this platform at all (iTerm2 has none).
bool terminalExistsOnThisPlatform(ChatTerminalApplication application);

struct InstalledTerminal {
    std::string program; // resolved path
    std::vector<std::string> scriptArguments;
    std::optional<std::string> desktopIdentifier; // the entry it was found through, if any

    friend bool operator==(const InstalledTerminal&, const InstalledTerminal&) = default;
};

// The first of the spec's programs found on the environment's PATH ("Terminal": $TERMINAL,
// then x-terminal-emulator, then the usual terminals), else the program of one of its desktop
// entries; none when the terminal is not installed.
std::optional<InstalledTerminal> installedTerminal(ChatTerminalApplication application,
                                                   const ProcessEnvironment& environment);

} // namespace tandril
