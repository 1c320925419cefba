#pragma once

// The repository page: header, Brakel configuration, the worktree table with its filter and
// check boxes, and the removal flow (confirmation sheet, run, refresh, results). A thin view
// over RepositoryDetailModel; only cleanable worktrees can be ticked.

#include <QStringList>
#include <QWidget>

#include "app/concurrency/Task.h"
#include "app/workspace/repositories/RepositoryDetailModel.h"

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace tandril {

class BrakelConfigurationSection;
class PathLabel;
class CleanupResultsSheet;
class RepositoryCleanupSheet;
class WorktreeStatusBadgeView;

class RepositoryDetailView : public QWidget {
    Q_OBJECT
public:
    enum Column { checkColumn, worktreeColumn, sectionColumn, lastCommitColumn, requestColumn, statusColumn };
    static constexpr int checkColumnWidth = 24;
    static constexpr int columnCount = 6;
    struct ColumnWidth {
        int minimum;
        int ideal;
    };
    // No column has a maximum; the check column is fixed.
    static constexpr std::array<ColumnWidth, columnCount> columnWidths{
        {{checkColumnWidth, checkColumnWidth}, {140, 200}, {65, 80}, {70, 90}, {75, 105}, {115, 160}}};
    // The widths that fill `available` pixels: each column between its minimum and its ideal
    // width, all shrunk alike from the ideal; room beyond the ideals goes to the worktree and
    // status columns, which hold the long texts. Below the minimums they stay at them (and the
    // table scrolls).
    static std::array<int, columnCount> fittedColumnWidths(int available);

    // `onRefresh` refreshes the repository's worktree snapshots; its task ends with the refresh.
    RepositoryDetailView(RepositoryDetailModel* model, BrakelConfigurationLoad configuration,
                         std::function<Task()> onRefresh, QWidget* parent = nullptr);

    void setConfiguration(const BrakelConfigurationLoad& configuration);
    // Draws the page from the model's current values, the repository's header included.
    void render();
    // The remove button's action: the sheet for the ticked worktrees as they stand now.
    void presentCleanup();

    QTreeView* table() const { return table_; }
    QStandardItemModel* tableModel() const { return tableModel_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* allFilterButton() const { return allFilter_; }
    QPushButton* staleFilterButton() const { return staleFilter_; }
    // The fetch failure's message, verbatim, beside its warning symbol; both in `refreshErrorRow`.
    QLabel* refreshErrorLabel() const { return refreshError_; }
    QWidget* refreshErrorRow() const { return refreshErrorRow_; }
    QLabel* refreshErrorSymbol() const { return refreshErrorSymbol_; }
    QLabel* nameLabel() const { return name_; }
    WorktreeStatusBadgeView* brakelBadge() const { return badge_; }
    BrakelConfigurationSection* configurationSection() const { return section_; }
    RepositoryCleanupSheet* cleanupSheet() const { return cleanupSheet_; }
    CleanupResultsSheet* resultsSheet() const { return resultsSheet_; }
    QPushButton* revealButton() const { return reveal_; }
    PathLabel* pathLabel() const { return path_; }
    // How "Show in File Manager" reveals the folder; the desktop's file manager unless replaced.
    void setRevealer(std::function<void(const QString& folder)> revealer) { revealer_ = std::move(revealer); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderHeader();
    void fitColumns();
    void elideColumnTitle(int column);

    RepositoryDetailModel* model_;
    BrakelConfigurationLoad configuration_;
    QLabel* icon_;
    std::optional<bool> iconIsBrakel_;
    QLabel* name_;
    WorktreeStatusBadgeView* badge_;
    QVBoxLayout* layout_;
    bool fittingColumns_ = false;
    QStringList columnTitles_;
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
    QWidget* refreshErrorRow_;
    QLabel* refreshErrorSymbol_;
    QLabel* refreshError_;
    RepositoryCleanupSheet* cleanupSheet_ = nullptr;
    CleanupResultsSheet* resultsSheet_ = nullptr;
    bool rendering_ = false;
    bool renderPending_ = false;
};

} // namespace tandril
