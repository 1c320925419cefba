#pragma once

// The Worktrees pane: the extra folders in which coding agents create worktrees, whether
// agent-made worktrees get a sidebar section of their own, and the workspace-wide default
// stale-worktree rules. Every change is stored at once.

#include <QWidget>

#include "app/settings/FolderPicker.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/AgentWorktreeSearchPaths.h"

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace tandril {

class RenderScheduler;
class StaleWorktreeRulesView;

// The shared list under `TandrilAgentWorktreeSearchPaths` (JSON array, empty by default).
std::shared_ptr<SharedValue> sharedAgentWorktreeSearchPaths();
// The shared flag under `TandrilGroupAgentWorktreesInSidebar` (a bool, false by default).
std::shared_ptr<SharedValue> sharedGroupAgentWorktreesInSidebar();

// Appends the folders in order, each standardized when absolute, skipping any path already
// listed (also one added earlier in the same call).
void appendAgentWorktreeSearchPaths(std::vector<AgentWorktreeSearchPath>& list, const QStringList& folders);

class WorktreeDefaultsSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* groupAgentWorktreesKey = "TandrilGroupAgentWorktreesInSidebar";

    struct Services {
        std::shared_ptr<SharedValue> organization; // a WorktreeOrganization
        std::shared_ptr<SharedValue> searchPaths;  // a std::vector<AgentWorktreeSearchPath>
        std::shared_ptr<FolderPicker> folders;
    };

    explicit WorktreeDefaultsSettingsView(Services services, QWidget* parent = nullptr);

    void render();
    void addFolders();
    void removeFolder(const std::string& path);

    std::vector<AgentWorktreeSearchPath> searchPaths() const;
    QPushButton* addButton() const { return add_; }
    QCheckBox* groupBox() const { return group_; }
    StaleWorktreeRulesView* rulesView() const { return rules_; }
    // The remove buttons of the rows, in list order.
    QList<QPushButton*> removeButtons() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Services services_;
    std::shared_ptr<SharedValue> groupAgentWorktrees_;
    RenderScheduler* renders_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<AgentWorktreeSearchPath> shown_;
    bool rowsBuilt_ = false;
    QPushButton* add_ = nullptr;
    QCheckBox* group_ = nullptr;
    StaleWorktreeRulesView* rules_ = nullptr;
};

} // namespace tandril
