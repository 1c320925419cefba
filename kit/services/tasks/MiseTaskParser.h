#pragma once

#include "core/DiscoveredTask.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tandril {

// The task definitions of one mise configuration file, read with a parser of our own for the
// TOML subset that task definitions use (comments, bare/quoted/dotted keys, basic and literal
// strings, booleans, arrays, inline tables, table headers). Whatever else the file holds passes
// through unread as long as it stays within that syntax; anything outside it fails the whole
// text with a TaskParserError. Also lists the executable file tasks of a task folder.
struct MiseTaskParser {
    struct Value;
    using Array = std::vector<Value>;
    using InlineTable = std::vector<std::pair<std::u32string, Value>>;
    struct Other {
        std::u32string text;
        bool operator==(const Other&) const = default;
    };
    struct Value {
        std::variant<std::u32string, bool, Array, InlineTable, Other> value;
        bool operator==(const Value&) const = default;
        // A string's text, or the string elements of an array joined with LF; none otherwise.
        std::optional<std::u32string> commandText() const;
    };

    struct Definition {
        DiscoveredTask task;
        bool isHidden = false;
        bool operator==(const Definition&) const = default;
    };

    // Deeper arrays or inline tables fail as unbalanced rather than exhausting the stack.
    static constexpr int maximumNestingDepth = 64;

    // One definition per task name in order of first mention, hidden ones included.
    static std::vector<Definition> parse(std::string_view text);
    static std::vector<DiscoveredTask> visibleTasks(std::string_view text);
    // The same over decoded text.
    static std::vector<Definition> parse(std::u32string_view text);
    static std::vector<DiscoveredTask> visibleTasks(std::u32string_view text);

    static std::vector<std::u32string> logicalLines(std::u32string_view text);
    static std::vector<std::u32string> parseKeyPath(std::u32string_view keyText);
    static Value parseValue(std::u32string_view text, int depth = 0);
    static std::vector<std::u32string_view> splitTopLevel(std::u32string_view text, char32_t separator);
    static std::u32string unescapeBasicString(std::u32string_view text);

    // --- file tasks ---
    static constexpr const char* taskFolders[] = {"mise-tasks", ".mise-tasks", ".mise/tasks", "mise/tasks",
                                                  ".config/mise/tasks"};
    struct Hidden {};
    using HeaderDescription = std::variant<Hidden, std::optional<std::string>>;

    // The executable files below a task folder, in path order, as tasks named from their paths.
    static std::vector<DiscoveredTask> fileTasks(const std::string& folderPath);
    // The task folders of a worktree that exist, each followed by the folders below it in path
    // order, relative to the worktree: a file task appears or goes only as an entry of one of
    // them, so they are what to watch.
    static std::vector<std::string> taskFolderNames(const std::string& worktreePath);
    static std::optional<DiscoveredTask> fileTask(const std::string& filePath, const std::string& folderPath);
    static HeaderDescription headerDescription(const std::string& filePath);
    // The text after a "#MISE", "# [MISE]", "//MISE" or "// [MISE]" marker.
    static std::optional<std::u32string> headerContent(std::u32string_view line);
};

} // namespace tandril
