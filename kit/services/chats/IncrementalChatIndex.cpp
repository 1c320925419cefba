/*
 * Caches the chat files of four agents and answers which chats belong to given worktree paths. A
 * call to chats settles the tracked paths, then scans all roots or applies just the reported
 * changes, and builds the answer last. Files reach the cache through storeFile, which keeps the
 * lookup by worktree and the sorted answers in step with it. chats, watchRoots and
 * keptVSCodeStates take the mutex, and the helpers they call rely on it being held. Stop requests
 * are checked between steps, and a file whose read was cut short keeps its former entry.
 */
#include "services/chats/IncrementalChatIndex.h"

#include "core/PathForm.h"
#include "services/chats/ChatFiles.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tandril {

namespace {

// The number of VS Code logs whose reading state is kept. Reading a ninth log drops the state of
// the one read longest ago, which is then read from its start when it next changes.
constexpr std::size_t keptVSCodeStateLimit = 8;

// Symbolic links resolved, then standardized: the form of log roots, files and changed paths.
std::string normalized(const std::string& path)
{
    return resolvingSymlinks(path);
}

// Worktree paths come from git, from logs and from VS Code, which may spell one name in
// different Unicode forms; they compare under canonical equivalence, so they are kept composed.
std::string standardized(const std::string& path)
{
    auto result = standardizePath(path);
    // ASCII text is composed already, so the common case skips ICU. Otherwise "é" as one character
    // and as "e" with a combining accent come out as the same key.
    if (std::all_of(result.begin(), result.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU fails, here or below, the path is kept uncomposed instead of being lost.
    if (U_FAILURE(status)) return result;
    const auto text = icu::UnicodeString::fromUTF8(result);
    if (nfc->isNormalized(text, status) || U_FAILURE(status)) return result;
    status = U_ZERO_ERROR;
    const auto composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return result;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// A path counts as under itself. The character after the folder must be a slash, so "/a/bc" is not
// under "/a/b". The root folder needs its own case because it already ends in that slash.
bool isUnder(const std::string& path, const std::string& folder)
{
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool pathsOverlap(const std::string& a, const std::string& b)
{
    return isUnder(a, b) || isUnder(b, a);
}

// Sorted and without duplicates, as the binary searches in storeFile need. Missing metadata counts
// as no paths, and two spellings of one path become a single key.
std::vector<std::string> standardizedSet(const std::optional<IndexedChatMetadata>& metadata)
{
    std::vector<std::string> paths;
    if (!metadata) return paths;
    for (const auto& path : metadata->worktreePaths) paths.push_back(standardized(path));
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// The first path component of `path` below `root` (which it lies strictly under), or "".
std::string firstComponentBelow(const std::string& path, const std::string& root)
{
    // Steps over the root and its slash: for "/r/s/x" below "/r" the rest is "s/x" and the result
    // "s". With "/" as root there is just the one slash to skip.
    std::string rest = path.substr(root == "/" ? 1 : root.size() + 1);
    std::size_t start = 0;
    while (start < rest.size() && rest[start] == '/') ++start;
    const auto end = rest.find('/', start);
    return rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// The configuration folder is derived from the normalized home_, so home_ has to be declared ahead
// of it in the class.
IncrementalChatIndex::IncrementalChatIndex(const std::string& home, const std::optional<std::string>& xdgConfigHome)
    : home_(normalized(home)), vscodeConfigurationFolder_(vscodeConfigurationFolder(home_, xdgConfigHome))
{
}

// Resolved anew at each call, so a symbolic link put in place after construction is followed too.
std::string IncrementalChatIndex::homePath(const std::string& relative) const
{
    return normalized(appendingPath(home_, relative));
}

// None means the work was stopped, while an empty table means that nothing was asked for. The
// changed paths are not consulted when a full scan runs, since that scan covers the roots they
// could lie in.
std::optional<IncrementalChatIndex::ChatTable> IncrementalChatIndex::chats(const std::set<std::string>& worktreePaths,
                                                                           const std::set<std::string>& changedPaths,
                                                                           bool reconcile, std::stop_token stop)
{
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) return std::nullopt;
    // Comes before the test for an empty request, so that dropping the last worktree also clears
    // the tracked set, the Claude folders and the kept answers.
    const auto newClaudeDirectories = trackWorktreePaths(worktreePaths);
    if (worktreePaths.empty()) return ChatTable{};

    if (!initialized_ || reconcile) {
        // The index is loaded first, so the Codex files scanned next get their titles and times
        // straight away.
        reloadCodexIndex(stop);
        scanAllRoots(stop);
        if (stop.stop_requested()) return std::nullopt;
        // Set only after a scan that ran to its end, so a first scan that was stopped is done
        // again in full by the next call.
        initialized_ = true;
        return sessionsByWorktreePath(worktreePaths, stop);
    }

    // A newly tracked worktree may have transcripts written long before, which no reported change
    // would mention.
    for (const auto& folder : newClaudeDirectories) {
        if (stop.stop_requested()) return std::nullopt;
        scanClaudeDirectory(folder, stop);
    }
    std::vector<std::string> sorted;
    for (const auto& path : changedPaths) sorted.push_back(normalized(path));
    // Sorting puts a folder ahead of what lies below it. With "/a/b/c" and "/a" reported, "/a" is
    // kept first and covers the other, so nothing is scanned twice.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> outermost;
    for (const auto& path : sorted) {
        const bool covered = std::any_of(outermost.begin(), outermost.end(),
                                         [&path](const std::string& kept) { return isUnder(path, kept); });
        if (!covered) outermost.push_back(path);
    }
    const auto codexIndexPath = homePath(".codex/session_index.jsonl");
    // The index file is the first argument here, so a change of any folder above it counts as
    // well. Reloading before the changes are applied gives the sessions indexed below their new
    // titles.
    if (std::any_of(outermost.begin(), outermost.end(),
                    [&codexIndexPath](const std::string& path) { return isUnder(codexIndexPath, path); })) {
        reloadCodexIndex(stop);
    }
    for (const auto& path : outermost) {
        if (stop.stop_requested()) return std::nullopt;
        applyChange(path, stop);
    }
    if (stop.stop_requested()) return std::nullopt;
    return sessionsByWorktreePath(worktreePaths, stop);
}

// Replaces the tracked set and returns the Claude folders that were not known before, which the
// caller still has to scan. Empty and relative paths are not tracked.
std::vector<std::string> IncrementalChatIndex::trackWorktreePaths(const std::set<std::string>& requested)
{
    std::set<std::string> tracked;
    for (const auto& path : requested) {
        if (!path.empty() && path.front() == '/') tracked.insert(standardized(path));
    }
    if (tracked == trackedWorktreePaths_) return {};
    trackedWorktreePaths_ = tracked;
    // Answers go with their worktree, but the chat files stay cached and can serve it again if it
    // returns.
    std::erase_if(sortedSessionsByWorktreePath_,
                  [&tracked](const auto& entry) { return !tracked.count(entry.first); });

    std::map<std::string, std::set<std::string>> directories;
    const auto projects = homePath(".claude/projects");
    for (const auto& path : tracked) {
        for (const auto& name : claudeProjectDirectoryNames(path)) {
            // Several worktrees can share a folder: "/w/a.b" and "/w/a-b" both give "-w-a-b". The
            // folder therefore maps to a set of paths.
            directories[normalized(appendingPath(projects, name))].insert(path);
        }
    }
    std::vector<std::string> added;
    for (const auto& [folder, paths] : directories) {
        if (!claudeDirectories_.count(folder)) added.push_back(folder);
    }
    claudeDirectories_ = std::move(directories);

    // Transcripts that name no directory of their own borrow the paths of their folder, so they
    // must follow the new folder map. The changed copies are gathered first and stored afterwards,
    // so files_ is not written while it is walked.
    std::vector<std::pair<std::string, CachedChatFile>> reattached;
    for (const auto& [path, entry] : files_) {
        if (entry.source.kind != ChatFileSource::Kind::claude || !entry.metadata ||
            !entry.metadata->usesClaudeDirectoryPaths) {
            continue;
        }
        CachedChatFile updated = entry;
        auto found = claudeDirectories_.find(entry.source.folder);
        // A folder no longer tracked leaves the chat without paths. The entry and its reading
        // state remain, so the file need not be read again if the folder comes back.
        updated.metadata->worktreePaths = found == claudeDirectories_.end()
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>(found->second.begin(), found->second.end());
        reattached.emplace_back(path, std::move(updated));
    }
    for (auto& [path, entry] : reattached) storeFile(std::move(entry), path);
    return added;
}

// Returns in silence when stopped, so the caller has to ask the token again before it treats the
// scan as done.
void IncrementalChatIndex::scanAllRoots(std::stop_token stop)
{
    std::vector<std::string> folders;
    for (const auto& [folder, paths] : claudeDirectories_) folders.push_back(folder);
    for (const auto& folder : folders) {
        if (stop.stop_requested()) return;
        scanClaudeDirectory(folder, stop);
    }
    if (stop.stop_requested()) return;
    scanCodexPath(homePath(".codex/sessions"), stop);
    if (stop.stop_requested()) return;
    scanCodexPath(homePath(".codex/archived_sessions"), stop);
    const auto copilotRoot = homePath(".copilot/session-state");
    scanCopilotSessions(copilotRoot, stop);
    for (const auto& root : vscodeStorageRoots()) {
        if (stop.stop_requested()) return;
        scanVSCodeStorage(root, std::nullopt, stop);
    }
}

// The tests are separate, not one chain, because a single change can concern several sources: a
// change of the home folder lies above the roots inside it and sets off the scan of each.
void IncrementalChatIndex::applyChange(const std::string& changed, std::stop_token stop)
{
    std::vector<std::string> folders;
    for (const auto& [folder, paths] : claudeDirectories_) folders.push_back(folder);
    for (const auto& folder : folders) {
        // A transcript lies directly in its project folder, so a file deeper down is ignored. A
        // change of the folder itself, or of one above it, calls for a fresh listing.
        if (deletingLastPathComponent(changed) == folder && pathExtension(changed) == "jsonl") {
            indexNormalizedFile(changed, ChatFileSource::claude(folder), stop);
        } else if (isUnder(folder, changed)) {
            scanClaudeDirectory(folder, stop);
        }
    }
    for (const auto& root : {homePath(".codex/sessions"), homePath(".codex/archived_sessions")}) {
        // A change inside the root is scanned just where it happened, and one above it from the
        // root down.
        if (isUnder(changed, root)) {
            scanCodexPath(changed, stop);
        } else if (isUnder(root, changed)) {
            scanCodexPath(root, stop);
        }
    }
    if (pathsOverlap(changed, homePath(".copilot/session-state"))) scanCopilotSessions(changed, stop);
    for (const auto& root : vscodeStorageRoots()) {
        if (pathsOverlap(root, changed)) scanVSCodeStorage(root, changed, stop);
    }
    // A workspace can take its paths from a configuration file elsewhere on disk, so each one is
    // asked whether the change touches its file. The folders are gathered first because refreshing
    // writes to workspaces_.
    std::vector<std::string> configured;
    for (const auto& [folder, workspace] : workspaces_) {
        if (workspace.configurationPath && isUnder(*workspace.configurationPath, changed)) configured.push_back(folder);
    }
    for (const auto& folder : configured) refreshVSCodeWorkspace(folder);
}

void IncrementalChatIndex::scanClaudeDirectory(const std::string& folder, std::stop_token stop)
{
    std::vector<std::string> transcripts;
    for (const auto& name : visibleEntries(folder)) {
        if (pathExtension(name) == "jsonl") transcripts.push_back(appendingPath(folder, name));
    }
    syncListedFiles(transcripts, folder, ChatFileSource::claude(folder), stop);
}

void IncrementalChatIndex::scanCodexPath(const std::string& path, std::stop_token stop)
{
    if (stop.stop_requested()) return;
    auto attributes = followedAttributes(path);
    // A path that has no attributes goes on to the listing below, so that a deleted file or folder
    // reaches the sync and its cached sessions are dropped.
    if (attributes && !attributes->isDirectory) {
        if (pathExtension(path) == "jsonl") indexNormalizedFile(path, ChatFileSource::codex(), stop);
        return;
    }
    std::vector<std::string> sessions;
    enumerateVisibleItems(
        path,
        [&sessions](const std::string& item) {
            if (pathExtension(item) == "jsonl") sessions.push_back(item);
            return true;
        },
        stop);
    syncListedFiles(sessions, path, ChatFileSource::codex(), stop);
}

void IncrementalChatIndex::scanCopilotSessions(const std::string& changed, std::stop_token stop)
{
    if (stop.stop_requested()) return;
    const auto root = homePath(".copilot/session-state");
    // A change at or above the root lists all sessions again, while one inside it concerns a
    // single session folder.
    if (changed == root || !isUnder(changed, root)) {
        std::vector<std::string> logs;
        // The log is named without checking that it exists. One that is missing has no
        // fingerprint, and indexing then drops it from the cache.
        for (const auto& name : visibleEntries(root)) logs.push_back(appendingPath(appendingPath(root, name), "events.jsonl"));
        syncListedFiles(logs, root, ChatFileSource::copilot(), stop);
        return;
    }
    const auto session = firstComponentBelow(changed, root);
    if (session.empty()) return;
    const auto log = appendingPath(appendingPath(root, session), "events.jsonl");
    // Only the log itself or its whole session folder matters; a change to another file beside the
    // log is ignored.
    if (pathsOverlap(log, changed)) indexFile(log, ChatFileSource::copilot(), stop);
}

// Brings the cache in line with a complete listing of root: listed files are indexed, and cached
// ones no longer listed are removed. The listing must cover everything of this source below root,
// or entries still on disk would be dropped.
void IncrementalChatIndex::syncListedFiles(const std::vector<std::string>& files, const std::string& root,
                                           const ChatFileSource& source, std::stop_token stop)
{
    std::set<std::string> listed;
    for (const auto& file : files) {
        if (stop.stop_requested()) return;
        const auto path = normalized(file);
        listed.insert(path);
        indexNormalizedFile(path, source, stop);
    }
    // After a stop the listing may be cut short, and files that were merely not reached would look
    // deleted.
    if (stop.stop_requested()) return;
    std::vector<std::string> vanished;
    for (const auto& [path, entry] : files_) {
        // The source is compared too, so syncing one Claude folder or one workspace leaves the
        // files of the others alone. Paths are gathered first because storeFile erases from the
        // map being walked.
        if (entry.source == source && isUnder(path, root) && !listed.count(path)) vanished.push_back(path);
    }
    for (const auto& path : vanished) storeFile(std::nullopt, path);
}

// Replaces or, given none, removes an entry. The lookups are touched only when the metadata
// differs, so a new fingerprint alone leaves the sorted answers standing.
void IncrementalChatIndex::storeFile(std::optional<CachedChatFile> entry, const std::string& path)
{
    auto current = files_.find(path);
    const std::optional<IndexedChatMetadata> none;
    // Refers into the stored entry without copying, so it must not be used once that entry is
    // replaced or erased at the end.
    const auto& oldMetadata = current == files_.end() ? none : current->second.metadata;
    const auto& newMetadata = entry ? entry->metadata : none;
    if (oldMetadata != newMetadata) {
        const auto oldPaths = standardizedSet(oldMetadata);
        const auto newPaths = standardizedSet(newMetadata);
        for (const auto& worktree : oldPaths) {
            if (std::binary_search(newPaths.begin(), newPaths.end(), worktree)) continue;
            auto attached = filesByWorktreePath_.find(worktree);
            if (attached == filesByWorktreePath_.end()) continue;
            attached->second.erase(path);
            // A worktree without files loses its key, which keeps the lookup from collecting empty
            // sets.
            if (attached->second.empty()) filesByWorktreePath_.erase(attached);
        }
        for (const auto& worktree : newPaths) {
            if (!std::binary_search(oldPaths.begin(), oldPaths.end(), worktree)) filesByWorktreePath_[worktree].insert(path);
        }
        // Worktrees on both sides are cleared, even those the file stays attached to, because its
        // title or time may have changed.
        for (const auto& worktree : oldPaths) sortedSessionsByWorktreePath_.erase(worktree);
        for (const auto& worktree : newPaths) sortedSessionsByWorktreePath_.erase(worktree);
    }
    if (entry) {
        files_.insert_or_assign(path, std::move(*entry));
    } else if (current != files_.end()) {
        files_.erase(current);
    }
}

// For paths that may still contain a link. The resolved path is the key of the cache, and another
// spelling would be stored as a second file.
void IncrementalChatIndex::indexFile(const std::string& path, const ChatFileSource& source, std::stop_token stop)
{
    if (stop.stop_requested()) return;
    indexNormalizedFile(normalized(path), source, stop);
}

// Reads one file, from where the last read ended or from its start, and stores the result. The
// path must be normalized, as it serves as the key.
void IncrementalChatIndex::indexNormalizedFile(const std::string& path, const ChatFileSource& source,
                                               std::stop_token stop)
{
    if (stop.stop_requested()) return;
    const auto fingerprint = readFingerprint(path);
    if (!fingerprint) {
        storeFile(std::nullopt, path);
        return;
    }
    const auto found = files_.find(path);
    const CachedChatFile* old = found == files_.end() ? nullptr : &found->second;
    // An unchanged file ends here without being opened for its records, which keeps repeated full
    // scans cheap.
    if (old && old->fingerprint == *fingerprint && old->source == source) return;
    // Growth needs the same file number and creation time, a larger size and a checkpoint that
    // still matches. Going from 1000 to 1200 bytes can resume; a drop to 900, a replaced file or
    // rewritten earlier content means a read from the start.
    const bool onlyGrew = old && fingerprint->fileNumber == old->fingerprint.fileNumber &&
                          fingerprint->createdAt == old->fingerprint.createdAt &&
                          old->fingerprint.size < fingerprint->size && checkpointMatches(old->checkpoint, path);

    // Resumes the kept state of the same agent when the file only grew, else starts afresh.
    auto resumed = [&]<class State>() -> State {
        if (onlyGrew && old->incrementalState) {
            // Returned as a copy, so a read that is stopped halfway leaves the stored state and
            // its cursor as they were.
            if (const auto* state = std::get_if<State>(&old->incrementalState->value)) return *state;
        }
        return State{};
    };

    std::optional<IndexedChatMetadata> metadata;
    std::optional<IncrementalChatState> state;
    // Says whether the earlier metadata may be kept when this read yields none. Only a session
    // found to be a review clears it.
    bool oldMayStandIn = true;
    bool codexMetadataIsCurrent = false;
    switch (source.kind) {
    case ChatFileSource::Kind::claude: {
        // The lambda has no parameter to deduce its state type from, so the type is given by
        // naming the call operator.
        auto claude = resumed.template operator()<IncrementalChatState::Claude>();
        readRecords(path, claude.cursor, chatRecordLimit,
                    [&claude](Json& record) { claude.reducer.consume(record); }, stop);
        const auto stem = pathStem(path);
        IndexedChatMetadata result;
        result.session.id = "claude-" + stem;
        result.session.provider = ChatSession::Provider::claude;
        result.session.title = claude.reducer.titleReducer.title(stem);
        // A title equal to the stem means the records offered none, so a title known from an
        // earlier read is kept over the bare file name.
        if (result.session.title == stem && old && old->metadata) result.session.title = old->metadata->session.title;
        result.session.path = path;
        result.session.updatedAt = fingerprint->modifiedAt;
        result.session.providerSessionID = stem;
        // The transcript's own directory comes first, then paths an earlier read took from it, and
        // last the tracked worktrees of its folder. Only the last case is flagged, which lets
        // trackWorktreePaths replace those borrowed paths later.
        if (claude.reducer.workingDirectory) {
            result.worktreePaths = {*claude.reducer.workingDirectory};
        } else if (old && old->metadata && !old->metadata->usesClaudeDirectoryPaths) {
            result.worktreePaths = old->metadata->worktreePaths;
        } else {
            if (auto tracked = claudeDirectories_.find(source.folder); tracked != claudeDirectories_.end()) {
                result.worktreePaths.assign(tracked->second.begin(), tracked->second.end());
            }
            result.usesClaudeDirectoryPaths = true;
        }
        metadata = std::move(result);
        state = IncrementalChatState{std::move(claude)};
        break;
    }
    case ChatFileSource::Kind::vscode: {
        std::vector<std::string> workspacePaths;
        // The scans refresh a workspace before they index its sessions, so its paths are ready
        // here. An unknown workspace gives an empty list.
        if (auto workspace = workspaces_.find(source.folder); workspace != workspaces_.end()) {
            workspacePaths = workspace->second.paths;
        }
        // A session that is not a log is read whole each time and leaves no state to resume from.
        if (pathExtension(path) != "jsonl") {
            metadata = readVSCodeSession(path, workspacePaths);
        } else {
            auto vscode = resumed.template operator()<IncrementalChatState::VSCode>();
            readRecords(path, vscode.cursor, vscodeChatRecordLimit,
                        [&vscode](Json& record) { vscode.reducer.consume(record); }, stop, {.parser = parseVSCodeSessionRecord});
            metadata = vscode.reducer.metadata(path, workspacePaths);
            state = IncrementalChatState{std::move(vscode)};
            touchVSCodeCursor(path);
        }
        break;
    }
    case ChatFileSource::Kind::copilot: {
        auto copilot = resumed.template operator()<IncrementalChatState::Copilot>();
        readRecords(path, copilot.cursor, chatRecordLimit,
                    [&copilot](Json& record) { copilot.reducer.consume(record); }, stop);
        metadata = copilotChatMetadata(path, copilot.reducer);
        state = IncrementalChatState{std::move(copilot)};
        break;
    }
    case ChatFileSource::Kind::codex: {
        // Once the header has been found it stays valid while the file only grows, so it is not
        // read again. Without a directory the flag stays false, and the next change looks for the
        // header once more.
        if (!old || !onlyGrew || !old->codexMetadataIsCurrent) {
            const auto meta = readCodexSessionMeta(path, stop);
            if (meta.workingDirectory && meta.isReview) {
                // A review is settled as well, but it must not inherit a chat cached for this path
                // earlier.
                oldMayStandIn = false;
                codexMetadataIsCurrent = true;
            } else if (meta.workingDirectory) {
                metadata = IndexedChatMetadata{codexChatSession(path, fingerprint->modifiedAt, codexIndex_),
                                               {*meta.workingDirectory}};
                codexMetadataIsCurrent = true;
            }
        } else {
            // The header was settled before, so missing metadata here means a review, which stays
            // without a chat. Otherwise the session is rebuilt with the new file date and the
            // current index.
            if (old->metadata) {
                metadata = IndexedChatMetadata{codexChatSession(path, fingerprint->modifiedAt, codexIndex_),
                                               old->metadata->worktreePaths};
            }
            codexMetadataIsCurrent = true;
        }
        break;
    }
    }
    // A partial read must not be stored: with the new fingerprint in place, the file would pass
    // for unchanged and never be finished.
    if (stop.stop_requested()) return;

    CachedChatFile entry;
    entry.fingerprint = *fingerprint;
    entry.source = source;
    // Taken at the size of the fingerprint, not at the present end, which may have moved on since.
    // Codex entries keep no state but need the checkpoint to tell growth from a rewrite.
    if (source.kind == ChatFileSource::Kind::codex || state) entry.checkpoint = readCheckpoint(path, fingerprint->size);
    // `old` may be gone: touching the VS Code states only clears states, it never erases entries.
    const auto previous = files_.find(path);
    // A read that yields nothing keeps the chat known so far, unless the file turned out to be a
    // review.
    if (!metadata && oldMayStandIn && previous != files_.end()) metadata = previous->second.metadata;
    entry.metadata = std::move(metadata);
    entry.incrementalState = std::move(state);
    entry.codexMetadataIsCurrent = codexMetadataIsCurrent;
    storeFile(std::move(entry), path);
}

void IncrementalChatIndex::reloadCodexIndex(std::stop_token stop)
{
    const auto path = homePath(".codex/session_index.jsonl");
    const auto fingerprint = readFingerprint(path);
    // Two missing fingerprints are equal as well, so an index that was absent and still is costs
    // no reading.
    if (fingerprint == codexIndexFingerprint_) return;
    const auto entries = readCodexSessionIndex(path, stop);
    if (stop.stop_requested()) return;
    // An index that exists but yields no entries leaves the known titles in place, whereas a
    // removed file has no fingerprint and clears them.
    if (!(fingerprint && entries.empty() && !codexIndex_.empty())) {
        codexIndex_.clear();
        for (const auto& entry : entries) codexIndex_[entry.id] = entry;
    }
    codexIndexFingerprint_ = fingerprint;
    // Cached Codex chats are rebuilt from the new index without opening their files. The file date
    // comes from the stored fingerprint, so the result is the same as after a fresh read.
    std::vector<std::pair<std::string, CachedChatFile>> updated;
    for (const auto& [file, entry] : files_) {
        if (entry.source.kind != ChatFileSource::Kind::codex || !entry.metadata) continue;
        CachedChatFile copy = entry;
        copy.metadata->session = codexChatSession(file, entry.fingerprint.modifiedAt, codexIndex_);
        updated.emplace_back(file, std::move(copy));
    }
    for (auto& [file, entry] : updated) storeFile(std::move(entry), file);
}

// Moves the log to the end of the order, so the front is the one read longest ago. It runs before
// the log's new state is stored, which keeps the number of states within the limit.
void IncrementalChatIndex::touchVSCodeCursor(const std::string& path)
{
    std::erase(vscodeCursorOrder_, path);
    vscodeCursorOrder_.push_back(path);
    while (vscodeCursorOrder_.size() > keptVSCodeStateLimit) {
        const auto dropped = vscodeCursorOrder_.front();
        vscodeCursorOrder_.erase(vscodeCursorOrder_.begin());
        // Only the reading state goes. The entry keeps its chat and its fingerprint, so the log
        // stays listed and is not read again until it changes.
        if (auto entry = files_.find(dropped); entry != files_.end()) entry->second.incrementalState.reset();
    }
}

std::string IncrementalChatIndex::vscodeConfigurationFolder(const std::string& home,
                                                            const std::optional<std::string>& xdgConfigHome)
{
#ifdef __APPLE__
    (void)xdgConfigHome;
    return appendingPath(home, "Library/Application Support");
#else
    // The XDG rules: an unset, empty or relative value means the default.
    if (xdgConfigHome && xdgConfigHome->starts_with('/')) return *xdgConfigHome;
    return appendingPath(home, ".config");
#endif
}

std::vector<std::string> IncrementalChatIndex::vscodeStorageRelativePaths()
{
    return {"Code/User/workspaceStorage", "Code - Insiders/User/workspaceStorage"};
}

// The one place the storage roots come from: the scans, the dispatch of changes and the watch
// scope all ask here.
std::vector<std::string> IncrementalChatIndex::vscodeStorageRoots() const
{
    std::vector<std::string> roots;
    for (const auto& relative : vscodeStorageRelativePaths()) {
        roots.push_back(normalized(appendingPath(vscodeConfigurationFolder_, relative)));
    }
    return roots;
}

void IncrementalChatIndex::scanVSCodeStorage(const std::string& root, const std::optional<std::string>& changed,
                                             std::stop_token stop)
{
    if (stop.stop_requested()) return;
    // No path, the root itself or a folder above it means the whole root. Anything else is
    // narrowed to one workspace below.
    if (!changed || *changed == root || !isUnder(*changed, root)) {
        std::set<std::string> listed;
        for (const auto& name : visibleEntries(root)) {
            if (stop.stop_requested()) return;
            const auto folder = normalized(appendingPath(root, name));
            listed.insert(folder);
            scanVSCodeWorkspace(folder, stop);
        }
        // As in syncListedFiles, nothing may be dropped on the strength of a listing that was cut
        // short.
        if (stop.stop_requested()) return;
        std::erase_if(workspaces_, [&](const auto& workspace) {
            return isUnder(workspace.first, root) && !listed.count(workspace.first);
        });
        std::vector<std::string> vanished;
        for (const auto& [path, entry] : files_) {
            // Each listed workspace syncs its own files, but one whose folder is gone is no longer
            // visited. Its sessions are therefore found by their source folder and removed here.
            if (entry.source.kind == ChatFileSource::Kind::vscode && isUnder(entry.source.folder, root) &&
                !listed.count(entry.source.folder)) {
                vanished.push_back(path);
            }
        }
        for (const auto& path : vanished) storeFile(std::nullopt, path);
        return;
    }
    const auto first = firstComponentBelow(*changed, root);
    if (first.empty()) return;
    const auto workspace = appendingPath(root, first);
    const auto sessions = appendingPath(workspace, "chatSessions");
    // The description can change the paths of all the workspace's sessions, so the whole workspace
    // is looked at again.
    if (*changed == workspace || *changed == appendingPath(workspace, "workspace.json")) {
        scanVSCodeWorkspace(workspace, stop);
        return;
    }
    if (!pathsOverlap(*changed, sessions)) return;
    const auto extension = pathExtension(*changed);
    if (deletingLastPathComponent(*changed) == sessions && (extension == "json" || extension == "jsonl")) {
        // The workspace comes first, so the session indexed next is given its current paths even
        // if the workspace was unknown until now.
        refreshVSCodeWorkspace(workspace);
        const auto base = changed->substr(0, changed->size() - extension.size() - 1);
        // One session can exist as both "s1.json" and "s1.jsonl", and the log wins. The disk
        // decides, not the extension reported: a change to "s1.json" beside a log still indexes
        // the log, and deleting the log brings "s1.json" back. The other entry is dropped so that
        // the session is not held twice.
        if (auto log = itemAttributes(base + ".jsonl")) {
            indexNormalizedFile(base + ".jsonl", ChatFileSource::vscode(workspace), stop);
            storeFile(std::nullopt, base + ".json");
        } else {
            storeFile(std::nullopt, base + ".jsonl");
            indexNormalizedFile(base + ".json", ChatFileSource::vscode(workspace), stop);
        }
        return;
    }
    scanVSCodeWorkspace(workspace, stop);
}

void IncrementalChatIndex::scanVSCodeWorkspace(const std::string& folder, std::stop_token stop)
{
    refreshVSCodeWorkspace(folder);
    const auto sessions = appendingPath(folder, "chatSessions");
    std::vector<std::string> files;
    for (const auto& name : vscodeSessionFileNames(visibleEntries(sessions))) files.push_back(appendingPath(sessions, name));
    syncListedFiles(files, sessions, ChatFileSource::vscode(folder), stop);
}

// Reads the workspace's paths again if its description or its configuration file changed, and
// passes them on to the sessions that depend on them.
void IncrementalChatIndex::refreshVSCodeWorkspace(const std::string& folder)
{
    const auto description = appendingPath(folder, "workspace.json");
    const auto fingerprint = readFingerprint(description);
    auto cached = workspaces_.find(folder);
    // The configuration file is known only from the previous read, so its present fingerprint is
    // taken through the cached path. Both fingerprints have to match before the cached paths are
    // kept.
    std::optional<ChatFileFingerprint> configurationFingerprint;
    if (cached != workspaces_.end() && cached->second.configurationPath) {
        configurationFingerprint = readFingerprint(*cached->second.configurationPath);
    }
    if (cached != workspaces_.end() && cached->second.fingerprint == fingerprint &&
        cached->second.configurationFingerprint == configurationFingerprint) {
        return;
    }
    const auto folders = readVSCodeWorkspacePaths(description);
    CachedChatWorkspace workspace;
    workspace.fingerprint = fingerprint;
    if (folders.configurationPath) {
        workspace.configurationPath = normalized(*folders.configurationPath);
        workspace.configurationFingerprint = readFingerprint(*workspace.configurationPath);
    }
    for (const auto& path : folders.paths) workspace.paths.push_back(standardized(path));
    // Copied because the workspace is moved into the map next, while the paths are still needed
    // for the sessions.
    const auto paths = workspace.paths;
    workspaces_[folder] = std::move(workspace);

    std::vector<std::pair<std::string, CachedChatFile>> moved;
    for (const auto& [path, entry] : files_) {
        // Sessions that found paths of their own are left alone; only those that borrowed the
        // workspace's paths follow the change.
        if (entry.source != ChatFileSource::vscode(folder) || !entry.metadata || !entry.metadata->usesWorkspacePaths) {
            continue;
        }
        CachedChatFile copy = entry;
        copy.metadata->worktreePaths = paths;
        moved.emplace_back(path, std::move(copy));
    }
    for (auto& [path, entry] : moved) storeFile(std::move(entry), path);
}

std::optional<IncrementalChatIndex::ChatTable> IncrementalChatIndex::sessionsByWorktreePath(
    const std::set<std::string>& requested, std::stop_token stop)
{
    // Different spellings of one path share a key and are worked out once, but the answer is filed
    // under each spelling as it was asked.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& path : requested) groups[standardized(path)].push_back(path);
    ChatTable answer;
    for (const auto& [key, spellings] : groups) {
        if (stop.stop_requested()) return std::nullopt;
        auto cached = sortedSessionsByWorktreePath_.find(key);
        if (cached == sortedSessionsByWorktreePath_.end()) {
            // Two files can carry the same chat id, such as equally named transcripts in two
            // project folders. The one updated later is kept, and on equal times the one met
            // first.
            std::map<std::string, ChatSession> byID;
            if (auto attached = filesByWorktreePath_.find(key); attached != filesByWorktreePath_.end()) {
                for (const auto& file : attached->second) {
                    if (stop.stop_requested()) return std::nullopt;
                    auto entry = files_.find(file);
                    if (entry == files_.end() || !entry->second.metadata) continue;
                    const auto& session = entry->second.metadata->session;
                    auto kept = byID.find(session.id);
                    if (kept == byID.end()) {
                        byID.emplace(session.id, session);
                    } else if (session.updatedAt > kept->second.updatedAt) {
                        kept->second = session;
                    }
                }
            }
            std::vector<ChatSession> sessions;
            sessions.reserve(byID.size());
            for (auto& [id, session] : byID) sessions.push_back(std::move(session));
            std::stable_sort(sessions.begin(), sessions.end(), [](const ChatSession& a, const ChatSession& b) {
                // Newest first, with the id deciding between equal times so that the order does
                // not vary from call to call.
                if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
                return a.id < b.id;
            });
            // Answers are kept only for tracked paths, so the kept set stays bounded by them.
            if (trackedWorktreePaths_.count(key)) {
                cached = sortedSessionsByWorktreePath_.emplace(key, std::move(sessions)).first;
            } else {
                // Nothing was added to the cache, so `cached` is still the end iterator and the
                // shared line after this block must not be reached.
                for (const auto& spelling : spellings) answer[spelling] = sessions;
                continue;
            }
        }
        for (const auto& spelling : spellings) answer[spelling] = cached->second;
    }
    return answer;
}

// The configuration files come from workspaces found by earlier scans, so the scope can change
// after a call to chats and has to be asked for again.
FileWatchScope IncrementalChatIndex::watchRoots() const
{
    std::lock_guard lock(mutex_);
    FileWatchScope scope;
    for (const char* relative : {".claude/projects", ".codex/session_index.jsonl", ".copilot/session-state",
                                 ".codex/sessions", ".codex/archived_sessions"}) {
        scope.roots.insert(homePath(relative));
    }
    for (const auto& root : vscodeStorageRoots()) scope.roots.insert(root);
    for (const auto& [folder, workspace] : workspaces_) {
        if (workspace.configurationPath) scope.files.insert(*workspace.configurationPath);
    }
    return scope;
}

std::size_t IncrementalChatIndex::keptVSCodeStates() const
{
    std::lock_guard lock(mutex_);
    // Counted from the entries, because the cursor order may still name logs that have since been
    // removed from the cache.
    return static_cast<std::size_t>(std::count_if(files_.begin(), files_.end(), [](const auto& entry) {
        return entry.second.incrementalState &&
               std::holds_alternative<IncrementalChatState::VSCode>(entry.second.incrementalState->value);
    }));
}

} // namespace tandril
