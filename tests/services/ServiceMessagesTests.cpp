/*
 * Checks user-facing message texts from one table that pairs a translation key with a call and its
 * English result. The first test runs the table without translations and expects the English
 * texts; the second installs a marked translation for each key and expects that instead.
 * Translations are state outside the tests, kept per library table, so each test sets what it
 * needs before building a message, and the second empties what it filled.
 */
#include "services/ServiceMessages.h"

#include "core/Localized.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tandril;
using M = ServiceMessages;

namespace {

// One message under test. The key is both the name looked up in the translations and the label
// printed when a comparison fails.
struct Row {
    const char* key;
    // A call to make later, not a finished text: the table is built once, while the translations
    // change between and within the tests, so the message must be built after they are installed.
    std::function<std::string()> build;
    // The complete text with the arguments already filled in, not a pattern with placeholders.
    std::string english;
};

// Both tests walk this table, so a row added here is checked for its English text and for its key.
// Nothing compares the table with the class, so a new message without a row goes unnoticed.
const std::vector<Row>& rows()
{
    // Built on the first call and kept for the rest of the run, which makes the returned reference
    // valid for both tests. Where a message takes two arguments they differ, such as "feature" and
    // "/w/feature", so swapping them would change the text. The list of bare repositories is
    // expected to be joined with a comma and a space.
    static const std::vector<Row> table{
        {"gitCommandFailed", [] { return M::gitCommandFailed(); }, "Git command failed."},
        {"gitRepositoryMissing", [] { return M::gitRepositoryMissing("/r"); }, "Git could not find a repository at /r."},
        {"gitBareRepositoriesAmbiguous", [] { return M::gitBareRepositoriesAmbiguous({"/a.git", "/b.git"}); },
         "This folder contains more than one bare repository: /a.git, /b.git. Select the repository directly."},
        {"worktreeNameInvalid", [] { return M::worktreeNameInvalid("x/.."); },
         "x/.. is not a valid worktree name. Use relative path components without control characters, "
         "\u201C.\u201D, or \u201C..\u201D."},
        {"gitBranchNameInvalid", [] { return M::gitBranchNameInvalid("a..b"); }, "a..b is not a valid Git branch name."},
        {"gitBranchAlreadyExists", [] { return M::gitBranchAlreadyExists("main"); }, "A branch named main already exists."},
        {"gitLocalBranchMissing", [] { return M::gitLocalBranchMissing("dev"); },
         "A local branch named dev does not exist."},
        {"gitRemoteBranchMissing", [] { return M::gitRemoteBranchMissing("origin/dev"); },
         "A remote branch named origin/dev does not exist."},
        {"gitBranchAlreadyCheckedOut", [] { return M::gitBranchAlreadyCheckedOut("feature", "/w/feature"); },
         "The feature branch is already checked out at /w/feature."},
        {"gitCommitUnresolved", [] { return M::gitCommitUnresolved("v9"); }, "Git could not resolve v9 to a commit."},
        {"worktreeDestinationExists", [] { return M::worktreeDestinationExists("/w/x"); },
         "A file or directory already exists at /w/x."},
        {"gitPrimaryWorktreeMissing", [] { return M::gitPrimaryWorktreeMissing(); },
         "Git did not report a primary worktree for this repository."},
        {"worktreeNameRequired", [] { return M::worktreeNameRequired(); }, "Enter a worktree name."},
        {"gitBranchNameRequired", [] { return M::gitBranchNameRequired(); }, "Enter a branch name."},
        {"gitStartingPointRequired", [] { return M::gitStartingPointRequired(); }, "Enter a starting point."},
        {"worktreeDestinationOutsideRoot", [] { return M::worktreeDestinationOutsideRoot(); },
         "The worktree destination must remain inside the repository's worktrees directory."},
        {"worktreeDestinationIsBareRepository", [] { return M::worktreeDestinationIsBareRepository(); },
         "The worktree destination cannot be the bare repository directory."},
        {"worktreeMainDeletionProhibited", [] { return M::worktreeMainDeletionProhibited(); },
         "The main worktree cannot be deleted with git worktree remove."},
        {"cleanupWorktreeUnsafe", [] { return M::cleanupWorktreeUnsafe(); },
         "This worktree changed, contains local work, is locked, or has commits whose remote copy could not be "
         "verified. Refresh and review it before trying again."},
        {"cleanupBranchInUse", [] { return M::cleanupBranchInUse(); },
         "The branch is still checked out in another worktree."},
        {"cleanupBranchNotRemoved", [] { return M::cleanupBranchNotRemoved("ref locked"); },
         "The worktree folder was removed, but the local branch was kept: ref locked"},
        {"commandEmpty", [] { return M::commandEmpty(); }, "Command is empty."},
        {"commandFailed", [] { return M::commandFailed(); }, "Command failed."},
        {"commandRan", [] { return M::commandRan("Build"); }, "Ran Build"},
        {"executableNotFound", [] { return M::executableNotFound("gh"); }, "Could not find gh on PATH."},
        {"fileObservationFailed", [] { return M::fileObservationFailed(); },
         "File change monitoring could not be started."},
        {"brakelBranchPrefixInvalid", [] { return M::brakelBranchPrefixInvalid(); },
         "branchPrefix must contain only letters and numbers."},
        {"brakelBootstrapProgramEmpty", [] { return M::brakelBootstrapProgramEmpty(); },
         "Bootstrap command programs cannot be empty."},
        {"hostingRateLimited", [] { return M::hostingRateLimited(); },
         "The service rate limit was reached. Tandril will try again later."},
        {"hostingAuthenticationExpired", [] { return M::hostingAuthenticationExpired(); },
         "Sign-in expired or the token is invalid. Reconnect this account."},
        {"hostingAccessDenied", [] { return M::hostingAccessDenied(); }, "Access was denied. Check account permissions."},
        {"hostingRepositoryUnavailable", [] { return M::hostingRepositoryUnavailable(); },
         "The repository was not found or this account does not have access."},
        {"hostingHttpRequestFailed", [] { return M::hostingHttpRequestFailed(502); },
         "The service could not complete the request (HTTP 502)."},
        {"hostingCliUnavailable", [] { return M::hostingCliUnavailable("glab"); },
         "Install glab, or connect using a personal access token."},
        {"hostingCliRequestFailed", [] { return M::hostingCliRequestFailed("GitLab"); },
         "GitLab CLI could not load this resource. Check its sign-in, repository access, and network connection."},
        {"hostingAccountNameMissing", [] { return M::hostingAccountNameMissing(); },
         "The service did not return an account name."},
        {"hostingAccountHostMismatch", [] { return M::hostingAccountHostMismatch(); },
         "This account belongs to a different host."},
        {"hostingRepositoryNameInvalid", [] { return M::hostingRepositoryNameInvalid(); },
         "GitHub returned an invalid repository name."},
        {"hostingRequestLimitExceeded", [] { return M::hostingRequestLimitExceeded(); },
         "There are too many requests to load. Try again later."},
        {"hostingRequestTimedOut", [] { return M::hostingRequestTimedOut(); },
         "The service took too long to respond. Try again."},
        {"hostingHostnameInvalid", [] { return M::hostingHostnameInvalid(); },
         "Enter a hostname, such as github.com, without a URL or path."},
        {"hostingUrlInvalid", [] { return M::hostingUrlInvalid(); }, "The service URL is invalid."},
        {"hostingConnectionFailed", [] { return M::hostingConnectionFailed(); },
         "The service connection could not be created."},
        {"hostingResponseInvalid", [] { return M::hostingResponseInvalid(); },
         "The service returned an invalid response."},
    };
    return table;
}

TEST(ServiceMessages, EnglishDefaultsWithArgumentsInOrder)
{
    // An empty table clears translations that an earlier test in the same process may have left,
    // so the lookup ends at the English text.
    setLocalizedTranslations(LocalizedTable::services, {});
    for (const auto& row : rows()) {
        EXPECT_EQ(row.build(), row.english) << row.key;
    }
    // A negative number keeps its sign and gets no special wording.
    EXPECT_EQ(M::hostingHttpRequestFailed(-1), "The service could not complete the request (HTTP -1).");
}

TEST(ServiceMessages, EachTextIsLookedUpUnderItsKeyInTheServicesTable)
{
    // Each translation is the key in angle brackets, so the result tells which key was used:
    // commandFailed must give "<commandFailed>". If two messages shared a key or had theirs
    // swapped, the wrong name would show.
    std::map<std::string, std::string> translations;
    for (const auto& row : rows()) translations[row.key] = std::string("<") + row.key + ">";
    setLocalizedTranslations(LocalizedTable::services, translations);
    for (const auto& row : rows()) {
        // These translations have no placeholders, so arguments are dropped without an error: the
        // invalid branch name "a..b" gives "<gitBranchNameInvalid>" and nothing of the name.
        EXPECT_EQ(row.build(), std::string("<") + row.key + ">");
    }
    // Arguments follow the translation's placeholders.
    setLocalizedTranslations(LocalizedTable::services, {{"gitBranchAlreadyCheckedOut", "%@ @ %@"}});
    // The first placeholder takes the branch and the second the path, and none of the English
    // wording remains.
    EXPECT_EQ(M::gitBranchAlreadyCheckedOut("b", "/p"), "b @ /p");
    // Another library's table does not count.
    setLocalizedTranslations(LocalizedTable::services, {});
    // The same key is now present in the core table alone. The English text below shows two
    // things: the lookup stays within the services table, and setting a table replaces it, since a
    // merge would still return the bracketed text from above.
    setLocalizedTranslations(LocalizedTable::core, {{"commandEmpty", "wrong"}});
    EXPECT_EQ(M::commandEmpty(), "Command is empty.");
    // Leaves both tables empty for tests that run later in this process. The checks above are
    // EXPECT, not ASSERT, so this line is reached even after a mismatch.
    setLocalizedTranslations(LocalizedTable::core, {});
}

} // namespace
