#pragma once

// When the user last used an application, from the desktop's recently-used list
// (recently-used.xbel in the user's data folder) where there is one. Tests put a fake in its
// place.

#include "platform/Subprocess.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tandril {

class RecentlyUsedList {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~RecentlyUsedList() = default;
    // The latest date the list records for the application; none when it records none.
    virtual std::optional<Date> lastUsed(const DesktopApplication& application) = 0;

    // Reads the list once, on first use, from the environment's XDG_DATA_HOME (else
    // ~/.local/share). A missing or unreadable list records nothing.
    static std::shared_ptr<RecentlyUsedList> live(const ProcessEnvironment& environment);
    // The latest date per application name in the text of a list (the bookmarks' "name" and
    // the file name of their "exec" program both count as names).
    static std::map<std::string, Date> readDates(const std::string& xbel);
};

} // namespace tandril
