#pragma once

// The inspector pane for a selected repository: its layout, an overview of its worktrees, the
// worktrees coding agents made, and its stale-worktree rules (an override of the workspace
// defaults, or the defaults themselves). It only shows values, except the rules card, which
// writes into the shared organization through the owner's callback.

#include <QScrollArea>

#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "core/AgentWorktreeSearchPaths.h"
#include "core/WorkspacePreferences.h"
#include "core/WorktreeAgent.h"
#include "core/WorktreeOrganization.h"

#include <functional>
#include <map>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandril {

class PathLabel;

class InspectorRow;
class StaleWorktreeRulesView;

// Everything the cards show, derived afresh from the inputs.
struct RepositoryInspectorSummary {
    bool isBare = false;
    std::string storePath;       // primary checkout or bare store
    std::string destinationPath; // where new worktrees go
    std::optional<std::string> remote; // "host · owner/name" of the first worktree that knows one
    std::int64_t worktreeCount = 0;
    std::int64_t pinnedCount = 0;
    std::int64_t agentCount = 0;
    std::int64_t staleCount = 0;
    std::int64_t openRequestCount = 0; // distinct request addresses
    std::map<WorktreeAgent, std::int64_t> perAgent;
    std::int64_t customAgentPathCount = 0;
    bool hasOverride = false;

    bool operator==(const RepositoryInspectorSummary&) const = default;
};

class RepositoryInspectorView : public QScrollArea {
    Q_OBJECT
public:
    struct Inputs {
        Repository repository;
        std::vector<WorktreeSnapshot> worktrees;
        WorktreeOrganization organization;
        WorkspacePreferences preferences;
        std::vector<AgentWorktreeSearchPath> agentWorktreeSearchPaths;
    };
    using OrganizationWriter = std::function<void(const WorktreeOrganization&)>;

    static RepositoryInspectorSummary summarize(const Inputs& inputs, const RepositoryHealthModel& health, const Date& now);

    // `writeOrganization` stores the shared organization; `openWorktreeSettings` brings up the
    // settings window on its Worktrees pane.
    RepositoryInspectorView(Inputs inputs, RepositoryHealthModel* healthModel, OrganizationWriter writeOrganization,
                            std::function<void()> openWorktreeSettings, std::function<Date()> now,
                            QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    void render();
    const RepositoryInspectorSummary& summary() const { return summary_; }

    StaleWorktreeRulesView* rulesView() const { return rules_; }
    QPushButton* useDefaultsButton() const { return useDefaults_; }
    QLabel* overrideDescription() const { return overrideDescription_; }

private:
    Inputs inputs_;
    RepositoryHealthModel* healthModel_;
    OrganizationWriter writeOrganization_;
    std::function<void()> openWorktreeSettings_;
    std::function<Date()> now_;
    RepositoryInspectorSummary summary_;
    InspectorRow* storage_;
    QLabel* storeLabel_;
    PathLabel* storeValue_;
    PathLabel* destinationValue_;
    PathLabel* remoteValue_;
    std::vector<InspectorRow*> overviewRows_;
    QWidget* agentRows_;
    QVBoxLayout* agentLayout_;
    StaleWorktreeRulesView* rules_;
    QPushButton* useDefaults_;
    QLabel* overrideDescription_;
};

} // namespace tandril
