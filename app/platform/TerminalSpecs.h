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

// How a terminal is told to run a program: its execute form, put before the program's path.
struct TerminalProgramForm {
    std::string executable;                    // a bare name or a path
    std::vector<std::string> scriptArguments;  // the execute form
};

// A terminal known by its desktop entry, whose Exec line may start it through something else
// (a sandbox's launcher, /usr/bin/env).
struct TerminalDesktopForm {
    std::string identifier;                   // the desktop-file id
    std::vector<std::string> scriptArguments; // the execute form
};

struct TerminalSpec {
    ChatTerminalApplication application;
    std::vector<TerminalDesktopForm> desktopEntries;
    std::vector<TerminalProgramForm> programs; // in order of preference

    // The desktop-file ids, which suggestions and icons also go by.
    std::vector<std::string> desktopIdentifiers() const;
};

// One spec per terminal choice, in the choices' order.
const std::vector<TerminalSpec>& terminalSpecs();
const TerminalSpec& terminalSpec(ChatTerminalApplication application);
// Whether the terminal has a program on this platform at all (iTerm2 has none).
bool terminalExistsOnThisPlatform(ChatTerminalApplication application);

struct InstalledTerminal {
    std::string program; // resolved path
    // Put before the script's path: the rest of the entry's Exec line, its field codes
    // expanded for no file, then the execute form.
    std::vector<std::string> scriptArguments;
    std::optional<std::string> desktopIdentifier; // the entry it was found through, if any

    friend bool operator==(const InstalledTerminal&, const InstalledTerminal&) = default;
};

// The first of the spec's programs found on the environment's PATH ("Terminal": $TERMINAL,
// then x-terminal-emulator, then the usual terminals), else the first of its desktop entries
// whose program is there; none when the terminal is not installed.
std::optional<InstalledTerminal> installedTerminal(ChatTerminalApplication application,
                                                   const ProcessEnvironment& environment);

} // namespace tandril
