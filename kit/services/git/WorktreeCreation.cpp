/*
 * Checks a request for a new git worktree, turns it into a "git worktree add" command and runs it,
 * and gathers the choices to offer beforehand. Preparation and creation both start from the
 * command directory and the worktree listing read there. A creation settles the branch and its
 * commit first, then the destination, and makes folders only when both have passed. The two
 * convenience entries build a request from plain names, hand it to createWorktree and, on a git
 * error, look at the repository again to give a more telling one.
 */
#include "services/git/GitService.h"

#include "core/BrakelConfiguration.h"
#include "core/PathForm.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"
#include "core/WorktreePathTemplate.h"
#include "services/BrakelConfigurationService.h"
#include "core/StandardOrder.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

namespace tandril {

using namespace gitsupport;

namespace {

// True when the UTF-8 text holds a control or format character. Format characters are mostly
// invisible: with U+200B in one of them, two names would look alike. The text is read by code
// point because u_charType classifies those and not bytes.
bool holdsControlCharacter(std::string_view part)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
    int32_t length = static_cast<int32_t>(part.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i forward even over an invalid sequence, so the loop ends on any input.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue; // an invalid sequence is no control character
        auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

// The result points into entries, so it is valid only while that vector lives unchanged; it is
// null when no worktree has the branch checked out. Detached worktrees never match, whatever their
// branch field holds.
const WorktreeEntry* firstEntryOnBranch(const std::vector<WorktreeEntry>& entries, const std::string& branch)
{
    for (const auto& entry : entries) {
        if (entry.hasBranch && entry.branch == branch) return &entry;
    }
    return nullptr;
}

} // namespace

// In the Brakel layout worktrees go directly into the project folder; otherwise the template
// decides, filled in with the repository name. validatedDestination takes this folder as the
// boundary.
std::string GitService::worktreesDirectory(const Repository& repository) const
{
    if (repository.location.brakel) return repository.location.projectRootPath;
    return pathForm(WorktreePathTemplate::resolve(worktreesRootURL, worktreePathTemplate, repository.name));
}

// Names come back without the namespace but keep their remote: refs/remotes/origin/main becomes
// origin/main.
std::vector<std::string> GitService::referenceNames(const std::string& folder,
                                                    const std::string& referenceNamespace) const
{
    std::vector<std::string> names;
    // The extra one is the slash: "refs/heads" has 10 characters, so 11 are dropped and
    // refs/heads/main leaves main.
    std::size_t drop = referenceNamespace.size() + 1;
    for (const auto& line : gittext::nonEmptyLines(runGit({"-C", folder, "for-each-ref", "--format=%(refname)",
                                                           referenceNamespace}))) {
        names.push_back(line.size() > drop ? line.substr(drop) : std::string());
    }
    sortLocalizedStandard(names);
    return names;
}

// A local branch carries the path of the worktree that holds it, because git does not normally
// check out one branch twice. Remote branches carry no path, since a worktree gets a local branch
// made from them.
WorktreeCreationPreparation GitService::worktreeCreationPreparation(const Repository& repository) const
{
    SecurityScopedAccess access(repository);
    const auto& location = repository.location;
    std::string directory = commandDirectory(repository);
    auto entries = worktreeEntries(directory);

    std::vector<WorktreeReference> references;
    for (const auto& name : referenceNames(directory, "refs/heads")) {
        const WorktreeEntry* entry = firstEntryOnBranch(entries, name);
        references.push_back(WorktreeReference{name, WorktreeReferenceKind::local,
                                               entry ? std::optional<std::string>(entry->path) : std::nullopt});
    }
    for (const auto& name : referenceNames(directory, "refs/remotes")) {
        // A remote's HEAD, such as origin/HEAD, normally just points to another branch in the
        // list.
        if (std::string_view(name).ends_with("/HEAD")) continue;
        references.push_back(WorktreeReference{name, WorktreeReferenceKind::remote, std::nullopt});
    }

    // What the primary worktree has checked out comes first: its branch, else its commit, else the
    // word HEAD. Without a primary worktree, or when the listing lacks it, the HEAD of the command
    // directory decides.
    std::optional<std::string> startingPoint;
    if (location.primaryWorktreePath) {
        for (const auto& entry : entries) {
            if (!isSameFolder(entry.path, *location.primaryWorktreePath)) continue;
            startingPoint = entry.hasBranch ? entry.branch : entry.head.value_or("HEAD");
            break;
        }
    }
    if (!startingPoint) {
        // symbolic-ref fails on a detached HEAD, and then the word HEAD names the commit. A
        // SubprocessError ends the same way, so finding a default does not make the preparation
        // fail.
        try {
            startingPoint = gittext::trimmed(runGit({"-C", directory, "symbolic-ref", "--short", "HEAD"}));
        } catch (const GitError&) {
            startingPoint = "HEAD";
        } catch (const SubprocessError&) {
            startingPoint = "HEAD";
        }
    }

    std::optional<std::string> configurationPath;
    if (location.brakel) configurationPath = location.brakel->configurationPath;

    WorktreeCreationPreparation preparation;
    preparation.commandDirectoryPath = directory;
    preparation.defaultStartingPoint = *startingPoint;
    preparation.references = std::move(references);
    preparation.destinationDirectoryPath = worktreesDirectory(repository);
    preparation.brakelConfiguration = BrakelConfigurationService{}.load(configurationPath);
    return preparation;
}

// Returns the trimmed name, which callers must use in place of the raw one: " topic " is checked
// and created as topic. The format is checked before the lookup, so a malformed name is reported
// as invalid.
std::string GitService::validatedNewBranchName(const std::string& rawName, const std::string& directory) const
{
    std::string name = gittext::trimmed(rawName);
    if (name.empty()) throw GitError::branchNameRequired();
    if (!gitSucceeds({"-C", directory, "check-ref-format", "--branch", name})) throw GitError::invalidBranchName(name);
    if (localBranchExists(name, directory)) throw GitError::branchAlreadyExists(name);
    return name;
}

// The full reference keeps a tag of the same name from winning, as git prefers tags to branches
// for a short name. A local branch goes before a remote one. Anything else, such as a tag, a hash
// or HEAD~2, passes through as given, and the caller has to verify it.
std::string GitService::resolveStartingPoint(const std::string& startingPoint, const std::string& directory) const
{
    if (localBranchExists(startingPoint, directory)) return "refs/heads/" + startingPoint;
    if (remoteBranchExists(startingPoint, directory)) return "refs/remotes/" + startingPoint;
    return startingPoint;
}

void GitService::validateWorktreeName(const std::string& name)
{
    if (name.empty()) throw GitError::worktreeNameRequired();
    // Empty parts are kept so that /a, a/ and a//b are refused, while feature/login is accepted as
    // two nested folders.
    for (const auto& part : gittext::splitKeepingEmpty(name, '/')) {
        // The limit counts bytes, as many file systems do: 128 two-byte letters make 256 and are
        // refused.
        if (part.empty() || part == "." || part == ".." || part.size() > 255 || holdsControlCharacter(part)) {
            throw GitError::invalidWorktreeName(name);
        }
    }
}

// Returns the normalized path to hand to git, or throws. The name is checked last because it is
// the part left over below the root, known only once the boundary check has passed.
std::string GitService::validatedDestination(const std::string& destination, const Repository& repository) const
{
    std::string requested = standardizePath(destination);
    std::string rootPath = resolvedPath(worktreesDirectory(repository));
    // Links are followed in the parent only, so the last part keeps its own name. Without this, a
    // linked folder inside the root that leads elsewhere would pass the comparison with the root.
    std::string candidate =
        pathForm(standardizePath(appendingPath(resolvingSymlinks(deletingLastPathComponent(requested)),
                                               lastPathComponent(requested))));
    // The closing slash keeps siblings out: with the root /w, /w/a passes and /work/a does not.
    // The root / already ends in one, and a second would match nothing.
    std::string rootPrefix = rootPath == "/" ? rootPath : rootPath + "/";
    if (!candidate.starts_with(rootPrefix) || candidate.size() == rootPrefix.size()) {
        throw GitError::destinationOutsideWorktreesDirectory();
    }
    // In the Brakel layout the bare repository can lie inside the boundary just checked, so it
    // needs a refusal of its own.
    std::string commonPath = resolvedPath(repository.location.gitCommonDirectoryPath);
    if (candidate == commonPath || candidate.starts_with(commonPath + "/")) {
        throw GitError::destinationIsBareRepository();
    }
    if (exists(candidate)) throw GitError::destinationAlreadyExists(candidate);
    validateWorktreeName(candidate.substr(rootPrefix.size()));
    return candidate;
}

// Empty parts are skipped, so /a//b lands at a/b below the root, and an empty name gives the root
// itself, which validatedDestination refuses later.
std::string GitService::destinationPath(const std::string& name, const Repository& repository) const
{
    std::string path = repository.location.brakel
                           ? repository.location.projectRootPath
                           : WorktreePathTemplate::resolve(worktreesRootURL, worktreePathTemplate, repository.name);
    for (const auto& part : gittext::splitKeepingEmpty(name, '/')) {
        if (!part.empty()) path = appendingPath(path, part);
    }
    return pathForm(path);
}

// Each kind of branch operation fills in the destination and the remaining arguments. Nothing is
// created until that is done, so a refused request leaves no folder behind.
std::string GitService::createWorktree(const WorktreeCreationRequest& request, const Repository& repository) const
{
    SecurityScopedAccess access(repository);
    std::string directory = commandDirectory(repository);
    auto entries = worktreeEntries(directory);

    std::vector<std::string> arguments{"-C", directory, "worktree", "add"};
    std::string destination;
    std::visit(
        [&](const auto& operation) {
            using Operation = std::decay_t<decltype(operation)>;
            if constexpr (std::is_same_v<Operation, WorktreeBranchOperation::Create>) {
                std::string name = validatedNewBranchName(operation.name, directory);
                std::string startingPoint = gittext::trimmed(operation.startingPoint);
                if (startingPoint.empty()) throw GitError::startingPointRequired();
                std::string revision = resolveStartingPoint(startingPoint, directory);
                // "worktree add" reads its commit argument with rules of its own (a "-" prefix
                // included), so it gets the commit that the starting point names.
                std::string commit;
                // The suffix ^{commit} follows an annotated tag to its commit. When there is none,
                // git fails and commit stays empty, which becomes startingPointNotFound below; a
                // SubprocessError is not caught.
                try {
                    commit = gittext::trimmed(runGit({"-C", directory, "rev-parse", "--verify", "--quiet",
                                                      "--end-of-options", revision + "^{commit}"}));
                } catch (const GitError&) {
                }
                if (commit.empty()) throw GitError::startingPointNotFound(startingPoint);
                destination = validatedDestination(request.destinationPath, repository);
                arguments.insert(arguments.end(), {"--no-track", "-b", name, "--", destination, commit});
            } else if constexpr (std::is_same_v<Operation, WorktreeBranchOperation::CheckoutExisting>) {
                std::string name = gittext::trimmed(operation.name);
                if (name.empty()) throw GitError::branchNameRequired();
                // git checks out only branches it can name on a command line; for others (such as
                // "-f") "worktree add" would quietly detach.
                if (!gitSucceeds({"-C", directory, "check-ref-format", "--branch", name})) {
                    throw GitError::invalidBranchName(name);
                }
                if (!localBranchExists(name, directory)) throw GitError::branchNotFound(name);
                // Looking in the listing first lets the error name the folder that holds the
                // branch.
                if (const WorktreeEntry* entry = firstEntryOnBranch(entries, name)) {
                    throw GitError::branchAlreadyCheckedOut(name, entry->path);
                }
                destination = validatedDestination(request.destinationPath, repository);
                // The short name is needed here: given refs/heads/topic, "worktree add" would
                // check out the commit detached.
                arguments.insert(arguments.end(), {"--", destination, name});
            } else {
                std::string remoteBranch = gittext::trimmed(operation.remoteBranch);
                if (remoteBranch.empty()) throw GitError::branchNameRequired();
                if (!remoteBranchExists(remoteBranch, directory)) throw GitError::remoteBranchNotFound(remoteBranch);
                std::string localName = validatedNewBranchName(operation.localName, directory);
                destination = validatedDestination(request.destinationPath, repository);
                // The full name keeps a local branch called origin/topic from being taken for the
                // remote one, and --track makes the remote branch the upstream.
                arguments.insert(arguments.end(),
                                 {"--track", "-b", localName, "--", destination, "refs/remotes/" + remoteBranch});
            }
        },
        request.branch.value);

    // For feature/login this makes feature and leaves login to git.
    std::filesystem::create_directories(deletingLastPathComponent(destination));
    runGit(arguments);
    // The worktree exists and is registered now; a failing top-level query must not report the
    // creation as failed, so the validated destination stands in for git's answer.
    try {
        std::string topLevel = gittext::pathLine(runGit({"-C", destination, "rev-parse", "--show-toplevel"}));
        if (!topLevel.empty()) return topLevel;
    } catch (const GitError&) {
    }
    return destination;
}

// The branch name doubles as the folder name, so feature/login becomes a folder login inside
// feature.
std::string GitService::createWorktreeForNewBranch(const std::string& branchName, const std::string& startingPoint,
                                                   const Repository& repository) const
{
    WorktreeCreationRequest request{WorktreeBranchOperation::Create{branchName, startingPoint},
                                    destinationPath(branchName, repository)};
    try {
        return createWorktree(request, repository);
    } catch (const GitError&) {
        // A branch that exists by now is reported in place of the first error. The lookup's own
        // failure is swallowed, and the bare throw below then passes on the first error.
        bool exists = false;
        try {
            exists = localBranchExists(branchName, commandDirectory(repository));
        } catch (...) {
        }
        if (exists) throw GitError::branchAlreadyExists(branchName);
        throw;
    }
}

std::string GitService::createWorktreeForExistingBranch(const std::string& worktreeName, const std::string& branchName,
                                                        const Repository& repository) const
{
    // This has to come before destinationPath, which drops empty parts and would let a//b through
    // as a/b.
    validateWorktreeName(gittext::trimmed(worktreeName));
    WorktreeCreationRequest request{WorktreeBranchOperation::CheckoutExisting{branchName},
                                    destinationPath(worktreeName, repository)};
    try {
        return createWorktree(request, repository);
    } catch (const GitError&) {
        const WorktreeEntry* holder = nullptr;
        // Declared outside the try because holder points into it and is read after that block.
        std::vector<WorktreeEntry> entries;
        try {
            entries = worktreeEntries(commandDirectory(repository));
            holder = firstEntryOnBranch(entries, branchName);
        } catch (...) {
        }
        if (holder) throw GitError::branchAlreadyCheckedOut(branchName, holder->path);
        throw;
    }
}

} // namespace tandril
