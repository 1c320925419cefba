#include "gallery/Gallery.h"

#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/WorktreeOrganization.h"

namespace tandril::gallery {
namespace {

// The Worktrees pane at a narrow width: long agent folders keep their beginning and their last
// folders, with the ellipsis in the middle.
Registrar agentFolderRows("settings-worktrees-agent-folders-narrow", [](Context&) -> Rendering {
    auto memory = [](const char* name, auto value) {
        return SharedValue::forKey(
            std::make_shared<InMemoryKey<decltype(value)>>(QString::fromLatin1(name), std::move(value)));
    };
    std::vector<AgentWorktreeSearchPath> folders{
        AgentWorktreeSearchPath("/home/dev/.codex/worktrees"),
        AgentWorktreeSearchPath("/home/dev/projects/clients/a-rather-long-client-name/monorepo/tooling/agents/shared-worktrees"),
        AgentWorktreeSearchPath("/mnt/build-cache/ci-runners/agent-sandboxes/parallel-sessions/worktrees"),
    };
    return std::make_unique<WorktreeDefaultsSettingsView>(WorktreeDefaultsSettingsView::Services{
        memory("gallery-agent-folders-organization", WorktreeOrganization{}),
        memory("gallery-agent-folders-search-paths", folders), nullptr});
}, QSize(460, 560));

} // namespace
} // namespace tandril::gallery
