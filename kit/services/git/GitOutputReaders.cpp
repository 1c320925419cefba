/*
 * Turns git's text output and its small pointer files into values. `parseWorktreeList` fills one
 * record line by line and stores it at a blank line or at the end of the output.
 * `isRegisteredWorktreeFolder` follows the link from a worktree folder to its registration and
 * back, reading both files through `readUtf8File`, and gives up with false at the first step that
 * doesn't fit.
 */
#include "services/git/GitOutputReaders.h"

#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "platform/RegularFileReader.h"
#include "services/git/GitMetadataNames.h"
#include "services/git/GitText.h"

namespace tandril {
namespace {

constexpr std::string_view headsPrefix = "refs/heads/";

} // namespace

std::string branchNameFromReference(std::string_view reference)
{
    // Other references stay whole: "refs/heads/a/b" becomes "a/b", while "refs/remotes/origin/a"
    // is returned unchanged.
    if (reference.starts_with(headsPrefix)) reference.remove_prefix(headsPrefix.size());
    return std::string(reference);
}

std::vector<WorktreeEntry> parseWorktreeList(std::string_view output)
{
    std::vector<WorktreeEntry> entries;
    WorktreeEntry current;
    if (output.empty()) return entries;
    for (const std::string& line : gittext::splitKeepingEmpty(output, '\n')) {
        std::string_view text(line);
        if (text.empty()) {
            if (!current.path.empty()) {
                entries.push_back(std::move(current));
                // The record was moved from, so it is reset to its defaults; otherwise flags such
                // as `isBare` would carry over to the next worktree.
                current = WorktreeEntry{};
            }
        } else if (text.starts_with("worktree ")) {
            current.path = std::string(text.substr(9));
        } else if (text.starts_with("HEAD ")) {
            current.head = std::string(text.substr(5));
        } else if (text.starts_with("branch ")) {
            current.branch = branchNameFromReference(text.substr(7));
            current.hasBranch = true;
        } else if (text == "detached") {
            current.branch = "detached";
            current.hasBranch = false;
        } else if (text == "bare") {
            current.isBare = true;
        } else if (text == "locked" || text.starts_with("locked ")) {
            // The optional is set even without a reason, so its presence alone means locked.
            // "locked" has 6 characters and gives "", while "locked on usb" gives "on usb".
            current.lockedReason = text.size() > 6 ? std::string(text.substr(7)) : std::string();
        } else if (text == "prunable" || text.starts_with("prunable ")) {
            current.prunableReason = text.size() > 8 ? std::string(text.substr(9)) : std::string();
        }
    }
    // The last record is stored here when no blank line follows it.
    if (!current.path.empty()) entries.push_back(std::move(current));
    return entries;
}

std::optional<std::string> readUtf8File(const std::string& path)
{
    auto read = RegularFileReader::read(path, gitmetadata::pointerFileByteLimit);
    if (!read.succeeded() || !isValidUtf8(read.bytes)) return std::nullopt;
    return std::move(read.bytes);
}

// Compares folder names rather than whole paths. Say "/new/feat/.git" holds "gitdir:
// /old/p.git/worktrees/feat" and the common directory is "/new/p.git". "worktrees" and "p.git"
// match, so "/new/p.git/worktrees/feat/gitdir" is read; if it records "/old/feat/.git", its parent
// name "feat" equals the folder's and the result is true.
bool isRegisteredWorktreeFolder(std::string_view folderPath, std::string_view commonDirectoryPath)
{
    std::string folder = standardizePath(folderPath);
    auto content = readUtf8File(appendingPath(folder, gitmetadata::worktreeLinkFile));
    if (!content) return false;
    std::string firstLine;
    for (const auto& piece : gittext::splitKeepingEmpty(*content, '\n')) {
        if (!piece.empty()) {
            firstLine = piece;
            break;
        }
    }
    if (firstLine.empty() || !std::string_view(firstLine).starts_with("gitdir: ")) return false;
    std::string admin = firstLine.substr(8);
    // Also guards the `front()` call below, which needs a non-empty string.
    if (admin.empty()) return false;
    // A relative link is relative to the folder that holds the ".git" file.
    admin = standardizePath(admin.front() == '/' ? admin : appendingPath(folder, admin));
    std::string registrations = deletingLastPathComponent(admin);
    if (lastPathComponent(registrations) != gitmetadata::registrationsFolder) return false;
    std::string pointedCommon = deletingLastPathComponent(registrations);
    if (lastPathComponent(pointedCommon) != lastPathComponent(standardizePath(commonDirectoryPath))) return false;
    // Built from the given common directory, not from the link's own path, which may still name
    // the place before a move.
    std::string gitdirFile = appendingPath(
        appendingPath(appendingPath(std::string(commonDirectoryPath), gitmetadata::registrationsFolder),
                      lastPathComponent(admin)),
        gitmetadata::registrationLinkFile);
    auto recorded = readUtf8File(gitdirFile);
    if (!recorded) return false;
    std::string recordedPath = standardizePath(gittext::trimmed(*recorded));
    return lastPathComponent(deletingLastPathComponent(recordedPath)) == lastPathComponent(folder);
}

} // namespace tandril
