/*
 * Follows a secret from an encrypted JSON file in a bundle folder to the value a lookup returns. A
 * key is hashed from a text, the tests encrypt members with it and write the file, and a provider
 * or a configuration on top of it decodes them when a value is asked for. A temporary folder and a
 * captured log are shared through the fixture, so both the values and the exact messages can be
 * compared. The file has to be written before the lookup that should see it: a successful load is
 * kept, while a failed one is tried again.
 */
#include "secrets/Configuration.h"
#include "secrets/ConfigurationKeys.h"
#include "secrets/EncryptedFileProvider.h"
#include "secrets/EncryptionTransform.h"
#include "secrets/KeyDerivation.h"
#include "secrets/SecretsLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace tandril::secrets;

namespace {

struct SecretsFixture : ::testing::Test {
    std::filesystem::path folder;
    std::vector<LogRecord> log;
    // The text is the default bundle identifier followed directly by a suffix, the same join that
    // the test on identifiers and suffixes makes by hand.
    std::vector<std::uint8_t> key = KeyDerivation::deriveKey("io.corvell.example0123456789abcdef");

    SecretsFixture()
    {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() / ("tandril-secrets-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        // The sink captures this, so records land in the log of the running test and the sink must
        // not outlive the fixture.
        setLogSink([this](const LogRecord& record) { log.push_back(record); });
    }
    ~SecretsFixture() override
    {
        // Detach the sink before the members are destroyed; a later record would be pushed into a
        // dead vector.
        setLogSink({});
        std::filesystem::remove_all(folder);
    }

    // Passing nullopt gives a bundle without an identifier. The resource folder is the temporary
    // one, where writeResource puts its file.
    Bundle bundle(std::optional<std::string> identifier = "io.corvell.example") const
    {
        return Bundle{std::move(identifier), folder.string()};
    }
    void writeResource(const std::string& content) const
    {
        // Opening truncates, so a second call replaces the file. The unnamed stream is closed at
        // the end of the statement, which puts the content in place before the next lookup.
        std::ofstream(folder / "secrets.encrypted.json") << content;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> all;
        for (const auto& record : log) all.push_back(record.message);
        return all;
    }
};

} // namespace

TEST(KeyDerivation, IsTheSha256OfTheText)
{
    auto digest = KeyDerivation::deriveKey("abc");
    // The size is asserted first because the comparison below reads eight bytes through the
    // digest's iterator.
    ASSERT_EQ(digest.size(), 32u);
    const std::uint8_t expected[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), digest.begin()));
}

TEST(EncryptionTransform, DecodesStrictBase64AndChecksUtf8)
{
    // Three key bytes against a longer text: the round trip also covers what happens once the text
    // runs past the end of the key.
    std::vector<std::uint8_t> key{0x11, 0x22, 0x33};
    std::string plain = "https://key@example.invalid/42 · ünïcode";
    EXPECT_EQ(EncryptionTransform::decrypt(EncryptionTransform::encrypt(plain, key), key), plain);
    // An empty key leaves the bytes as they are.
    EXPECT_EQ(EncryptionTransform::decrypt("aGVsbG8=", {}), "hello");
    // Base64 comes in groups of four characters. Seven leave the last group short, and the decoder
    // refuses it instead of guessing the padding.
    EXPECT_EQ(EncryptionTransform::decrypt("aGVsbG8", {}), std::nullopt) << "missing padding";
    EXPECT_EQ(EncryptionTransform::decrypt("aGVs\nbG8=", {}), std::nullopt) << "a line break";
    EXPECT_EQ(EncryptionTransform::decrypt("aGVs*G8=", {}), std::nullopt);
    // This one is well-formed Base64 for a single byte, so the refusal comes from the UTF-8 check
    // after decoding.
    EXPECT_EQ(EncryptionTransform::decrypt("/w==", {}), std::nullopt) << "0xFF is not UTF-8";
    EXPECT_EQ(EncryptionTransform::decrypt("", {}), "");
    // Made by scripts/make-secrets-resource for "io.corvell.mirrowbay" + "0123456789abcdef".
    EXPECT_EQ(EncryptionTransform::decrypt("a/kn", KeyDerivation::deriveKey("io.corvell.mirrowbay0123456789abcdef")), "APP");
}

TEST_F(SecretsFixture, ServesDecodedValuesAndLogsEachMissingKeyOnce)
{
    // The JSON is joined by hand. That works because Base64 text holds no quote or backslash that
    // would need escaping.
    writeResource(R"({")" + std::string(ConfigurationKeys::TelemetryDeck::appID) + R"(": ")" +
                  EncryptionTransform::encrypt("APP-1", key) + R"("})");
    Configuration configuration(std::make_unique<EncryptedFileProvider>(key, bundle()));
    EXPECT_EQ(configuration.value(ConfigurationKeys::TelemetryDeck::appID), "APP-1");
    EXPECT_EQ(configuration.value(ConfigurationKeys::Sentry::dsn), std::nullopt);
    // The fallback is returned, but the key is still missing. This second miss adds no record, so
    // two lookups leave one message.
    EXPECT_EQ(configuration.value(ConfigurationKeys::Sentry::dsn, "fallback"), "fallback");
    EXPECT_EQ(messages(), std::vector<std::string>{"Missing secret key 'sentry.tandril_dsn' in encrypted secrets"});
    EXPECT_EQ(log.front().subsystem, "io.corvell.example");
    EXPECT_EQ(log.front().category, "Secrets");

    // Loaded once: a changed file is not read again.
    writeResource("{}");
    EXPECT_EQ(configuration.value(ConfigurationKeys::TelemetryDeck::appID), "APP-1");
}

TEST_F(SecretsFixture, ReportsUndecodableMembersWithASampleAndServesTheRest)
{
    std::string json = "{";
    // The character @ is outside the Base64 alphabet, so these seven fail at decoding, before the
    // key matters.
    for (int i = 1; i <= 7; ++i) json += "\"bad" + std::to_string(i) + "\": \"@@@\", ";
    json += "\"good\": \"" + EncryptionTransform::encrypt("fine", key) + "\", ";
    // Bytes that are not UTF-8 once the key is applied.
    json += "\"binary\": \"" + EncryptionTransform::encrypt(std::string("\xff\xfe"), key) + "\"}";
    writeResource(json);
    EncryptedFileProvider provider(key, bundle());
    EXPECT_EQ(provider.value("good"), "fine");
    // Seven bad members and the binary one make eight failures, while the sample stops after five
    // names.
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Failed to decrypt 8 secret(s). Sample keys: bad1, bad2, bad3, bad4, bad5"});
}

TEST_F(SecretsFixture, ABadResourceIsReadAgainByTheNextLookup)
{
    // Valid JSON, but the member is a number, so the file is refused as a whole.
    writeResource(R"({"a": 1})");
    EncryptedFileProvider provider(key, bundle(std::nullopt));
    EXPECT_EQ(provider.value("a"), std::nullopt);
    EXPECT_EQ(provider.value("a"), std::nullopt);
    // The load is retried and its failure logged by both lookups, while the missing key is
    // reported by the first alone: two records, then one.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Encrypted secrets JSON is not a string dictionary",
                                                    "Missing secret key 'a' in encrypted secrets",
                                                    "Encrypted secrets JSON is not a string dictionary"}));
    EXPECT_EQ(log.front().subsystem, "io.corvell.secrets");
    EXPECT_FALSE(provider.isLoaded());

    log.clear();
    writeResource("not json");
    EXPECT_EQ(provider.value("a"), std::nullopt);
    // Clearing the log does not make the provider forget that it reported 'a', so just the parse
    // failure is new.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].message.starts_with("Failed to parse encrypted secrets JSON: "));

    log.clear();
    // An empty object counts as a successful load. Its message appears once, and the lookup of 'b'
    // adds only its own missing key.
    writeResource("{}");
    EXPECT_EQ(provider.value("a"), std::nullopt);
    EXPECT_EQ(provider.value("b"), std::nullopt);
    EXPECT_EQ(messages(), (std::vector<std::string>{"No secrets decrypted from encrypted secrets file",
                                                    "Missing secret key 'b' in encrypted secrets"}));
    EXPECT_TRUE(provider.isLoaded());
}

TEST_F(SecretsFixture, AMissingResourceIsLoggedOnEveryLookup)
{
    EncryptedFileProvider provider(key, bundle());
    EXPECT_EQ(provider.value("a"), std::nullopt);
    EXPECT_EQ(provider.value("a"), std::nullopt);
    // The message names the folder that was searched, not the full path of the file.
    std::string notFound = "Encrypted secrets file not found in bundle at " + folder.string();
    EXPECT_EQ(messages(), (std::vector<std::string>{notFound, "Missing secret key 'a' in encrypted secrets", notFound}));
}

TEST_F(SecretsFixture, KeysComeFromTheIdentifierAndSuffixOrTheProviderStaysEmpty)
{
    const std::string suffix = "0123456789abcdef";
    auto derived = KeyDerivation::deriveKey("io.corvell.example" + suffix);
    writeResource(R"({"k": ")" + EncryptionTransform::encrypt("value", derived) + R"("})");
    EXPECT_EQ(Configuration(bundle(), "io.corvell.example", suffix).value("k"), "value");
    // Another identifier derives another key, under which the stored text yields no value.
    EXPECT_EQ(Configuration(bundle(), "io.corvell.other", suffix).value("k"), std::nullopt);
    log.clear();

    // Without an identifier or a suffix nothing can be derived: no value, one message, no stop.
    Configuration noIdentifier(bundle(std::nullopt), "", suffix);
    EXPECT_EQ(noIdentifier.value("k"), std::nullopt);
    EXPECT_EQ(noIdentifier.value("k"), std::nullopt);
    Configuration noSuffix(bundle(), "io.corvell.example", "");
    EXPECT_EQ(noSuffix.value("k"), std::nullopt);
    // Three lookups leave two records: the first configuration is asked twice but reports its
    // problem once.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].level, LogLevel::error);
    // A build from source has no suffix: the normal case, a debug record.
    EXPECT_EQ(log[1].level, LogLevel::debug);
}

// Every start of a build from source reaches this case: nothing shows on standard error unless
// debug records are asked for.
TEST_F(SecretsFixture, ABuildWithoutSecretsPrintsNothingAtStart)
{
    // The fixture's sink would take the records before they could reach standard error, so it is
    // removed first.
    setLogSink({});
    ::testing::internal::CaptureStderr();
    // Constructed after the capture starts, so output from the constructor would be caught as well
    // as output from the lookup.
    Configuration noSuffix(bundle(), "io.corvell.example", "");
    EXPECT_EQ(noSuffix.value("telemetry_deck.tandril_app_id"), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
