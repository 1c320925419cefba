#pragma once

// The applications folders of this platform: XDG desktop entries under "applications" in
// XDG_DATA_HOME and each of XDG_DATA_DIRS. An entry stands for an application: its desktop-file
// id is the application's identifier, Name and GenericName its names, and TryExec (or the first
// word of Exec) its executable.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

struct DesktopApplication {
    std::string path;       // the desktop entry file
    std::string identifier; // the desktop-file id, e.g. "org.example.Editor.desktop"
    std::string name;
    std::string genericName;
    std::string executable;
    std::string exec; // the whole Exec value, field codes unexpanded
    std::string icon; // an icon-theme name or an absolute image path
    std::vector<std::string> categories;
    bool terminal = false; // Terminal=true: the program runs in a terminal window

    friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};

// The "applications" folders in search order, from the given environment (HOME, XDG_DATA_HOME,
// XDG_DATA_DIRS with their defaults; relative entries are ignored).
std::vector<std::string> applicationFolders(const std::map<std::string, std::string>& environment);

// Reads the [Desktop Entry] group of a desktop file; none when it cannot be read, is no
// application, or is hidden (deleted by the user).
std::optional<DesktopApplication> readDesktopEntry(const std::string& path, const std::string& identifier);

// The first executable word of an Exec value (double quotes and their escapes undone).
std::string desktopExecFirstWord(std::string_view exec);

// The first application, in folder order, whose file name (without ".desktop"), identifier,
// Name, GenericName or executable file name contains the query, compared lowercased. Each folder is
// searched recursively in name order, hidden entries skipped; an identifier found in an earlier
// folder shadows the same identifier later on.
std::optional<DesktopApplication> findDesktopApplication(std::string_view query,
                                                         const std::map<std::string, std::string>& environment);

// The application with a desktop-file id, in folder order (the user's entries first); an id
// "vendor-app.desktop" may also live in a "vendor" subfolder as "app.desktop".
std::optional<DesktopApplication> desktopApplicationWithIdentifier(std::string_view identifier,
                                                                   const std::map<std::string, std::string>& environment);

// The identifier of the desktop entry at a path, when the path lies in one of the folders.
std::optional<std::string> desktopApplicationIdentifier(const std::string& path,
                                                        const std::map<std::string, std::string>& environment);

} // namespace tandril
