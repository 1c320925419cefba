#pragma once

// Lets launchers show another icon for a desktop entry, also while the application does not
// run. Desktop entries of the user ($XDG_DATA_HOME/applications) take precedence over those of
// the system, so the override lies there:
// - the entry in use lies elsewhere (a system-wide install): the override is a marked copy of
//   it with the other icon; removing it deletes the copy;
// - the entry lies there itself, as Tandril's install wrote it (into ~/.local, marked so): its
//   icon is changed in place with the standard icon kept beside it; removing it puts that icon
//   back, leaving the file as it was.
// Anything else at that path (an entry without either mark, a link, a FIFO) is the user's and
// is neither read through, written nor deleted. Files are replaced in one step, never written
// through a link; the bytes not changed stay as they were.

#include <QString>

namespace tandril {

class LauncherIconOverride {
public:
    // The key that holds the entry's own icon while the override is in place.
    static constexpr const char* standardIconKey = "X-Tandril-StandardIcon";
    // Marks a whole entry written as the override.
    static constexpr const char* copyKey = "X-Tandril-IconOverrideCopy";
    // Marks the entry that Tandril's install writes.
    static constexpr const char* installedKey = "X-Tandril-Installed";

    // `desktopEntryID`: the entry's file name, such as "tandril.desktop".
    explicit LauncherIconOverride(QString desktopEntryID);

    // Shows the image at `iconPath` for the entry. False when no entry is installed to override,
    // the user's own file is in the way, or the file cannot be written.
    bool put(const QString& iconPath);
    // Back to the entry's own icon. False when the file cannot be changed.
    bool remove();

    // Where the override lies.
    QString userEntryPath() const;
    // Whether the data folders hold an installed entry of this name to copy.
    bool hasInstalledEntry() const { return !installedEntryPath().isEmpty(); }

private:
    QString installedEntryPath() const;

    QString id_;
};

} // namespace tandril
