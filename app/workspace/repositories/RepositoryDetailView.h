#pragma once

// The repository page: header, Brakel configuration, the worktree table with its filter and
// check boxes, and the removal flow (confirmation sheet, run, refresh, results). A thin view
// over RepositoryDetailModel; only cleanable worktrees can be ticked.

#include <QWidget>

#include "app/concurrency/Task.h"
#include "app/workspace/repositories/RepositoryDetailModel.h"

#include <functional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace tandril {

class BrakelConfigurationSection;
class PathLabel;
class CleanupResultsSheet;
class RepositoryCleanupSheet;

class RepositoryDetailView : public QWidget {
    Q_OBJECT
public:
    enum Column { checkColumn, worktreeColumn, sectionColumn, lastCommitColumn, requestColumn, statusColumn };
    static constexpr int checkColumnWidth = 24;

    // `onRefresh` refreshes the repository's worktree snapshots; its task ends with the refresh.
    RepositoryDetailView(RepositoryDetailModel* model, BrakelConfigurationLoad configuration,
                         std::function<Task()> onRefresh, QWidget* parent = nullptr);

    void setConfiguration(const BrakelConfigurationLoad& configuration);
    void render();
    // The remove button's action: the sheet for the ticked worktrees as they stand now.
    void presentCleanup();

    QTreeView* table() const { return table_; }
    QStandardItemModel* tableModel() const { return tableModel_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* allFilterButton() const { return allFilter_; }
    QPushButton* staleFilterButton() const { return staleFilter_; }
    QLabel* refreshErrorLabel() const { return refreshError_; }
    BrakelConfigurationSection* configurationSection() const { return section_; }
    RepositoryCleanupSheet* cleanupSheet() const { return cleanupSheet_; }
    CleanupResultsSheet* resultsSheet() const { return resultsSheet_; }
    QPushButton* revealButton() const { return reveal_; }
    PathLabel* pathLabel() const { return path_; }
    // How "Show in File Manager" reveals the folder; the desktop's file manager unless replaced.
    void setRevealer(std::function<void(const QString& folder)> revealer) { revealer_ = std::move(revealer); }

private:
    RepositoryDetailModel* model_;
    std::function<Task()> onRefresh_;
    std::function<void(const QString& folder)> revealer_;
    PathLabel* path_;
    QPushButton* reveal_;
    BrakelConfigurationSection* section_ = nullptr;
    QPushButton* allFilter_;
    QPushButton* staleFilter_;
    QPushButton* remove_;
    QTreeView* table_;
    QStandardItemModel* tableModel_;
    QLabel* refreshError_;
    RepositoryCleanupSheet* cleanupSheet_ = nullptr;
    CleanupResultsSheet* resultsSheet_ = nullptr;
    bool rendering_ = false;
    bool renderPending_ = false;
};

} // namespace tandril
