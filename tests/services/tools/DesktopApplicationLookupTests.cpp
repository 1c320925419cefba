/*
 * Looks up desktop entries by their exact identifier in a temporary pair of data folders, one for
 * the user and one for the system. It checks which file wins, what is read from it and which
 * identifiers find nothing.
 */
#include "services/tools/DesktopApplicationSearch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

TEST(DesktopApplicationLookupTest, FindsAnEntryByItsIdInFolderOrderWithExecAndIcon)
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, not a literal.
    std::string pattern = (fs::temp_directory_path() / "tandril-desktop-XXXXXX").string();
    const std::string root = ::mkdtemp(pattern.data());
    auto entry = [&](const std::string& relative, const std::string& body) {
        fs::create_directories(fs::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative) << body;
    };
    // The system folder has an entry with the same identifier. XDG_DATA_HOME is searched first, so
    // this one must win, name, command and icon.
    entry("home/applications/org.example.Editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Mine\nExec=editor --new %F\nIcon=my-editor\n");
    entry("data/applications/org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=System\nExec=editor\n");
    entry("data/applications/vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
    entry("data/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    const std::map<std::string, std::string> environment{{"XDG_DATA_HOME", root + "/home"},
                                                         {"XDG_DATA_DIRS", root + "/data"}};

    auto editor = desktopApplicationWithIdentifier("org.example.Editor.desktop", environment);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Mine");
    EXPECT_EQ(editor->exec, "editor --new %F");
    EXPECT_EQ(editor->icon, "my-editor");
    EXPECT_EQ(editor->identifier, "org.example.Editor.desktop");
    // The identifier is the path below the applications folder with "/" turned into "-", so
    // vendor/tool.desktop is found as "vendor-tool.desktop".
    auto tool = desktopApplicationWithIdentifier("vendor-tool.desktop", environment);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->path, root + "/data/applications/vendor/tool.desktop");
    // These fail for different reasons: the entry is marked hidden, no such file exists, a path is
    // not an identifier, the suffix is missing, the text is empty.
    for (const char* missing : {"gone.desktop", "nothing.desktop", "vendor/tool.desktop", "org.example.Editor", ""}) {
        EXPECT_FALSE(desktopApplicationWithIdentifier(missing, environment)) << missing;
    }
    fs::remove_all(root);
}

} // namespace
