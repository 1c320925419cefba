#pragma once

// The Exec line of a desktop entry turned into an argument list, never into a shell line.

#include "services/tools/DesktopApplicationSearch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The words of an Exec value: split on blanks; a double-quoted word keeps its blanks and
// undoes the escapes \" \` \$ \\. Nothing is expanded. An unclosed quote ends with the value.
std::vector<std::string> desktopExecWords(std::string_view exec);

// The arguments that open `files` with an application: the Exec words with %f/%F (paths)
// and %u/%U (file URLs), %i (the icon option), %c (the name), %k (the entry's path) and %%
// expanded in one pass; deprecated codes dropped. Values are inserted as they stand and never
// read again. An Exec line without a file code gets no file: its program is not made to read
// one as something else. Empty when Exec names no program.
std::vector<std::string> desktopExecArguments(const DesktopApplication& application,
                                              const std::vector<std::string>& files);

// A file path as a "file://" URL with the unreserved characters and "/" left as they are.
std::string fileURL(std::string_view path);

} // namespace tandril
