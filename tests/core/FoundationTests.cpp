/*
 * Exercises the small building blocks that the core types rest on: identifiers, JSON decoding with
 * typed errors, localized text, natural sorting, path handling and the dependency registry. A
 * sample type with its own conversion functions stands for a real model, so the JSON rules are
 * tested through the same entry points that models use. Some tests change state that lasts beyond
 * them, such as translations, the current folder or files in the temporary folder, and put it back
 * before they end.
 */
#include "core/Dependencies.h"
#include "core/Json.h"
#include "core/Localized.h"
#include "core/PathForm.h"
#include "core/StandardOrder.h"
#include "core/Uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <variant>

using namespace tandril;

TEST(Uuid, RandomIsVersion4AndUpperCaseRoundTrips)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid uuid = Uuid::random();
        std::string text = uuid.toString();
        ASSERT_EQ(text.size(), 36u);
        // Position 14 of the hyphenated form holds the version digit. Position 19 holds the
        // variant, whose top two bits are fixed at 10, so only 8, 9, A or B can stand there.
        EXPECT_EQ(text[14], '4');
        EXPECT_TRUE(text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B') << text;
        for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    // The set drops repeats, so its size shows that all hundred identifiers were different.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseAndRejectsMalformedText)
{
    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(upper->toLowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // In order: empty, without hyphens, one digit short, a letter that is not hexadecimal, one
    // digit too many, and an underscore where a hyphen belongs.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
                            "E621E1F8_C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    // fromString throws where parse returns an empty optional, so it suits text that is known to
    // be well formed.
    EXPECT_THROW(Uuid::fromString("nope"), InvalidUuid);
}

namespace {
// Two required members and an optional one, with a list whose elements can fail by themselves.
// That is enough to reach each kind of decoding error.
struct Sample {
    std::string name;
    std::optional<std::int64_t> count;
    std::vector<Uuid> ids;
    bool operator==(const Sample&) const = default;
};

// decodeJson finds this function through the type of its argument, so it must stay in the same
// namespace as Sample.
void fromJson(const Json& json, Sample& value)
{
    value.name = requiredKey<std::string>(json, "name");
    value.count = optionalKey<std::int64_t>(json, "count");
    value.ids = requiredKey<std::vector<Uuid>>(json, "ids");
}

Json toJson(const Sample& value)
{
    // The toJson being defined here hides the library's overloads from ordinary name lookup, so
    // the list is converted through the qualified name.
    Json json = {{"name", value.name}, {"ids", tandril::toJson(value.ids)}};
    putOptional(json, "count", value.count);
    return json;
}
} // namespace

TEST(Json, RequiredAndOptionalKeys)
{
    auto decoded = decodeJsonText<Sample>(R"({"name":"a","ids":["e621e1f8-c36c-495a-93fc-0c247a3e6e5f"]})");
    EXPECT_EQ(decoded.name, "a");
    EXPECT_FALSE(decoded.count);
    // An explicit null reads like a missing key for an optional member; for a required one it is
    // an error, as the next test shows.
    EXPECT_EQ(decodeJsonText<Sample>(R"({"name":"a","count":null,"ids":[]})").count, std::nullopt);
    EXPECT_EQ(decodeJsonText<Sample>(R"({"name":"a","count":3,"ids":[]})").count, 3);

    Json written = toJson(decoded);
    EXPECT_FALSE(written.contains("count"));
    EXPECT_EQ(written["ids"][0], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(decodeJson<Sample>(written), decoded);
}

TEST(Json, FailuresAreTypedAndNeverConvertSilently)
{
    struct Case {
        const char* text;
        JsonDecodingError::Kind kind;
    };
    // A missing key, a null and a wrong type are told apart. Numbers are not read from strings,
    // and 3.5 is not cut down to 3. Text of the right type with unusable content, such as the
    // identifier "x", counts as corrupted data, and so does JSON that breaks off.
    const Case cases[] = {
        {R"({"ids":[]})", JsonDecodingError::Kind::keyNotFound},
        {R"({"name":null,"ids":[]})", JsonDecodingError::Kind::valueNotFound},
        {R"({"name":1,"ids":[]})", JsonDecodingError::Kind::typeMismatch},
        {R"({"name":"a","count":"3","ids":[]})", JsonDecodingError::Kind::typeMismatch},
        {R"({"name":"a","count":3.5,"ids":[]})", JsonDecodingError::Kind::typeMismatch},
        {R"({"name":"a","ids":["x"]})", JsonDecodingError::Kind::dataCorrupted},
        {R"([1])", JsonDecodingError::Kind::typeMismatch},
        {R"({"name":)", JsonDecodingError::Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        try {
            decodeJsonText<Sample>(c.text);
            ADD_FAILURE() << "decoded " << c.text;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text << ": " << error.what();
        }
    }
    try {
        decodeJsonText<Sample>(R"({"name":"a","ids":["E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 7]})");
        ADD_FAILURE();
    } catch (const JsonDecodingError& error) {
        // The path leads from the outer key to the failing element, with indexes counted from
        // zero: the 7 is the second entry and so "Index 1".
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"ids", "Index 1"}));
    }
}

TEST(Json, IntegersWrittenWithAZeroFractionDecode)
{
    using Kind = JsonDecodingError::Kind;
    struct Case {
        const char* number;
        std::variant<std::int64_t, Kind> outcome;
    };
    // A fraction of zero is accepted because some writers emit whole numbers that way. The lower
    // limit, -2^63, is exact as a double and decodes, while 2^63 is one above the largest value
    // and must be refused before any conversion, since casting an out-of-range double to an
    // integer is undefined. A real fraction is a type mismatch; a whole number that is too large
    // is corrupted data.
    const Case cases[] = {
        {"3", 3},
        {"3.0", 3},
        {"-2.0", -2},
        {"-0.0", 0},
        {"4e0", 4},
        {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()},
        {"3.5", Kind::typeMismatch},
        {"1e300", Kind::dataCorrupted},
        {"9223372036854775808.0", Kind::dataCorrupted},
        {"\"3\"", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        // The number is pasted in as text so that the parser sees its exact spelling; a C++ double
        // would lose the difference between "4e0" and "4.0".
        const std::string text = std::string(R"({"name":"a","ids":[],"count":)") + c.number + "}";
        try {
            const auto count = decodeJsonText<Sample>(text).count;
            // Fails when a value came back although the row expects an error; the check in the
            // handler covers the opposite case.
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(c.outcome)) << c.number << " decoded";
            EXPECT_EQ(count, std::get<std::int64_t>(c.outcome)) << c.number;
        } catch (const JsonDecodingError& error) {
            ASSERT_TRUE(std::holds_alternative<Kind>(c.outcome)) << c.number << ": " << error.what();
            EXPECT_EQ(error.kind(), std::get<Kind>(c.outcome)) << c.number;
        }
    }
    // The narrower and unsigned integers go through the same rule.
    int narrow = 0;
    fromJson(Json::parse("7.0"), narrow);
    EXPECT_EQ(narrow, 7);
    // 3e9 is whole but larger than a 32-bit int can hold, so the range check has to use the target
    // type and not the 64-bit one.
    EXPECT_THROW(fromJson(Json::parse("3e9"), narrow), JsonDecodingError);
    std::uint64_t wide = 0;
    fromJson(Json::parse("12.0"), wide);
    EXPECT_EQ(wide, 12u);
    // A negative whole number must not wrap round to a huge unsigned value.
    EXPECT_THROW(fromJson(Json::parse("-1.0"), wide), JsonDecodingError);
}

TEST(Json, CaseObjectsNeedExactlyOneKey)
{
    EXPECT_EQ(json::singleKey(Json::parse(R"({"loaded":{}})")).first, "loaded");
    for (const char* text : {"{}", R"({"a":{},"b":{}})"}) {
        try {
            json::singleKey(Json::parse(text));
            ADD_FAILURE() << text;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
            EXPECT_EQ(error.kind(), JsonDecodingError::Kind::dataCorrupted);
        }
    }
    // A case without a payload is written as a key with an empty object, which is the form
    // singleKey reads.
    EXPECT_EQ(json::caseObject("absent").dump(), R"({"absent":{}})");
}

TEST(Json, Base64AndDatesRoundTrip)
{
    // The lengths run from zero to four bytes and so cover no padding, one sign and two signs.
    // Bytes above 0x7F show that the data is not treated as text.
    for (const Bytes& bytes : {Bytes{}, Bytes{0}, Bytes{1, 2}, Bytes{0xFF, 0xFE, 0xFD}, Bytes{'M', 'a', 'n', 'y'}}) {
        EXPECT_EQ(json::base64Decode(json::base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(json::base64Encode(Bytes{'M', 'a'}), "TWE=");
    // Padding may stand only at the end, and the length must be a multiple of four; both faults
    // give an empty result instead of a partial one.
    EXPECT_FALSE(json::base64Decode("TW=E"));
    EXPECT_FALSE(json::base64Decode("TWE"));
    Date date{std::chrono::duration<double>(1700000000.5)};
    EXPECT_EQ(toJson(date), Json(1700000000.5));
    EXPECT_EQ(decodeJson<Date>(Json(1700000000.5)), date);
}

TEST(Localized, FillsPlaceholdersInOrderAndPrefersTranslations)
{
    EXPECT_EQ(coreText("gitDivergenceCounts", {std::int64_t{2}, std::int64_t{3}}),
              "2 ahead, 3 behind");
    // A doubled percent sign prints one and takes no argument, so the two strings still land in
    // their own places.
    EXPECT_EQ(formatLocalized("%@ at %@ (100%%)", {std::string("main"), std::string("/tmp/x")}), "main at /tmp/x (100%)");
    setLocalizedTranslations(LocalizedTable::core, {{"gitAheadCount", "%lld voraus"}});
    EXPECT_EQ(coreText("gitAheadCount", {std::int64_t{4}}), "4 voraus");
    // Another library's translations are its own.
    EXPECT_EQ(localized(LocalizedTable::services, coreStrings(), "gitAheadCount", {std::int64_t{4}}), "4 ahead");
    // Empties the table for the tests that follow and shows that the English text returns.
    setLocalizedTranslations(LocalizedTable::core, {});
    EXPECT_EQ(coreText("gitAheadCount", {std::int64_t{4}}), "4 ahead");
}

TEST(StandardOrder, CaseInsensitiveWithNumericRuns)
{
    std::vector<std::string> names{"feature10", "Feature9", "alpha", "Beta", "feature2", "wt-100", "wt-20"};
    sortLocalizedStandard(names);
    // Runs of digits compare as numbers, so 2, 9 and 10 follow each other and wt-20 comes before
    // wt-100; plain text order would put "feature10" before "feature2". Case is ignored, which
    // lets "alpha" precede "Beta".
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "feature2", "Feature9", "feature10", "wt-20", "wt-100"}));
    EXPECT_EQ(localizedStandardCompare("Main", "main"), 0);
}

TEST(PathForm, TrimsStandardizesAndResolves)
{
    struct Case {
        const char* in;
        const char* form;
        const char* standardized;
    };
    // pathForm only drops trailing slashes and leaves the dots alone, while standardizePath
    // resolves them as well: "/a/./b/../c" keeps its form in the first and becomes "/a/c" in the
    // second. Going up from the root stays at the root.
    const Case cases[] = {
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"/a/b/", "/a/b", "/a/b"},
        {"/a/./b/../c", "/a/./b/../c", "/a/c"},
        {"/..", "/..", "/"},
        {"a/b//", "a/b", "a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathForm(c.in), c.form) << c.in;
        EXPECT_EQ(standardizePath(c.in), c.standardized) << c.in;
    }
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(deletingLastPathComponent("/a"), "/");
    EXPECT_EQ(appendingPath("/a/", "/b"), "/a/b");
    // A single-quoted shell word can't contain an apostrophe, so the quoting closes, adds the
    // apostrophe in double quotes and opens again.
    EXPECT_EQ(shellQuoted("it's"), "'it'\"'\"'s'");

    namespace fs = std::filesystem;
    // The random part keeps parallel or repeated runs from meeting in the same folder.
    fs::path root = fs::temp_directory_path() / ("tandril-path-" + Uuid::random().toString());
    fs::create_directories(root / "real" / "inner");
    fs::create_directory_symlink(root / "real", root / "link");
    EXPECT_TRUE(isSameFolder((root / "link" / "inner").string(), (root / "real/inner/").string()));
    // The last component does not exist on either side, yet the link above it must still be
    // followed for the two to match.
    EXPECT_TRUE(isSameFolder((root / "link" / "missing").string(), (root / "real" / "missing").string()));
    EXPECT_FALSE(isSameFolder((root / "real").string(), (root / "real" / "inner").string()));
    fs::remove_all(root);
}

TEST(PathForm, CanonicalPathResolvesTheExistingPartAndKeepsAMissingTail)
{
    namespace fs = std::filesystem;
    // The temporary folder may itself be reached through a link, so it is resolved first;
    // otherwise the expected texts below would not match the resolved results.
    const std::string root =
        fs::canonical(fs::temp_directory_path()).string() + "/tandril-path-" + Uuid::random().toString();
    fs::create_directories(root + "/real/sub");
    fs::create_directory_symlink(root + "/real", root + "/link");
    EXPECT_EQ(canonicalPath(root + "/link/sub/"), root + "/real/sub");
    // The link becomes "real", "missing/.." cancels out, "sub" exists, and "later/file" is added
    // unchanged because nothing is there to resolve.
    EXPECT_EQ(canonicalPath(root + "/link/./missing/../sub/later/file"), root + "/real/sub/later/file");
    EXPECT_EQ(canonicalPath("/"), "/");

    // The current folder belongs to the whole process. It is restored before the tree is removed,
    // so that later tests don't run in a deleted folder.
    const auto previous = fs::current_path();
    fs::current_path(root + "/link");
    EXPECT_EQ(canonicalPath("sub/x"), root + "/real/sub/x");
    fs::current_path(previous);

    // Climbs past "b" and "a" to the first folder that exists. A plain file is not a folder, so
    // the next check gets its parent.
    EXPECT_EQ(nearestExistingDirectory(root + "/real/sub/a/b"), root + "/real/sub");
    std::ofstream(root + "/real/file") << "x";
    EXPECT_EQ(nearestExistingDirectory(root + "/real/file"), root + "/real");
    EXPECT_TRUE(somethingExists(root + "/link/file"));
    EXPECT_FALSE(somethingExists(root + "/real/missing"));
    EXPECT_FALSE(somethingExists(""));
    fs::remove_all(root);
}

TEST(PathForm, LiesWithinNeedsTheSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    // "/r/.git/refsx" starts with the text of the folder, but no separator follows, so it is
    // outside. The root needs separate care, since it already ends in the separator, and it
    // contains itself too. Letter case counts.
    const Case cases[] = {
        {"/r/.git", "/r/.git", true},         {"/r/.git/refs/heads/x", "/r/.git/refs", true},
        {"/r/.git/refsx", "/r/.git/refs", false}, {"/r/.git", "/r/.git/refs", false},
        {"/anything", "/", true},             {"/", "/", true},
        {"/R/.git", "/r/.git", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathLiesWithin(c.path, c.folder), c.within) << c.path << " in " << c.folder;
    }
}

namespace {
// A minimal client for the registry: the live value adds one and counts how often it is built, and
// the test value is a stub. The counter is static so that it survives the registry's own copies.
struct CounterClient {
    std::function<int(int)> increment;
    static inline int liveCreations = 0;
    static CounterClient liveValue()
    {
        ++liveCreations;
        return {[](int v) { return v + 1; }};
    }
    static CounterClient testValue() { return {unimplemented<int, int>("CounterClient.increment", 0)}; }
};
} // namespace

TEST(Dependencies, LiveOncePerProcessTestValuesReportAndOverride)
{
    Dependencies::reset();
    EXPECT_EQ(Dependencies::get<CounterClient>().increment(1), 2);
    // Asked for a second time only to show that the live value is kept: the counter must still
    // read one afterwards.
    Dependencies::get<CounterClient>();
    EXPECT_EQ(CounterClient::liveCreations, 1);
    {
        Dependencies::TestScope scope;
        // Inside the scope the stub answers instead of the live closure. It returns its fallback,
        // 0, and records its name, which is how a forgotten override shows up.
        EXPECT_EQ(Dependencies::get<CounterClient>().increment(1), 0);
        EXPECT_EQ(takeUnimplementedReports(), std::vector<std::string>{"CounterClient.increment"});
        // get hands out a reference to the stored client, so the assignment holds for the next get
        // in this scope: 3 becomes 30.
        Dependencies::get<CounterClient>().increment = [](int v) { return v * 10; };
        EXPECT_EQ(Dependencies::get<CounterClient>().increment(3), 30);
    }
    auto throwing = unimplementedThrowing<int>("CounterClient.fetch");
    EXPECT_THROW(throwing(), UnimplementedError);
    // The stub that throws reports its name as well. Only this name is listed, because taking the
    // reports above also cleared them.
    EXPECT_EQ(takeUnimplementedReports(), std::vector<std::string>{"CounterClient.fetch"});
}
