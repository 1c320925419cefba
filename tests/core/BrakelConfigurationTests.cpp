/*
 * Checks the configuration file from its text to the values a caller reads: decoding, validation,
 * the branch prefix, the bootstrap commands and their display. Decoding and validation are
 * separate steps, so malformed JSON throws while a well-formed but unacceptable value comes back
 * as an issue. The prefix is stored as written and cleaned when it is asked for. The load result
 * is then tested as a JSON object with one key per case, and as a hashable value.
 */
#include "core/BrakelConfiguration.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

namespace {

BrakelConfiguration withPrefix(std::optional<std::string> prefix)
{
    BrakelConfiguration configuration;
    configuration.branchPrefix = std::move(prefix);
    return configuration;
}

// The outcome the configuration service derives from a file's text: decoding error, issue, or fine.
enum class Verdict { loaded, undecodable, prefixInvalid, programEmpty };

// Runs the two steps in order, so validation is reached when decoding has succeeded. Any issue
// other than an invalid prefix is reported as programEmpty, so a further kind of issue would need
// its own branch here. Exceptions other than JsonDecodingError are not caught and fail the calling
// test.
Verdict judge(std::string_view text)
{
    try {
        auto issue = decodeBrakelConfigurationFile(text).validationIssue();
        if (!issue) return Verdict::loaded;
        return *issue == BrakelConfigurationIssue::branchPrefixInvalid ? Verdict::prefixInvalid : Verdict::programEmpty;
    } catch (const JsonDecodingError&) {
        return Verdict::undecodable;
    }
}

} // namespace

TEST(BrakelConfiguration, NormalizedAndDisplayedPrefix)
{
    struct Case {
        std::optional<std::string> prefix;
        std::optional<std::string> normalized;
    };
    // "  team/ " loses its blanks first, giving "team/", and then the slash. " / " shrinks to "/"
    // and then to nothing, which counts as no prefix at all rather than an empty one. Slashes
    // inside, as in "a/b", are kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"  team/ ", "team"},
        {"//a/b//", "a/b"},
        {" / ", std::nullopt},
        {"///", std::nullopt},
        {"", std::nullopt},
        {"Team1", "Team1"},
        {"\t\n team \u00A0", "team"}, // a no-break space is white space too
        {"/ team /", " team "},        // slashes come off after the blanks, inner blanks stay
    };
    for (const auto& c : cases) {
        auto configuration = withPrefix(c.prefix);
        EXPECT_EQ(configuration.normalizedBranchPrefix(), c.normalized) << c.prefix.value_or("<none>");
        // The shown form is the normalized prefix plus one slash. Without a prefix it must be
        // nullopt too, not a lone "/".
        EXPECT_EQ(configuration.displayBranchPrefix(),
                  c.normalized ? std::optional<std::string>(*c.normalized + "/") : std::nullopt);
    }
}

TEST(BrakelConfiguration, FileDecodingAndValidation)
{
    struct Case {
        const char* text;
        Verdict verdict;
    };
    // A null or missing bootstrap is accepted, but once the object is there its commands must be a
    // list, and each command needs a program and a list of strings as args. Unknown keys are
    // ignored at the top level, in bootstrap and in a command. When both the prefix and a program
    // are bad, the prefix is the issue reported. "  team/ " passes while "feature/ui" does not, so
    // outer blanks and slashes don't count against a prefix but an inner slash does.
    const Case cases[] = {
        {"", Verdict::undecodable},
        {"{} // note", Verdict::undecodable},
        {R"({"branchPrefix":"a",})", Verdict::undecodable},
        {"[]", Verdict::undecodable},
        {"{}", Verdict::loaded},
        {R"({"branchPrefix":"  team/ "})", Verdict::loaded},
        {R"({"branchPrefix":" / "})", Verdict::loaded},
        {R"({"branchPrefix":null})", Verdict::loaded},
        {R"({"branchPrefix":"équipe2"})", Verdict::loaded},
        {R"({"branchPrefix":"feature/ui"})", Verdict::prefixInvalid},
        {R"({"branchPrefix":"team-a"})", Verdict::prefixInvalid},
        {R"({"branchPrefix":"team_a"})", Verdict::prefixInvalid},
        {R"({"branchPrefix":7})", Verdict::undecodable},
        {R"({"bootstrap":{}})", Verdict::undecodable},
        {R"({"bootstrap":null})", Verdict::loaded},
        {R"({"bootstrap":[]})", Verdict::undecodable},
        {R"({"bootstrap":{"commands":[]}})", Verdict::loaded},
        {R"({"bootstrap":{"commands":null}})", Verdict::undecodable},
        {R"({"bootstrap":{"commands":[{"program":"npm"}]}})", Verdict::undecodable},
        {R"({"bootstrap":{"commands":[{"program":"npm","args":["i",1]}]}})", Verdict::undecodable},
        {R"({"bootstrap":{"commands":[{"program":" \n ","args":[]}]}})", Verdict::programEmpty},
        {R"({"bootstrap":{"commands":[{"program":"npm","args":[""]},{"program":"","args":[]}]}})",
         Verdict::programEmpty},
        {R"({"branchPrefix":"a-b","bootstrap":{"commands":[{"program":"","args":[]}]}})", Verdict::prefixInvalid},
        {R"({"extra":1,"bootstrap":{"commands":[{"program":"make","args":[],"cwd":"x"}],"more":true}})",
         Verdict::loaded},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(c.text), c.verdict) << c.text;
    }
}

TEST(BrakelConfiguration, DecodedFileKeepsPrefixAsWritten)
{
    auto configuration = decodeBrakelConfigurationFile(
        R"({"branchPrefix":" team/ ","bootstrap":{"commands":[{"program":"npm","args":["ci"]}]}})");
    // Decoding must not trim: the blanks and the slash survive here and go away only in the
    // normalized form.
    EXPECT_EQ(configuration.branchPrefix, " team/ ");
    EXPECT_EQ(configuration.bootstrapCommands(), (std::vector<BrakelBootstrapCommand>{{"npm", {"ci"}}}));
    auto empty = decodeBrakelConfigurationFile("{}");
    EXPECT_EQ(empty, BrakelConfiguration{});
    // A missing bootstrap reads as an empty command list, so callers can loop over it without a
    // check.
    EXPECT_TRUE(empty.bootstrapCommands().empty());
}

TEST(BrakelConfiguration, DisplayCommandQuotesOnlyWhatNeedsIt)
{
    struct Case {
        BrakelBootstrapCommand command;
        const char* shown;
    };
    // Letters, including accented and Japanese ones, digits and marks such as : = @ + . _ / and -
    // stay bare, while a space, semicolon, dollar sign or quote puts the whole word in double
    // quotes. An empty argument adds no quotes, only its separating space, so {"", "x"} shows as
    // two spaces before the x. The program name follows the same rule as the arguments.
    const Case cases[] = {
        {{"npm", {"run", "build:dev"}}, "npm run build:dev"},
        {{"echo", {"hello world"}}, "echo \"hello world\""},
        {{"echo", {""}}, "echo "},
        {{"echo", {"", "x"}}, "echo  x"},
        {{"git", {"log", "--format=%h %s"}}, "git log \"--format=%h %s\""},
        {{"printf", {"say \"hi\""}}, "printf \"say \\\"hi\\\"\""},
        {{"printf", {"a\\b"}}, "printf \"a\\b\""},
        {{"/usr/bin/env", {"A=1", "user@host", "x+y", "v1.2_3"}}, "/usr/bin/env A=1 user@host x+y v1.2_3"},
        {{"café", {"naïve", "日本"}}, "café naïve 日本"},
        {{"my tool", {}}, "\"my tool\""},
        {{"", {"a"}}, " a"},
        {{"sh", {"-c", "a;b", "$HOME", "it's"}}, "sh -c \"a;b\" \"$HOME\" \"it's\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.displayCommand(), c.shown);
    }
}

TEST(BrakelConfigurationLoad, JsonCasesRoundTrip)
{
    BrakelConfiguration configuration;
    configuration.branchPrefix = "team";
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}, {"make", {}}}};
    struct Case {
        BrakelConfigurationLoad load;
        const char* json;
    };
    // The text is compared exactly, so key order counts: the keys come out sorted, with "args"
    // before "program". Unset members are left out, which makes an empty configuration {}. The
    // loaded payload sits under "_0", while the invalid case uses its field names.
    const Case cases[] = {
        {BrakelConfigurationLoad::Absent{}, R"({"absent":{}})"},
        {BrakelConfigurationLoad::Loaded{BrakelConfiguration{}}, R"({"loaded":{"_0":{}}})"},
        {BrakelConfigurationLoad::Loaded{configuration},
         R"({"loaded":{"_0":{"bootstrap":{"commands":[{"args":["ci"],"program":"npm"},{"args":[],"program":"make"}]},"branchPrefix":"team"}}})"},
        {BrakelConfigurationLoad::Invalid{"/p/.brakelrc", "bad"}, R"({"invalid":{"message":"bad","path":"/p/.brakelrc"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toJson(c.load).dump(), c.json);
        EXPECT_EQ(decodeJsonText<BrakelConfigurationLoad>(c.json), c.load) << c.json;
    }
    EXPECT_EQ(BrakelConfigurationLoad{BrakelConfigurationLoad::Loaded{configuration}}.configuration(), configuration);
    // A default-constructed load holds no configuration, and neither does an invalid one; both
    // read as nullopt.
    EXPECT_EQ(BrakelConfigurationLoad{}.configuration(), std::nullopt);
    EXPECT_EQ((BrakelConfigurationLoad{BrakelConfigurationLoad::Invalid{"p", "m"}}.configuration()), std::nullopt);
}

TEST(BrakelConfigurationLoad, RejectsMalformedCaseObjects)
{
    // An unknown case name gives the same message as zero or two keys, so the message alone does
    // not tell these apart.
    for (const char* text : {"{}", R"({"absent":{},"loaded":{"_0":{}}})", R"({"missing":{}})"}) {
        try {
            decodeJsonText<BrakelConfigurationLoad>(text);
            // Reached only if decoding did not throw; without it a wrongly accepted text would
            // pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.") << text;
        }
    }
    // The first three texts have exactly one known key but a payload that is incomplete or of the
    // wrong type, and the last is not an object. Only the error type is checked here, not the
    // message.
    for (const char* text : {R"({"loaded":{}})", R"({"invalid":{"path":"p"}})", R"({"absent":1})", R"("absent")"}) {
        EXPECT_THROW(decodeJsonText<BrakelConfigurationLoad>(text), JsonDecodingError) << text;
    }
}

TEST(BrakelConfigurationLoad, HashesByCaseAndPayload)
{
    BrakelConfiguration withCommand;
    withCommand.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}}};
    // Differs from withCommand by one trailing empty argument, which must still make the two
    // values distinct.
    BrakelConfiguration emptyArgument;
    emptyArgument.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci", ""}}}};
    std::unordered_set<BrakelConfigurationLoad> loads{
        BrakelConfigurationLoad::Absent{},
        BrakelConfigurationLoad::Loaded{BrakelConfiguration{}},
        BrakelConfigurationLoad::Loaded{withCommand},
        BrakelConfigurationLoad::Loaded{emptyArgument},
        BrakelConfigurationLoad::Invalid{"/p/.brakelrc", "bad"},
        BrakelConfigurationLoad::Invalid{"/p/.brakelrc", "worse"},
        BrakelConfigurationLoad::Loaded{withCommand},
        BrakelConfigurationLoad::Absent{},
    };
    // Eight values go in; the second Loaded{withCommand} and the second Absent are duplicates,
    // which leaves six.
    EXPECT_EQ(loads.size(), 6u);
    EXPECT_EQ(std::hash<BrakelConfiguration>{}(withCommand), std::hash<BrakelConfiguration>{}(BrakelConfiguration(withCommand)));
}
