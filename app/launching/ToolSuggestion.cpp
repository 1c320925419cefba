/*
 * Matches a fixed catalog of applications against the desktop and turns the hits into ranked
 * suggestions. installedSuggestions walks the catalog in order, drops what the configured tools
 * already cover, asks the Lookup about the rest and sorts the result; defaultSelection picks from
 * that sorted list, and workspaceTool makes a tool of a picked suggestion. Catalog positions serve
 * both as the last sort key and as the mark of the default terminal, so the order of the entries
 * is part of the logic.
 */
#include "app/launching/ToolSuggestion.h"

#include "app/platform/TerminalSpecs.h"
#include "core/PathForm.h"

#include <algorithm>
#include <set>

namespace tandril {
namespace {

using Category = ToolSuggestion::Category;

// Index of the "Terminal" entry in catalog(), counted from 0: editors take 0 to 11, git clients 12
// to 15, then Ghostty 16, iTerm 17, Warp 18 and Terminal 19. Adding or removing an entry before it
// must change this number too, or installedSuggestions no longer singles out the right one.
constexpr std::size_t defaultTerminalPosition = 19;

} // namespace

std::string_view rawValue(ToolSuggestion::Category category)
{
    switch (category) {
    case Category::editor: return "editor";
    case Category::gitClient: return "gitClient";
    case Category::terminal: return "terminal";
    }
    // Reached only by a value outside the enumerators, which gives an empty view.
    return {};
}

// Gives one element per suggestion and keeps duplicates: two editors and a terminal become editor,
// editor, terminal.
std::vector<ActivationTelemetry::ToolSuggestionCategory> telemetryCategories(const std::vector<ToolSuggestion>& suggestions)
{
    std::vector<ActivationTelemetry::ToolSuggestionCategory> categories;
    for (const auto& suggestion : suggestions) {
        switch (suggestion.category) {
        case Category::editor: categories.push_back(ActivationTelemetry::ToolSuggestionCategory::editor); break;
        case Category::gitClient: categories.push_back(ActivationTelemetry::ToolSuggestionCategory::gitClient); break;
        case Category::terminal: categories.push_back(ActivationTelemetry::ToolSuggestionCategory::terminal); break;
        }
    }
    return categories;
}

const std::vector<ToolSuggestion::CatalogEntry>& ToolSuggestion::catalog()
{
    // Built on the first call, when the terminals' ids are read from their specs. An entry with an
    // empty id list can never be found or offered, but it still takes up a position.
    static const std::vector<CatalogEntry> entries{
        {"Xcode", {}, Category::editor},
        {"Visual Studio Code", {"code.desktop", "com.visualstudio.code.desktop"}, Category::editor},
        {"Cursor", {"cursor.desktop"}, Category::editor},
        {"Zed", {"dev.zed.Zed.desktop", "zed.desktop"}, Category::editor},
        {"Windsurf", {"windsurf.desktop"}, Category::editor},
        {"Nova", {}, Category::editor},
        {"BBEdit", {}, Category::editor},
        {"Sublime Text", {"sublime_text.desktop", "com.sublimetext.three.desktop"}, Category::editor},
        {"IntelliJ IDEA", {"jetbrains-idea.desktop", "jetbrains-idea-ce.desktop"}, Category::editor},
        {"WebStorm", {"jetbrains-webstorm.desktop"}, Category::editor},
        {"PyCharm", {"jetbrains-pycharm.desktop", "jetbrains-pycharm-ce.desktop"}, Category::editor},
        {"Android Studio", {"jetbrains-studio.desktop", "android-studio.desktop"}, Category::editor},
        {"Tower", {}, Category::gitClient},
        {"Fork", {}, Category::gitClient},
        {"GitHub Desktop", {"github-desktop.desktop", "io.github.shiftey.Desktop.desktop"}, Category::gitClient},
        {"Sourcetree", {}, Category::gitClient},
        {"Ghostty", terminalSpec(ChatTerminalApplication::ghostty).desktopIdentifiers(), Category::terminal},
        {"iTerm", terminalSpec(ChatTerminalApplication::iTerm2).desktopIdentifiers(), Category::terminal},
        {"Warp", terminalSpec(ChatTerminalApplication::warp).desktopIdentifiers(), Category::terminal},
        {"Terminal", terminalSpec(ChatTerminalApplication::terminal).desktopIdentifiers(), Category::terminal},
    };
    return entries;
}

ToolSuggestion::Lookup ToolSuggestion::liveLookup(const ProcessEnvironment& environment)
{
    auto recentlyUsed = RecentlyUsedList::live(environment);
    // The first lambda holds its own copy of the environment, so the Lookup may outlive the
    // reference passed in. The recently-used list is fetched once and serves each later lastUsed
    // call.
    return Lookup{
        [environment](const std::string& identifier) { return desktopApplicationWithIdentifier(identifier, environment); },
        [recentlyUsed](const DesktopApplication& application) { return recentlyUsed->lastUsed(application); }};
}

// Both sides of the path comparison in installedSuggestions pass through here, so spellings that
// differ only by a trailing "/" count as the same application.
std::string ToolSuggestion::normalizedPath(std::string_view path)
{
    return pathForm(standardizePath(path));
}

std::size_t ToolSuggestion::catalogPosition(const std::string& identifier)
{
    const auto& entries = catalog();
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& identifiers = entries[position].identifiers;
        if (std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end()) return position;
    }
    // No id resolves to 0 through the loop, because the entry there has no ids; 0 therefore means
    // unknown, and such an id sorts first when category and date tie.
    return 0;
}

bool ToolSuggestion::sortsBefore(const ToolSuggestion& a, const ToolSuggestion& b)
{
    if (a.category != b.category) return a.category < b.category;
    const Date aDate = a.lastUsed.value_or(Date::min());
    const Date bDate = b.lastUsed.value_or(Date::min());
    if (aDate != bDate) return aDate > bDate;
    return catalogPosition(a.bundleIdentifier) < catalogPosition(b.bundleIdentifier);
}

std::vector<ToolSuggestion> ToolSuggestion::installedSuggestions(const std::vector<WorkspaceTool>& configuredTools,
                                                                 const Lookup& lookup)
{
    std::set<std::string> configuredIdentifiers;
    std::set<std::string> configuredPaths;
    for (const auto& tool : configuredTools) {
        if (tool.bundleIdentifier) configuredIdentifiers.insert(*tool.bundleIdentifier);
        configuredPaths.insert(normalizedPath(tool.executablePath));
        if (tool.hostApplicationPath) configuredPaths.insert(normalizedPath(*tool.hostApplicationPath));
    }

    const auto& entries = catalog();
    std::vector<ToolSuggestion> suggestions;
    bool otherTerminal = false;
    // Index of the default terminal within suggestions. Until it is found it holds the catalog
    // size, 20, which the list cannot exceed, so the test before the erase fails.
    std::size_t defaultTerminal = entries.size();
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& entry = entries[position];
        // One configured id rules out the whole entry: a tool with "zed.desktop" also hides Zed
        // installed as "dev.zed.Zed.desktop".
        const bool isConfigured = std::any_of(entry.identifiers.begin(), entry.identifiers.end(),
                                              [&](const std::string& id) { return configuredIdentifiers.contains(id); });
        if (isConfigured) {
            if (entry.category == Category::terminal) otherTerminal = true;
            continue;
        }
        // Ids are tried in their listed order and the first one installed stands for the entry, so
        // an application present under two ids is offered once.
        for (const auto& identifier : entry.identifiers) {
            auto application = lookup.application(identifier);
            if (!application) continue;
            std::string path = normalizedPath(application->path);
            if (configuredPaths.contains(path)) break;
            if (entry.category == Category::terminal) {
                if (position == defaultTerminalPosition) {
                    defaultTerminal = suggestions.size();
                } else {
                    otherTerminal = true;
                }
            }
            suggestions.push_back({entry.name, identifier, path, entry.category, lookup.lastUsed(*application)});
            break;
        }
    }
    // The desktop's default terminal is a last resort.
    if (otherTerminal && defaultTerminal < suggestions.size()) suggestions.erase(suggestions.begin() + defaultTerminal);
    // Sorting has to come after the erase, since defaultTerminal is an index into the list while
    // it is still in catalog order.
    std::stable_sort(suggestions.begin(), suggestions.end(), sortsBefore);
    return suggestions;
}

std::vector<ToolSuggestion> ToolSuggestion::defaultSelection(const std::vector<ToolSuggestion>& suggestions)
{
    std::vector<ToolSuggestion> selection;
    for (Category category : allCategories) {
        // Takes the first match in the order given, so it is the most recently used one only when
        // the list was sorted by sortsBefore. A category without suggestions adds nothing.
        auto first = std::find_if(suggestions.begin(), suggestions.end(),
                                  [category](const ToolSuggestion& s) { return s.category == category; });
        if (first != suggestions.end()) selection.push_back(*first);
    }
    return selection;
}

WorkspaceTool ToolSuggestion::workspaceTool() const
{
    WorkspaceTool tool;
    // A fresh id on each call: converting the same suggestion twice gives two distinct tools.
    tool.id = Uuid::random();
    tool.name = name;
    tool.executablePath = applicationPath;
    tool.launchStyle = WorkspaceTool::LaunchStyle::application;
    tool.arguments = "{worktree}";
    // Through this id, installedSuggestions recognizes the added tool as configured and stops
    // offering its application.
    tool.bundleIdentifier = bundleIdentifier;
    tool.closeWindowsBeforeLaunch = false;
    return tool;
}

} // namespace tandril
