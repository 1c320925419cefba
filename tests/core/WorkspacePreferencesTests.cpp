/*
 * Covers workspace preferences and the terminal settings inside them, from stored JSON to the
 * paths and environment derived from them. Two ways of reading are held apart: the strict one
 * throws on a missing preference key or a wrong form, while the fieldwise one keeps what decodes,
 * falls back to defaults for lost fields and reports the losses. The settings then yield a
 * worktree directory, a shell, an environment and a cache key, and the order of the overrides
 * decides the result.
 */
#include "core/WorkspacePreferences.h"

#include "core/PathForm.h"

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <unistd.h>

using namespace tandril;
using Environment = TerminalSettings::Environment;

namespace {

// Each call draws a fresh random id, so a test that needs the same identity again keeps the
// returned value instead of calling twice.
TerminalEnvironmentVariable variable(std::string key, std::string value)
{
    return {Uuid::random(), std::move(key), std::move(value)};
}

TEST(WorktreePathTemplate, ResolvesUnderTheRootAndNeverLeavesIt)
{
    struct Case {
        const char* root;
        const char* templateText;
        const char* name;
        const char* expected;
    };
    // The name is put into the template before the text is split, so slashes in either create
    // levels: team/shop gives /w/team/shop. Empty components vanish and . or .. becomes _, which
    // is why {repo} with ../etc yields /w/_/etc. The placeholder is case-sensitive, other braces
    // stay as text, and ~ is a plain directory name. In the root itself .. is resolved normally,
    // so /w/x/../y becomes /w/y.
    const Case cases[] = {
        {"/w", "{repo}", "shop", "/w/shop"},
        {"/w", "clients/{repo}/main", "shop", "/w/clients/shop/main"},
        {"/w", "/{repo}//", "shop", "/w/shop"},
        {"/w", "a/../{repo}", "shop", "/w/a/_/shop"},
        {"/w", "{repo}", "../etc", "/w/_/etc"},
        {"/w", "{repo}", ".", "/w/_"},
        {"/w", "", "shop", "/w"},
        {"/w", "/", "shop", "/w"},
        {"/w", "{REPO}", "shop", "/w/{REPO}"},
        {"/w", "{repo}-{repo}", "shop", "/w/shop-shop"},
        {"/w", "{repo}/{branch}", "shop", "/w/shop/{branch}"},
        {"/w", "{repo}", "team/shop", "/w/team/shop"},
        {"/w/x/../y", "{repo}", "shop", "/w/y/shop"},
        {"/w/", "~/{repo}", "a b", "/w/~/a b"},
        {"/", "{repo}", "shop", "/shop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorktreePathTemplate::resolve(c.root, c.templateText, c.name), c.expected)
            << c.root << " " << c.templateText << " " << c.name;
    }
}

TEST(WorkspacePreferences, DefaultsAndWorktreeDirectory)
{
    WorkspacePreferences preferences;
    EXPECT_TRUE(preferences.hiddenWorktreePaths.empty());
    EXPECT_EQ(preferences.worktreePathTemplate, "{repo}");
    EXPECT_EQ(preferences.terminalSettings, TerminalSettings{});
    // The default root hangs off the home directory, so the expected text has to be computed on
    // the machine that runs the test.
    EXPECT_EQ(preferences.worktreesRootPath, pathForm(homeDirectory()) + "/.worktrees");

    preferences.worktreesRootPath = "/w/x/../y";
    preferences.worktreePathTemplate = "clients/{repo}";
    EXPECT_EQ(preferences.worktreesRootURL(), "/w/y");
    EXPECT_EQ(preferences.worktreeDirectory("shop"), "/w/y/clients/shop");
}

TEST(WorkspacePreferences, CodingRequiresEveryKey)
{
    WorkspacePreferences preferences;
    preferences.hiddenWorktreePaths = {"/w/a", "/w/b"};
    preferences.collapsedRepositoryIDs = {Uuid::random()};
    preferences.worktreesRootPath = "/w";
    preferences.worktreePathTemplate = "x/{repo}";
    preferences.terminalSettings.shellPath = "/bin/bash";
    preferences.terminalSettings.environmentOverrides = {variable("A", "1")};
    Json json = toJson(preferences);
    EXPECT_EQ(decodeJson<WorkspacePreferences>(json), preferences);
    EXPECT_TRUE(json["hiddenWorktreePaths"].is_array());

    // Here a gap is an error even though defaults exist, unlike in the terminal settings, where a
    // missing key takes its default.
    for (const char* key :
         {"hiddenWorktreePaths", "collapsedRepositoryIDs", "worktreesRootPath", "worktreePathTemplate", "terminalSettings"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(decodeJson<WorkspacePreferences>(missing), JsonDecodingError) << key;
    }
    Json extra = json;
    extra["unknown"] = 1;
    EXPECT_EQ(decodeJson<WorkspacePreferences>(extra), preferences);
    Json malformed = json;
    // One bad element fails the whole strict decoding; the fieldwise reader would drop just that
    // element.
    malformed["collapsedRepositoryIDs"] = Json::array({"not-a-uuid"});
    EXPECT_THROW(decodeJson<WorkspacePreferences>(malformed), JsonDecodingError);
}

// Stored preferences edited by hand: whatever does not decode costs only itself, and is named.
TEST(WorkspacePreferences, StoredTextDecodesFieldByField)
{
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    // Holds values other than the defaults so that a fallback shows up in the comparison:
    // loadsLoginShellEnvironment is false here and becomes true when its stored value is dropped.
    WorkspacePreferences mine;
    mine.hiddenWorktreePaths = {"/w/a", "/w/b"};
    mine.collapsedRepositoryIDs = {first, second};
    mine.worktreesRootPath = "/w";
    mine.worktreePathTemplate = "x/{repo}";
    mine.terminalSettings.chatTerminalApplication = ChatTerminalApplication::warp;
    mine.terminalSettings.loadsLoginShellEnvironment = false;
    mine.terminalSettings.shellPath = "/bin/bash";
    mine.terminalSettings.environmentOverrides = {variable("A", "1"), variable("B", "2")};
    const Json whole = toJson(mine);
    auto edited = [&](const std::function<void(Json&)>& edit) {
        Json json = whole;
        edit(json);
        return json.dump();
    };
    // Builds the expected value from the same starting point as the edited text, so a case states
    // just what is lost.
    auto without = [&](const std::function<void(WorkspacePreferences&)>& change) {
        WorkspacePreferences value = mine;
        change(value);
        return value;
    };
    const struct {
        const char* name;
        std::string text;
        WorkspacePreferences value;
        // Exact texts in the order they are reported; an index counts positions in the stored
        // list, not in the surviving one.
        std::vector<std::string> dropped;
    } cases[] = {
        {"whole", whole.dump(), mine, {}},
        {"one collapsed ID that is no UUID",
         edited([&](Json& j) { j["collapsedRepositoryIDs"] = Json::array({first.toString(), "not-a-uuid", 7, second.toString()}); }),
         mine,
         {"collapsedRepositoryIDs[1]: Attempted to decode UUID from invalid UUID string.",
          "collapsedRepositoryIDs[2]: Expected to decode String but found integer instead."}},
        {"a hidden path that is no text", edited([](Json& j) { j["hiddenWorktreePaths"] = Json::array({"/w/a", nullptr}); }),
         without([](WorkspacePreferences& p) { p.hiddenWorktreePaths = {"/w/a"}; }),
         {"hiddenWorktreePaths[1]: Expected String value but found null instead."}},
        {"a list that is no list and a missing key",
         edited([](Json& j) {
             // A value of the wrong kind and an absent key both fall back to the default, but each
             // is reported in its own words.
             j["hiddenWorktreePaths"] = "/w/a";
             j.erase("worktreesRootPath");
         }),
         without([](WorkspacePreferences& p) {
             p.hiddenWorktreePaths = {};
             p.worktreesRootPath = WorkspacePreferences::defaultWorktreesRootPath();
         }),
         {"hiddenWorktreePaths: expected an array but found string", "worktreesRootPath: missing"}},
        {"terminal settings of the wrong form, inside and whole",
         edited([](Json& j) {
             j["terminalSettings"]["loadsLoginShellEnvironment"] = "no";
             // The override without an id is removed whole, so B alone remains, while the valid
             // settings next to it survive.
             j["terminalSettings"]["environmentOverrides"][0].erase("id");
         }),
         without([](WorkspacePreferences& p) {
             p.terminalSettings.loadsLoginShellEnvironment = true;
             p.terminalSettings.environmentOverrides.erase(p.terminalSettings.environmentOverrides.begin());
         }),
         {"terminalSettings.loadsLoginShellEnvironment: Expected to decode Bool but found string instead.",
          "terminalSettings.environmentOverrides[0]: No value associated with key \"id\". (at id)"}},
        {"terminal settings that are no object", edited([](Json& j) { j["terminalSettings"] = 1; }),
         without([](WorkspacePreferences& p) { p.terminalSettings = {}; }), {"terminalSettings: expected an object but found integer"}},
        {"an empty object", "{}", WorkspacePreferences{},
         {"hiddenWorktreePaths: missing", "collapsedRepositoryIDs: missing", "worktreesRootPath: missing",
          "worktreePathTemplate: missing", "terminalSettings: missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeWorkspacePreferencesFieldwise(c.text);
        EXPECT_EQ(decoded.value, c.value);
        EXPECT_EQ(decoded.dropped, c.dropped);
        // A missing key counts as a loss too, so {} is not whole although its value equals the
        // defaults.
        EXPECT_EQ(decoded.isWhole(), c.dropped.empty());
    }
    // With no readable top-level object there are no fields to rescue: an array, a bare string,
    // cut-off text and empty text throw instead of giving defaults.
    for (const char* nothing : {"[1]", "\"text\"", "{\"hiddenWorktreePaths\": [", ""}) {
        EXPECT_THROW(decodeWorkspacePreferencesFieldwise(nothing), JsonDecodingError) << nothing;
    }
}

TEST(TerminalSettings, CodingTakesDefaultsForMissingKeys)
{
    EXPECT_EQ(decodeJson<TerminalSettings>(Json::object()), TerminalSettings{});
    // An unknown terminal name turns into the default terminal instead of failing, and the false
    // beside it is still read.
    auto other = decodeJson<TerminalSettings>(Json{{"chatTerminalApplication", "other"}, {"loadsLoginShellEnvironment", false}});
    EXPECT_EQ(other.chatTerminalApplication, ChatTerminalApplication::terminal);
    EXPECT_FALSE(other.loadsLoginShellEnvironment);
    EXPECT_EQ(decodeJson<TerminalSettings>(Json{{"chatTerminalApplication", "ghostty"}}).chatTerminalApplication,
              ChatTerminalApplication::ghostty);
    // A present value of the wrong form still fails.
    EXPECT_THROW(decodeJson<TerminalSettings>(Json{{"shellPath", 3}}), JsonDecodingError);
    // Defaults fill in for the outer keys alone: an override that lacks id and value fails the
    // whole decoding.
    EXPECT_THROW(decodeJson<TerminalSettings>(Json{{"environmentOverrides", Json::array({Json{{"key", "A"}}})}}),
                 JsonDecodingError);

    TerminalSettings settings;
    settings.chatTerminalApplication = ChatTerminalApplication::iTerm2;
    settings.loadsLoginShellEnvironment = false;
    // Coding keeps the outer spaces, the unexpanded $B and the empty name; trimming, expanding and
    // skipping wait until the environment is built.
    settings.shellPath = " /bin/fish ";
    settings.environmentOverrides = {variable("A", "$B"), variable("", "x")};
    Json json = toJson(settings);
    EXPECT_EQ(json["chatTerminalApplication"], "iTerm2");
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(decodeJson<TerminalSettings>(json), settings);
    EXPECT_EQ(toJson(TerminalSettings{}).size(), 4u);
}

TEST(TerminalEnvironmentVariable, CodingRequiresAllKeys)
{
    auto value = variable("PATH", "$HOME/bin");
    Json json = toJson(value);
    EXPECT_EQ(json["id"], value.id.toString());
    EXPECT_EQ(decodeJson<TerminalEnvironmentVariable>(json), value);
    for (const char* key : {"id", "key", "value"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(decodeJson<TerminalEnvironmentVariable>(missing), JsonDecodingError) << key;
    }
}

TEST(TerminalSettings, EnvironmentCacheKey)
{
    // The key joins login or process, the raw shell path and the overrides with NUL characters.
    // The length must be given because a plain literal would end at the first NUL: login and its
    // separator make 6, and the longer key below makes 7 + 1 + 10 + 1 + 7 = 26, with the untrimmed
    // space after bash counted.
    EXPECT_EQ(TerminalSettings{}.environmentCacheKey(), std::string("login\0", 6));
    TerminalSettings settings;
    settings.loadsLoginShellEnvironment = false;
    settings.shellPath = "/bin/bash ";
    settings.environmentOverrides = {variable("FOO", "bar")};
    EXPECT_EQ(settings.environmentCacheKey(), std::string("process\0/bin/bash \0FOO=bar", 26));

    // The terminal application and the identifiers do not change the environment.
    TerminalSettings other = settings;
    other.chatTerminalApplication = ChatTerminalApplication::warp;
    other.environmentOverrides[0].id = Uuid::random();
    EXPECT_EQ(other.environmentCacheKey(), settings.environmentCacheKey());
    // A blank name adds nothing to the environment but still alters the key, so different keys can
    // stand for the same environment.
    other.environmentOverrides.push_back(variable(" ", ""));
    EXPECT_NE(other.environmentCacheKey(), settings.environmentCacheKey());
}

TEST(TerminalSettings, ResolvedShellPath)
{
    TerminalSettings settings;
    // Without SHELL: the account's own login shell, never a shell the machine may lack.
    const passwd* account = ::getpwuid(::getuid());
    // The expected shell depends on the account, so it is looked up here, with /bin/sh when the
    // entry is missing or empty.
    const std::string loginShell = account && account->pw_shell && *account->pw_shell ? account->pw_shell : "/bin/sh";
    EXPECT_EQ(settings.resolvedShellPath({}), loginShell);
    EXPECT_EQ(settings.resolvedShellPath({{"SHELL", ""}}), loginShell);
    // SHELL is taken over untrimmed, while the configured path below is trimmed and wins over it.
    EXPECT_EQ(settings.resolvedShellPath({{"SHELL", " /bin/bash"}}), " /bin/bash");
    settings.shellPath = "\t/bin/fish \n";
    EXPECT_EQ(settings.resolvedShellPath({{"SHELL", "/bin/bash"}}), "/bin/fish");
}

TEST(TerminalSettings, EnvironmentAppliesShellAndOverridesInOrder)
{
    const Environment base{{"HOME", "/home/u"}, {"PATH", "/usr/bin"}, {"SHELL", "/bin/bash"}};
    TerminalSettings settings;
    EXPECT_EQ(settings.environment(base), base);

    settings.shellPath = "  /bin/fish  ";
    EXPECT_EQ(settings.environment(base).at("SHELL"), "/bin/fish");
    settings.shellPath = "   ";
    EXPECT_EQ(settings.environment(base).at("SHELL"), "/bin/bash");

    // Overrides run from first to last, each seeing the values set so far. BAR is built while FOO
    // is 1 and stays 1x after FOO becomes 2. Names are trimmed and blank ones skipped; values keep
    // their spaces.
    settings.environmentOverrides = {
        variable(" PATH ", "$HOME/bin:$PATH"), variable("", "x"),       variable(" \n", "y"),
        variable("FOO", "1"),                  variable("BAR", "${FOO}x"), variable("SPACED", " v "),
        variable("FOO", "2"),                  variable("SH", "$SHELL"),
    };
    auto result = settings.environment(base);
    EXPECT_EQ(result.at("PATH"), "/home/u/bin:/usr/bin");
    EXPECT_EQ(result.at("BAR"), "1x");
    EXPECT_EQ(result.at("FOO"), "2");
    EXPECT_EQ(result.at("SPACED"), " v ");
    EXPECT_EQ(result.at("SH"), "/bin/bash");
    EXPECT_FALSE(result.contains(""));
    // FOO, BAR, SPACED and SH are new while PATH replaces an entry, so 3 + 4 gives 7.
    EXPECT_EQ(result.size(), base.size() + 4);
}

TEST(TerminalSettings, ExpandVariables)
{
    const Environment environment{{"HOME", "/home/u"}, {"B_1", "b"}, {"ünï", "u"}, {"X", "$HOME"}, {"7", "seven"}};
    // Shows that ${} really looks up the empty name instead of simply giving nothing.
    const Environment withEmptyName{{"", "empty"}};
    struct Case {
        const char* text;
        const Environment* environment;
        const char* expected;
    };
    // An unset name expands to nothing, but a $ with no name after it and a ${ without its } stay
    // as text. Bare names take letters, digits and underscores, non-ASCII letters included, so
    // $B_1.txt ends at the dot; braces mark the end in ${B_1}_2. In $$HOME the first $ stays and
    // the second begins the name.
    const Case cases[] = {
        {"", &environment, ""},
        {"$UNSET", &environment, ""},
        {"${UNSET}x", &environment, "x"},
        {"price $5", &environment, "price "},
        {"price $7", &environment, "price seven"},
        {"cost$", &environment, "cost$"},
        {"a${b", &environment, "a${b"},
        {"a${HOME", &environment, "a${HOME"},
        {"$-x", &environment, "$-x"},
        {"$$HOME", &environment, "$/home/u"},
        {"${}", &environment, ""},
        {"${}", &withEmptyName, "empty"},
        {"$B_1.txt", &environment, "b.txt"},
        {"${B_1}_2", &environment, "b_2"},
        {"$ünï!", &environment, "u!"},
        {"$X", &environment, "$HOME"}, // values are not expanded again
        {"${HOME}/${B_1}", &environment, "/home/u/b"},
        {"$ HOME", &environment, "$ HOME"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalSettings::expandVariables(c.text, *c.environment), c.expected) << c.text;
    }
}

} // namespace
