/*
 * Climbs from a path towards the home folder until it meets a ".git" entry, then describes the
 * repository behind it. A ".git" directory is taken as it is; a ".git" file is followed through
 * its "gitdir:" line and then through "commondir", so a linked worktree and its main checkout end
 * at the same common directory. makeGitRepositoryEntry derives the name, import folder, count and
 * date from that directory. Nothing is kept between calls.
 */
#include "services/suggestions/GitRepositoryLookup.h"

#include "core/PathForm.h"
#include "services/chats/ChatFiles.h"
#include "services/git/GitMetadataNames.h"

namespace tandril {

namespace {

// The size check protects the root: "/a//" becomes "/a", while "/" stays "/".
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

// Line breaks as the platform splits text into lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes taken by the break at i, 0 for ordinary text. CR LF is one break, and U+0085,
        // U+2028 and U+2029 are matched by their UTF-8 bytes. compare clips at the end of the
        // text, so a cut-off sequence stays ordinary text.
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            breakLength = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (text.compare(i, 2, "\xC2\x85") == 0) {
            breakLength = 2;
        } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            current.push_back(text[i]);
            continue;
        }
        // Empty lines are dropped: "a\n\nb" gives two lines.
        if (!current.empty()) result.push_back(std::move(current));
        current.clear();
        // The loop adds the last step itself: for CR LF at 4, i becomes 5 here and 6 in the loop
        // header.
        i += breakLength - 1;
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::string trimmed(const std::string& text, const char* characters)
{
    const auto begin = text.find_first_not_of(characters);
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

// `value` must not be empty, because front() needs a character; both callers test for that first.
std::string resolvedAgainst(const std::string& value, const std::string& folder)
{
    return standardizePath(value.front() == '/' ? value : appendingPath(folder, value));
}

} // namespace

std::string normalizedDirectoryPath(const std::string& path)
{
    return withoutTrailingSlash(resolvingSymlinks(path));
}

std::vector<std::string> childDirectories(const std::string& folder)
{
    std::vector<std::string> children;
    for (const auto& name : visibleEntries(folder)) {
        const auto path = appendingPath(folder, name);
        auto attributes = itemAttributes(path);
        if (attributes && attributes->isDirectory) children.push_back(path);
    }
    return children;
}

std::optional<std::string> gitDirectory(const std::string& gitFile, const std::string& workingDirectory)
{
    const auto text = readRegularFile(gitFile, gitmetadata::pointerFileByteLimit);
    if (!text) return std::nullopt;
    for (const auto& line : lines(*text)) {
        if (line.rfind("gitdir:", 0) != 0) continue;
        const auto value = trimmed(line.substr(7), " \t");
        // The first "gitdir:" line decides. When it names nothing the search ends, even if a later
        // line has a value.
        if (value.empty()) return std::nullopt;
        return resolvedAgainst(value, workingDirectory);
    }
    return std::nullopt;
}

std::string commonGitDirectory(const std::string& gitDirectory)
{
    const auto text = readRegularFile(appendingPath(gitDirectory, "commondir"), gitmetadata::pointerFileByteLimit);
    if (!text) return gitDirectory;
    // The whole file is one value, so line breaks are trimmed as well. "../.." read in
    // /r/.git/worktrees/w means /r/.git.
    const auto value = trimmed(*text, " \t\n\r\v\f");
    if (value.empty()) return gitDirectory;
    return resolvedAgainst(value, gitDirectory);
}

GitRepositoryEntry makeGitRepositoryEntry(const std::string& commonDirectory, const std::string& workingDirectory)
{
    GitRepositoryEntry entry;
    entry.gitCommonDirectoryPath = normalizedDirectoryPath(commonDirectory);
    const auto& common = entry.gitCommonDirectoryPath;
    std::optional<std::string> root;
    // Only a common directory called ".git" has a root, its parent. For /h/tools.git the root
    // stays empty and the name becomes "tools".
    if (lastPathComponent(common) == ".git") root = deletingLastPathComponent(common);
    auto rootAttributes = root ? followedAttributes(*root) : std::nullopt;
    entry.importPath = withoutTrailingSlash(rootAttributes && rootAttributes->isDirectory ? *root : workingDirectory);
    if (root) {
        entry.name = lastPathComponent(*root);
    } else {
        entry.name = lastPathComponent(common);
        if (entry.name.size() >= 4 && entry.name.compare(entry.name.size() - 4, 4, ".git") == 0) {
            entry.name.erase(entry.name.size() - 4);
        }
    }
    // The root counts as a worktree too: two folders under "worktrees" make 3 with a root and 2
    // without.
    entry.worktreeCount = static_cast<int>(childDirectories(appendingPath(common, "worktrees")).size()) + (root ? 1 : 0);
    for (const char* name : {"index", "HEAD", "FETCH_HEAD"}) {
        const auto path = appendingPath(common, name);
        // Absent files are passed over, so the date stays empty when none of the three exists.
        if (!followedAttributes(path)) continue;
        const auto date = fileModificationDate(path);
        if (!entry.lastGitActivity || date > *entry.lastGitActivity) entry.lastGitActivity = date;
    }
    return entry;
}

std::optional<GitRepositoryEntry> gitRepositoryEntry(const std::string& path, const std::string& home)
{
    const auto homePath = withoutTrailingSlash(standardizePath(home));
    // The closing "/" keeps /home/anna from counting as inside /home/ann.
    const auto prefix = homePath == "/" ? std::string("/") : homePath + "/";
    std::string folder = withoutTrailingSlash(standardizePath(path));
    while (true) {
        // This also ends the climb: each round shortens the folder until it is no longer than the
        // prefix, so home itself is never examined.
        if (folder.size() <= prefix.size() || folder.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
        const auto dotGit = appendingPath(folder, ".git");
        if (auto attributes = followedAttributes(dotGit)) {
            if (attributes->isDirectory) return makeGitRepositoryEntry(dotGit, folder);
            auto directory = gitDirectory(dotGit, folder);
            // An unusable ".git" file ends the lookup; an enclosing repository is not tried
            // instead.
            if (!directory) return std::nullopt;
            return makeGitRepositoryEntry(commonGitDirectory(*directory), folder);
        }
        folder = deletingLastPathComponent(folder);
    }
}

} // namespace tandril
