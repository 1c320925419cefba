#pragma once

// When the user last used an application, from the desktop's recently-used list
// (recently-used.xbel in the user's data folder) where there is one. Tests put a fake in its
// place.

#include "platform/Subprocess.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class RecentlyUsedList {
public:
    using Date = std::chrono::system_clock::time_point;

    // One application as the list records it: its name and the command it is started with
    // (the Exec words, field codes left out), with the latest date of the pair.
    struct Record {
        std::string name;
        std::vector<std::string> command;
        Date date;

        friend bool operator==(const Record&, const Record&) = default;
    };

    virtual ~RecentlyUsedList() = default;
    // The latest date the list records for the application; none when it records none.
    virtual std::optional<Date> lastUsed(const DesktopApplication& application) = 0;

    // Reads the list once, on first use, from the environment's XDG_DATA_HOME (else
    // ~/.local/share). A missing or unreadable list records nothing.
    static std::shared_ptr<RecentlyUsedList> live(const ProcessEnvironment& environment);
    // The records in the text of a list, one per name and command; unreadable dates skipped.
    static std::vector<Record> readRecords(const std::string& xbel);
    // The latest date among the records of the application: those named by its desktop-file id
    // (without ".desktop") or its Name, and those whose command is its whole Exec command. A
    // program alone says nothing: applications started through one launcher share it.
    static std::optional<Date> latestUse(const std::vector<Record>& records, const DesktopApplication& application);
};

} // namespace tandril
