#pragma once

// The General pane: where new worktrees go (root folder, folder pattern, a live example), the
// Dock icon appearance and badge flags, and consent to anonymous usage data. Every control
// writes its value at once; the pane keeps nothing of its own and re-reads on every render.

#include <QPointer>
#include <QWidget>

#include "app/settings/FolderPicker.h"
#include "app/shell/AboutView.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceState.h"

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tandril {

class RenderScheduler;

// What the worktree rows show, computed from the preferences and the workspace.
struct WorktreeSettingsRows {
    std::string rootPath;
    std::string displayedRootPath;
    std::string worktreePathTemplate;
    std::string displayedSamplePath;
    std::string sampleWorktreePath;
    bool isUsingDefaultLocation = false;

    static WorktreeSettingsRows make(const WorkspacePreferences& preferences, const WorkspaceDatabaseState& state,
                                     const std::string& homePath);
};

// "$HOME" in place of the home folder at the start of a path (whole components only).
std::string displayedPath(const std::string& path, const std::string& homePath);

class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* allowsAnonymousUsageDataKey = "TandrilAllowsAnonymousUsageData";

    struct Services {
        std::shared_ptr<SharedValue> workspaceState; // a WorkspaceDatabaseState, read only
        std::shared_ptr<SharedValue> preferences;    // a WorkspacePreferences
        std::shared_ptr<FolderPicker> folders;
        // After a user's change of the stored appearance: redraw the Dock tile, then tell the
        // plug-in.
        std::function<void(DockIconAppearance)> dockIconChanged;
        // Once a Dock badge switch's new value is written, so the badge follows it.
        std::function<void()> dockSwitchesChanged;
        std::string homePath;
        BundleInfo bundle;
    };

    explicit GeneralSettingsView(Services services, QWidget* parent = nullptr);

    void render();
    WorktreeSettingsRows rows() const;

    void chooseWorktreesRoot();
    void insertRepositoryToken();
    void resetWorktreeLocation();
    void setWorktreePathTemplate(const std::string& pattern);
    void selectDockIcon(DockIconAppearance appearance);

    // The widgets the tests drive.
    QLabel* rootPathLabel() const { return rootPath_; }
    QLineEdit* patternField() const { return pattern_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* tokenButton() const { return token_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* sampleLabel() const { return sample_; }
    QToolButton* dockChoice(DockIconAppearance appearance) const;
    QCheckBox* runningBox() const { return running_; }
    QCheckBox* succeededBox() const { return succeeded_; }
    QCheckBox* failedBox() const { return failed_; }
    QCheckBox* usageDataBox() const { return usage_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeWorktreeGroup();
    QWidget* makeDockGroup();
    QWidget* makePrivacyGroup();
    void updatePreferences(const std::function<void(WorkspacePreferences&)>& change);

    Services services_;
    RenderScheduler* renders_;
    QLabel* rootPath_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QPushButton* token_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* sample_ = nullptr;
    QToolButton* standardChoice_ = nullptr;
    QToolButton* treeStumpChoice_ = nullptr;
    QCheckBox* running_ = nullptr;
    QCheckBox* succeeded_ = nullptr;
    QCheckBox* failed_ = nullptr;
    QCheckBox* usage_ = nullptr;
};

} // namespace tandril
