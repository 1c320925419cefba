/*
 * Chooses the folder for repository-wide commands and lists a folder's visible children, for the
 * other git helpers to build on.
 */
#include "services/git/GitServiceSupport.h"

#include "core/PathForm.h"

#include <dirent.h>
#include <sys/stat.h>

namespace tandril::gitsupport {

std::string commandDirectory(const Repository& repository)
{
    return repository.location.primaryWorktreePath.value_or(repository.location.gitCommonDirectoryPath);
}

std::vector<FolderItem> visibleChildren(const std::string& folder)
{
    std::vector<FolderItem> items;
    DIR* directory = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as one without visible items.
    if (directory == nullptr) return items;
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        FolderItem item;
        item.path = appendingPath(folder, name);
        struct stat info {};
        // If lstat fails, for example because the item has just been deleted, the item stays in
        // the list but counts as no directory.
        item.isDirectory = ::lstat(item.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        items.push_back(std::move(item));
    }
    ::closedir(directory);
    return items;
}

} // namespace tandril::gitsupport
