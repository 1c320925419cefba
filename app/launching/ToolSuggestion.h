#pragma once

// Well-known developer applications installed on this machine, offered as ready-made tools
// while none is configured: editors, git clients and terminals from a built-in catalog.

#include "app/platform/RecentlyUsedList.h"
#include "app/shell/ActivationTelemetry.h"
#include "core/WorkspaceTool.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

struct ToolSuggestion {
    enum class Category { editor, gitClient, terminal };
    static constexpr std::array<Category, 3> allCategories{Category::editor, Category::gitClient, Category::terminal};
    using Date = std::chrono::system_clock::time_point;

    // One application of the catalog; on this platform it is known by its desktop-file ids
    // (none where it does not exist here).
    struct CatalogEntry {
        std::string name;
        std::vector<std::string> identifiers;
        Category category;
    };

    // What suggestions are computed from: where an application with a desktop-file id lives,
    // and when it was last used.
    struct Lookup {
        std::function<std::optional<DesktopApplication>(const std::string& identifier)> application;
        std::function<std::optional<Date>(const DesktopApplication& application)> lastUsed;
    };

    std::string name;
    std::string bundleIdentifier; // the desktop-file id found; the suggestion's identity
    std::string applicationPath;  // the desktop entry, normalized
    Category category = Category::editor;
    std::optional<Date> lastUsed;

    const std::string& id() const { return bundleIdentifier; }
    friend bool operator==(const ToolSuggestion&, const ToolSuggestion&) = default;

    // The 20 applications in catalog order; the position is the last sort key.
    static const std::vector<CatalogEntry>& catalog();
    // The desktop's applications folders and recently-used list, under `environment`.
    static Lookup liveLookup(const ProcessEnvironment& environment);

    // Installed catalog applications not configured yet (by identifier or path), sorted. The
    // desktop's default terminal is offered only when no other terminal is installed or
    // configured. Reads files: call it off the main thread.
    static std::vector<ToolSuggestion> installedSuggestions(const std::vector<WorkspaceTool>& configuredTools,
                                                            const Lookup& lookup);
    // Standardized, without trailing "/" ("/" stays).
    static std::string normalizedPath(std::string_view path);
    // Category order, then most recently used (none is the distant past), then catalog order.
    static bool sortsBefore(const ToolSuggestion& a, const ToolSuggestion& b);
    // The catalog position of an identifier; 0 when it is not in the catalog.
    static std::size_t catalogPosition(const std::string& identifier);
    // The first suggestion of each category, in category order.
    static std::vector<ToolSuggestion> defaultSelection(const std::vector<ToolSuggestion>& suggestions);
    // The tool an added suggestion becomes: an application opening "{worktree}".
    WorkspaceTool workspaceTool() const;
};

std::string_view rawValue(ToolSuggestion::Category category);

// The categories of shown suggestions, in order, for the "tool suggestions shown" usage signal.
std::vector<ActivationTelemetry::ToolSuggestionCategory> telemetryCategories(const std::vector<ToolSuggestion>& suggestions);

} // namespace tandril
