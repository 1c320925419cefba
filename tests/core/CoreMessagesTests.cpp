/*
 * Pins the English wording of the core messages and the way a translation replaces it. Each
 * function places its arguments into a template found by key. A translation table set for the core
 * library is looked up first, and a key it lacks falls back to English on its own.
 */
#include "core/CoreMessages.h"
#include "core/Localized.h"

#include <gtest/gtest.h>

using namespace tandril;

TEST(CoreMessages, EnglishDefaultsWithArgumentsInOrder)
{
    // Given in lower case on purpose: the message must print the identifier in upper case, as the
    // expected text below shows.
    const Uuid command = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const Uuid repository = Uuid::fromString("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    const std::pair<std::string, std::string> cases[] = {
        {CoreMessages::gitDivergenceCounts(2, 5), "2 ahead, 5 behind"},
        {CoreMessages::gitAheadCount(1), "1 ahead"},
        {CoreMessages::gitBehindCount(12), "12 behind"},
        {CoreMessages::gitChangedCount(0), "0 changed"},
        {CoreMessages::workspaceSchemaInvalid(-1), "The workspace data uses invalid schema version -1."},
        {CoreMessages::workspaceSchemaUnsupported(9, 3),
         "The workspace data was written by a newer Tandril version (schema 9); this build supports schema 3."},
        {CoreMessages::workspaceImportFailed("/x/WorkspaceState.json", "It is not valid JSON."),
         "Tandril could not import workspace data at /x/WorkspaceState.json: It is not valid JSON. The original file "
         "was not changed."},
        {CoreMessages::workspaceDataInconsistent("two repositories share one position"),
         "Tandril could not use workspace data because it is inconsistent: two repositories share one position"},
        {CoreMessages::workspaceBackupFailed("disk full"), "Could not preserve the migration backup: disk full"},
        {CoreMessages::workspaceCommandRepositoryMissing(command, repository),
         "command E621E1F8-C36C-495A-93FC-0C247A3E6E5F references missing repository "
         "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"},
        {CoreMessages::workspaceCollapsedRepositoryMissing(repository),
         "collapsed repository 0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9 does not exist"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(CoreMessages, TranslationWinsAndAMissingEntryFallsBack)
{
    // Only one key is translated, so the ahead count next to it must still come out in English.
    setLocalizedTranslations(LocalizedTable::core, {{"gitBehindCount", "%lld zurück"}});
    EXPECT_EQ(CoreMessages::gitBehindCount(4), "4 zurück");
    EXPECT_EQ(CoreMessages::gitAheadCount(4), "4 ahead");
    // The table outlives this test, so it is emptied again; otherwise later tests in the same
    // process would see the German text. The last check shows that the default is back.
    setLocalizedTranslations(LocalizedTable::core, {});
    EXPECT_EQ(CoreMessages::gitBehindCount(4), "4 behind");
}
