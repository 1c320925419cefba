// The texts of every library come from its one table: each key the code looks up has an entry,
// and each entry is looked up somewhere.

#include "app/ui/AppText.h"
#include "services/ServiceMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

// `name` must equal the table name used in keysInCode(), since it selects the set of keys found
// there. `file` is the source that defines the strings and is left out of the search.
struct Table {
    const char* name;
    LocalizedStrings strings;
    fs::path file;
};

// Keys written as the first argument of a lookup, by the table they belong to.
std::map<std::string, std::set<std::string>> keysInCode(const fs::path& root, const std::set<fs::path>& tableFiles)
{
    // The open parenthesis belongs to the search text, so a mere mention of the name does not
    // count. Two spellings feed the app table.
    const std::pair<std::string, std::string> lookups[] = {
        {"appText(", "app"}, {"textKey(", "app"}, {"coreText(", "core"}, {"servicesText(", "services"}};
    std::map<std::string, std::set<std::string>> keys;
    for (const char* folder : {"app", "kit", "docktile"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            // The comparison is by path, so these files must be built from the same root as the
            // one searched.
            if (tableFiles.count(entry.path())) continue;
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string source = buffer.str();
            for (const auto& [call, table] : lookups) {
                for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                    // A longer name that ends the same way (myAppText) is not a lookup.
                    if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
                        continue;
                    // Skipping blanks and line breaks finds calls wrapped over two lines. A first
                    // argument that is not a string literal is passed over, so a key held in a
                    // variable is not seen here.
                    auto quote = source.find_first_not_of(" \n\t", at + call.size());
                    if (quote == std::string::npos || source[quote] != '"') continue;
                    // The key ends at the next quote, so a key must not contain an escaped one.
                    auto end = source.find('"', quote + 1);
                    if (end == std::string::npos) continue;
                    keys[table].insert(source.substr(quote + 1, end - quote - 1));
                }
            }
        }
    }
    return keys;
}

// Returns the placeholders in order: "%lld of %@ (5%%)" gives "%lld%@". A % followed by anything
// else adds nothing.
std::string specifiers(std::string_view format)
{
    std::string found;
    // Stops before the last character, so a lone % at the end is ignored; writing the bound as a
    // sum keeps an empty format from wrapping below zero.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        auto rest = format.substr(i + 1);
        if (rest.starts_with('%')) {
            // Steps over the second % of an escaped pair, which could otherwise be taken for the
            // start of a placeholder.
            ++i;
            continue;
        }
        for (const char* specifier : {"@", "lld", "d"}) {
            if (rest.starts_with(specifier)) {
                found += std::string("%") + specifier;
                break;
            }
        }
    }
    return found;
}

} // namespace

TEST(TextTable, EveryKeyLookedUpInTheCodeHasOneEntryAndEveryEntryIsLookedUp)
{
    const fs::path root = TANDRIL_SOURCE_DIR;
    const Table tables[] = {{"core", coreStrings(), root / "kit/core/CoreStrings.cpp"},
                            {"services", servicesStrings(), root / "kit/services/ServicesStrings.cpp"},
                            {"app", appStrings(), root / "app/ui/AppStrings.cpp"}};
    std::set<fs::path> tableFiles;
    for (const auto& table : tables) tableFiles.insert(table.file);
    auto used = keysInCode(root, tableFiles);

    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        ASSERT_FALSE(table.strings.empty());
        std::set<std::string> entries;
        for (std::size_t i = 0; i < table.strings.size(); ++i) {
            const auto& entry = table.strings[i];
            // Looked up by binary search: sorted, each key once.
            if (i > 0) {
                EXPECT_LT(table.strings[i - 1].key, entry.key) << "out of order or twice: " << entry.key;
            }
            EXPECT_FALSE(entry.text.empty()) << entry.key;
            if (!entry.otherCountText.empty()) {
                // Both forms are filled from the same arguments, so they must use the same
                // placeholders in the same order. An empty otherCountText marks a text without a
                // count.
                EXPECT_EQ(specifiers(entry.text), specifiers(entry.otherCountText)) << entry.key;
                EXPECT_NE(specifiers(entry.text).find("%lld"), std::string::npos) << entry.key << " counts nothing";
            }
            entries.insert(std::string(entry.key));
            EXPECT_TRUE(used[table.name].count(std::string(entry.key))) << "never looked up: " << entry.key;
        }
        // The opposite direction: a key used in the code but absent from the table. For a table
        // without any lookups, operator[] yields an empty set.
        for (const auto& key : used[table.name]) {
            EXPECT_TRUE(entries.count(key)) << "missing from the table: " << key;
        }
    }
}

TEST(TextTable, ATextThatCountsTakesTheFormOfItsCount)
{
    // Only 1 takes the singular form; 0 goes with the plural, like 12.
    EXPECT_EQ(appText("gitChangedFileCount", {std::int64_t{1}}), "1 file");
    EXPECT_EQ(appText("gitChangedFileCount", {std::int64_t{0}}), "0 files");
    EXPECT_EQ(appText("gitChangedFileCount", {std::int64_t{12}}), "12 files");
}
