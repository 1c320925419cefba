#pragma once

// Where the application's files lie below its prefix. The install layout and the build folder
// share it, so the program and the tile plug-in find their files relative to themselves in
// both. The install rules in CMake repeat these names.

namespace tandril::layout {

// The program sits in a folder one level below the prefix (bin/ installed, app/ when built).
inline constexpr const char* resourcesFolder = "share/tandril";
inline constexpr const char* pluginsFolder = "lib/tandril/plugins";
// From the plug-ins folder back to the prefix.
inline constexpr const char* prefixFromPluginsFolder = "../../..";

// In the resources folder.
inline constexpr const char* dockTileImage = "TandrilDockTile.png";
inline constexpr const char* helpBook = "help/index.html";
// In the plug-ins folder.
inline constexpr const char* dockTilePlugin = "TandrilDockTile.so";
// The application icon, in the prefix's icon theme.
inline constexpr const char* applicationIcon = "share/icons/hicolor/scalable/apps/tandril.svg";

} // namespace tandril::layout
