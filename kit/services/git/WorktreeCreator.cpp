/*
 * Creates git worktrees and, before that, lists the branches and defaults to choose from. Creation
 * checks the branch, then the destination, then runs "git worktree add", and takes its new folders
 * away again if that fails. Git is reached through one runner, in the repository's command
 * directory until the new worktree exists and can be asked for its own path. The two entries that
 * take plain names derive the destination from them, go through create and, on a GitError, read
 * the repository afresh to report a branch conflict in clearer terms.
 */
#include "services/git/WorktreeCreator.h"

#include "core/BrakelConfiguration.h"
#include "core/PathForm.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"
#include "core/WorktreePathTemplate.h"
#include "services/BrakelConfigurationService.h"
#include "core/StandardOrder.h"
#include "core/UnicodeText.h"
#include "services/git/GitError.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"
#include "services/git/WorktreeListing.h"

#include <unicode/uchar.h>

#include <filesystem>

namespace tandril {

using namespace gitsupport;

namespace {

// Looks for control characters, such as a line break, and format characters, such as the
// zero-width space U+200B, which could make two different folder names look the same.
bool holdsControlCharacter(std::string_view part)
{
    for (std::size_t offset = 0; offset < part.size();) {
        const Utf8Step step = nextUtf8Step(part, offset);
        offset += step.length;
        if (!step.scalar) continue; // an invalid sequence is no control character
        auto type = u_charType(static_cast<UChar32>(*step.scalar));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

// Returns null when no worktree is on the branch. Otherwise the pointer leads into the given
// vector, so that must outlive it and stay unchanged. A detached worktree is passed over by its
// hasBranch flag.
const WorktreeEntry* firstEntryOnBranch(const std::vector<WorktreeEntry>& entries, const std::string& branch)
{
    for (const auto& entry : entries) {
        if (entry.hasBranch && entry.branch == branch) return &entry;
    }
    return nullptr;
}

} // namespace

WorktreeCreator::WorktreeCreator(GitCommandRunner runner, std::string worktreesRootURL, std::string worktreePathTemplate)
    : runner_(std::move(runner)), worktreesRootURL_(std::move(worktreesRootURL)),
      worktreePathTemplate_(std::move(worktreePathTemplate))
{
}

// The folder that worktrees must lie below: the project folder itself in the Brakel layout, else
// the path the template gives for the repository name. The template is not consulted for a Brakel
// project.
std::string WorktreeCreator::worktreesDirectory(const Repository& repository) const
{
    if (repository.location.brakel) return repository.location.projectRootPath;
    return pathForm(WorktreePathTemplate::resolve(worktreesRootURL_, worktreePathTemplate_, repository.name));
}

// Strips the namespace from what for-each-ref prints, so the names can be shown and later handed
// back to localBranchExists or remoteBranchExists, which put it in front again.
std::vector<std::string> WorktreeCreator::referenceNames(const std::string& folder,
                                                    const std::string& referenceNamespace) const
{
    std::vector<std::string> names;
    // Counts the slash after the namespace: "refs/remotes" has 12 characters, so 13 go and
    // refs/remotes/origin/main leaves origin/main.
    std::size_t drop = referenceNamespace.size() + 1;
    for (const auto& line : gittext::nonEmptyLines(runner_.output(
             GitCommand("for-each-ref").arg("--format=%(refname)").operand(referenceNamespace).in(folder)))) {
        names.push_back(line.size() > drop ? line.substr(drop) : std::string());
    }
    sortLocalizedStandard(names);
    return names;
}

// Gathers the choices for a new worktree. The listing is read once and serves twice: to mark the
// branches that are already checked out and to find the primary worktree.
WorktreeCreationPreparation WorktreeCreator::preparation(const Repository& repository) const
{
    SecurityScopedAccess access(repository);
    const auto& location = repository.location;
    std::string directory = commandDirectory(repository);
    auto entries = WorktreeListing(runner_).entries(directory);

    std::vector<WorktreeReference> references;
    for (const auto& name : referenceNames(directory, "refs/heads")) {
        const WorktreeEntry* entry = firstEntryOnBranch(entries, name);
        references.push_back(WorktreeReference{name, WorktreeReferenceKind::local,
                                               entry ? std::optional<std::string>(entry->path) : std::nullopt});
    }
    for (const auto& name : referenceNames(directory, "refs/remotes")) {
        // An entry such as origin/HEAD normally stands for the remote's default branch, which is
        // listed under its own name too.
        if (std::string_view(name).ends_with("/HEAD")) continue;
        references.push_back(WorktreeReference{name, WorktreeReferenceKind::remote, std::nullopt});
    }

    // The first listed worktree that is the primary folder decides: on a branch it gives the
    // branch name, detached it gives the commit, and HEAD if no commit is known. The command
    // directory is asked only when no entry matches.
    std::optional<std::string> startingPoint;
    if (location.primaryWorktreePath) {
        for (const auto& entry : entries) {
            if (!isSameFolder(entry.path, *location.primaryWorktreePath)) continue;
            startingPoint = entry.hasBranch ? entry.branch : entry.head.value_or("HEAD");
            break;
        }
    }
    if (!startingPoint) {
        // Fails on a detached HEAD, which then is the starting point.
        auto branch = runner_.probe(GitCommand("symbolic-ref").arg("--short").arg("HEAD").in(directory));
        startingPoint = branch ? gittext::trimmed(*branch) : "HEAD";
    }

    // Left empty for other layouts; the configuration service is called in both cases.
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

// Callers must go on with the returned name, since the checks apply to the trimmed text and not to
// rawName. Existence is tested last, so an ill-formed name is reported as invalid.
std::string WorktreeCreator::validatedNewBranchName(const std::string& rawName, const std::string& directory) const
{
    std::string name = gittext::trimmed(rawName);
    if (name.empty()) throw GitError::branchNameRequired();
    if (!isBranchName(name, directory)) throw GitError::invalidBranchName(name);
    if (localBranchExists(name, directory)) throw GitError::branchAlreadyExists(name);
    return name;
}

bool WorktreeCreator::isBranchName(const std::string& name, const std::string& directory) const
{
    // check-ref-format reads exactly one name after "--branch" and parses no options there, so
    // it knows neither "--" nor "--end-of-options"; it refuses a name that begins with "-" itself.
    return runner_.succeeds(GitCommand("check-ref-format").arg("--branch").unparsed(name).in(directory));
}

// "--verify" takes the whole reference name exactly; without it show-ref matches every
// reference whose name ends in the given one.
bool WorktreeCreator::localBranchExists(const std::string& name, const std::string& directory) const
{
    // With the full name, a tag v1 does not count as a branch v1.
    return runner_.succeeds(
        GitCommand("show-ref").arg("--verify").arg("--quiet").prefixed("refs/heads/", name).in(directory));
}

// The name includes the remote: origin/main is looked up as refs/remotes/origin/main. This reads
// what the last fetch left in the repository and does not contact the remote.
bool WorktreeCreator::remoteBranchExists(const std::string& name, const std::string& directory) const
{
    return runner_.succeeds(
        GitCommand("show-ref").arg("--verify").arg("--quiet").prefixed("refs/remotes/", name).in(directory));
}

// The suffix ^{commit} lets an annotated tag count by way of its commit, while a name for a file
// or tree object fails.
bool WorktreeCreator::commitExists(const std::string& revision, const std::string& directory) const
{
    return runner_.succeeds(
        GitCommand("rev-parse").arg("--verify").arg("--quiet").revision(revision + "^{commit}").in(directory));
}

// Git reads a short name as a tag before it tries branches, so a branch is returned with its full
// reference name. If both a local origin/main and a remote one exist, the local one wins. Other
// text, such as a hash or HEAD~2, comes back unchanged, and create finds out whether it names a
// commit.
std::string WorktreeCreator::resolveStartingPoint(const std::string& startingPoint, const std::string& directory) const
{
    if (localBranchExists(startingPoint, directory)) return "refs/heads/" + startingPoint;
    if (remoteBranchExists(startingPoint, directory)) return "refs/remotes/" + startingPoint;
    return startingPoint;
}

// Checks a name relative to the worktrees directory. Slashes are allowed and mean nested folders,
// so the rules apply to each part and not to the whole.
void WorktreeCreator::validateWorktreeName(const std::string& name)
{
    if (name.empty()) throw GitError::worktreeNameRequired();
    for (const auto& part : gittext::splitKeepingEmpty(name, '/')) {
        // An empty part comes from a leading, trailing or doubled slash. "." and ".." would name
        // another folder than the one written. The length is in bytes, so 86 three-byte
        // characters, 258 bytes, are too long.
        if (part.empty() || part == "." || part == ".." || part.size() > 255 || holdsControlCharacter(part)) {
            throw GitError::invalidWorktreeName(name);
        }
    }
}

// Turns a requested path into the one given to git, or throws. Both sides of each comparison have
// their links resolved first, since the same folder could otherwise be spelled in two ways and
// fail or pass wrongly.
std::string WorktreeCreator::validatedDestination(const std::string& destination, const Repository& repository) const
{
    std::string requested = standardizePath(destination);
    std::string rootPath = canonicalPath(worktreesDirectory(repository));
    // The last part is put back unresolved: the worktree is to be made under that very name, and a
    // link already there must not redirect the check to its target.
    std::string candidate =
        pathForm(standardizePath(appendingPath(resolvingSymlinks(deletingLastPathComponent(requested)),
                                               lastPathComponent(requested))));
    // Strictly below the worktrees directory.
    if (candidate == rootPath || !pathLiesWithin(candidate, rootPath)) {
        throw GitError::destinationOutsideWorktreesDirectory();
    }
    // The shared git folder can lie below the worktrees directory, as the bare repository of a
    // Brakel project does, so the check above does not rule it out.
    if (pathLiesWithin(candidate, canonicalPath(repository.location.gitCommonDirectoryPath))) {
        throw GitError::destinationIsBareRepository();
    }
    if (somethingExists(candidate)) throw GitError::destinationAlreadyExists(candidate);
    // Cuts off the root and its slash: with the root /w, /w/feature/login is cut after 3
    // characters and leaves feature/login. The root / is its own slash, so there only 1 goes.
    validateWorktreeName(candidate.substr(rootPath == "/" ? 1 : rootPath.size() + 1));
    return candidate;
}

// Builds the path without checking it; create does that later. Since empty parts are skipped, a
// leading slash in the name cannot replace the root: /a gives a folder a below it.
std::string WorktreeCreator::destinationPath(const std::string& name, const Repository& repository) const
{
    std::string path = repository.location.brakel
                           ? repository.location.projectRootPath
                           : WorktreePathTemplate::resolve(worktreesRootURL_, worktreePathTemplate_, repository.name);
    for (const auto& part : gittext::splitKeepingEmpty(name, '/')) {
        if (!part.empty()) path = appendingPath(path, part);
    }
    return pathForm(path);
}

// Returns the path git reports for the new worktree, or the validated destination when git gives
// none. All checks run inside the visit, before the first folder is made, so a refused request
// needs no cleanup.
std::string WorktreeCreator::create(const WorktreeCreationRequest& request, const Repository& repository) const
{
    SecurityScopedAccess access(repository);
    std::string directory = commandDirectory(repository);
    WorktreeListing listing(runner_);
    auto entries = listing.entries(directory);

    GitCommand add = GitCommand("worktree").arg("add").in(directory);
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
                // included), so it is given the commit that the starting point names.
                std::string commit;
                try {
                    commit = gittext::trimmed(runner_.output(GitCommand("rev-parse")
                                                                 .arg("--verify")
                                                                 .arg("--quiet")
                                                                 .revision(revision + "^{commit}")
                                                                 .in(directory)));
                } catch (const GitError&) {
                    // No such commit; starting git at all is another failure and goes on.
                }
                // Still empty when rev-parse failed. The error carries the text the caller gave
                // and not the expanded reference.
                if (commit.empty()) throw GitError::startingPointNotFound(startingPoint);
                destination = validatedDestination(request.destinationPath, repository);
                // "--no-track": a new branch never tracks the remote branch it may start from.
                add.arg("--no-track").option("-b", name).operand(destination).operand(commit);
            } else if constexpr (std::is_same_v<Operation, WorktreeBranchOperation::CheckoutExisting>) {
                std::string name = gittext::trimmed(operation.name);
                if (name.empty()) throw GitError::branchNameRequired();
                // git checks out only branches it can name on a command line; given another (such
                // as "-f") "worktree add" would quietly detach.
                if (!isBranchName(name, directory)) throw GitError::invalidBranchName(name);
                if (!localBranchExists(name, directory)) throw GitError::branchNotFound(name);
                // The listing tells which folder holds the branch, so the error can name it before
                // git is asked to add anything.
                if (const WorktreeEntry* entry = firstEntryOnBranch(entries, name)) {
                    throw GitError::branchAlreadyCheckedOut(name, entry->path);
                }
                destination = validatedDestination(request.destinationPath, repository);
                // Git attaches the worktree to a branch only when given its short name;
                // refs/heads/topic would leave it detached at that commit.
                add.operand(destination).operand(name);
            } else {
                std::string remoteBranch = gittext::trimmed(operation.remoteBranch);
                if (remoteBranch.empty()) throw GitError::branchNameRequired();
                if (!remoteBranchExists(remoteBranch, directory)) throw GitError::remoteBranchNotFound(remoteBranch);
                std::string localName = validatedNewBranchName(operation.localName, directory);
                destination = validatedDestination(request.destinationPath, repository);
                // The remote branch becomes the upstream of the new local one. Its full name rules
                // out a local branch that is also called origin/topic.
                add.arg("--track").option("-b", localName).operand(destination).operand("refs/remotes/" + remoteBranch);
            }
        },
        request.branch.value);

    // The folders this attempt makes, deepest first: a refusal by git takes them away again,
    // and only them, so a failed creation leaves the tree as it found it.
    std::vector<std::string> made;
    // This has to run before create_directories, which would make the missing parents look as if
    // they had been there. With only /w present, /w/a/b gives /w/a/b and then /w/a, and the walk
    // stops at /w.
    for (std::string folder = destination; !folder.empty() && folder != "/" && !somethingExists(folder);
         folder = deletingLastPathComponent(folder)) {
        made.push_back(folder);
    }
    // Makes the parents only; the last folder is left to git.
    std::filesystem::create_directories(deletingLastPathComponent(destination));
    try {
        runner_.output(add);
    } catch (...) {
        for (const auto& folder : made) {
            std::error_code error;
            // Removes an empty folder only: whatever appeared inside meanwhile stays.
            if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
                // Deepest first matters here, because a parent is empty only after its child has
                // gone. The error code keeps a failed removal from throwing, so git's own error is
                // the one passed on.
                std::filesystem::remove(folder, error);
            }
        }
        throw;
    }
    // The worktree exists and is registered now; a failing top-level query must not report the
    // creation as failed, so the validated destination stands in for git's answer.
    try {
        std::string topLevel =
            gittext::pathLine(runner_.output(GitCommand("rev-parse").arg("--show-toplevel").in(destination)));
        if (!topLevel.empty()) return topLevel;
    } catch (const GitError&) {
    }
    return destination;
}

// Uses the branch name for the folder as well: the branch feature/login gets the folder login
// inside feature.
std::string WorktreeCreator::createForNewBranch(const std::string& branchName, const std::string& startingPoint,
                                                   const Repository& repository) const
{
    WorktreeCreationRequest request{WorktreeBranchOperation::Create{branchName, startingPoint},
                                    destinationPath(branchName, repository)};
    try {
        return create(request, repository);
    } catch (const GitError&) {
        // Another process can make the branch after the check in create. If it is there now, that
        // is what gets reported; if not, or if this lookup fails too, the error from create goes
        // on unchanged.
        bool exists = false;
        try {
            exists = localBranchExists(branchName, commandDirectory(repository));
        } catch (...) {
        }
        if (exists) throw GitError::branchAlreadyExists(branchName);
        throw;
    }
}

std::string WorktreeCreator::createForExistingBranch(const std::string& worktreeName, const std::string& branchName,
                                                        const Repository& repository) const
{
    // Has to look at the name as given, because destinationPath skips empty parts: a//b would
    // arrive in create as a/b and be accepted there.
    validateWorktreeName(gittext::trimmed(worktreeName));
    WorktreeCreationRequest request{WorktreeBranchOperation::CheckoutExisting{branchName},
                                    destinationPath(worktreeName, repository)};
    try {
        return create(request, repository);
    } catch (const GitError&) {
        const WorktreeEntry* holder = nullptr;
        // Must outlive the try block, because holder points into it and its path is read
        // afterwards.
        std::vector<WorktreeEntry> entries;
        try {
            // Read anew, since the branch may have been checked out elsewhere after create took
            // its own listing.
            entries = WorktreeListing(runner_).entries(commandDirectory(repository));
            holder = firstEntryOnBranch(entries, branchName);
        } catch (...) {
        }
        if (holder) throw GitError::branchAlreadyCheckedOut(branchName, holder->path);
        throw;
    }
}

} // namespace tandril
