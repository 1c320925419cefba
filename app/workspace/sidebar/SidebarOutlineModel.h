#pragma once

// The sidebar outline's item model: repository headers at the top level, their sections,
// worktrees and error row below. Rows are nodes kept by their SidebarContentID; a changed list
// of row identities is a reset, anything else is dataChanged for the rows that changed, so
// filtering, refreshes and selection that keep the rows never rebuild the tree.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QAbstractItemModel>

#include "app/workspace/sidebar/SidebarContentID.h"
#include "app/workspace/sidebar/SidebarInputs.h"
#include "app/workspace/sidebar/SidebarRowSpecs.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tandril {

class SidebarOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The drag type of a repository header row; its payload is the upper-case UUID.
    static QString repositoryMimeType() { return QStringLiteral("io.corvell.tandril.repository"); }

    enum Role {
        ContentKindRole = Qt::UserRole + 1, // SidebarContentID::Kind as int
        RepositoryIDRole,                   // the group's repository id (upper-case text)
        WorktreePathRole,                   // worktree rows
    };

    struct Node {
        SidebarContentID id;
        std::size_t groupIndex = 0;
        std::optional<WorktreeSnapshot> worktree;
        std::optional<WorktreeSection> section;
        std::optional<std::string> error;
        Node* parent = nullptr;
        int row = 0;
        std::vector<Node*> children;
        // What the row shows, without the selection; kept so an update can tell which rows changed.
        std::variant<std::monostate, RepositoryHeaderRowSpec, SectionHeaderRowSpec, WorktreeRowSpec, ErrorRowSpec> spec;
    };

    explicit SidebarOutlineModel(QObject* parent = nullptr);
    ~SidebarOutlineModel() override;

    struct UpdateResult {
        bool rowsChanged = false;
        std::vector<Uuid> resizedHeaders; // rows kept, header height changed
    };
    // Takes the groups to show with the inputs their rows read. `now` dates inactive badges.
    UpdateResult update(std::vector<RepositoryWorktreeGroup> groups, const SidebarInputs& inputs, std::string filter,
                        Date now);
    // One repository's group for update(): a new value, or none to keep the one shown now.
    struct GroupUpdate {
        Uuid repositoryID;
        std::optional<RepositoryWorktreeGroup> group;
    };
    // The same, with the groups that did not change kept as they are. While the rows stay the
    // same, only the rows of changed groups, those whose marks changed and those showing an age
    // are made again, so one worktree's change costs one group, not the whole outline.
    UpdateResult update(std::vector<GroupUpdate> groups, const SidebarInputs& inputs, std::string filter, Date now);

    const std::vector<RepositoryWorktreeGroup>& groups() const { return groups_; }
    const std::vector<SidebarContentID>& contentIDs() const { return contentIDs_; }
    const std::string& filter() const { return filter_; }
    std::size_t rootCount() const { return roots_.size(); }

    const Node* node(const QModelIndex& index) const;
    const Node* node(const SidebarContentID& id) const;
    QModelIndex indexFor(const SidebarContentID& id) const;
    const RepositoryWorktreeGroup* group(const QModelIndex& index) const;

    // The outline's width changed: the error rows, whose height follows the lines their message
    // takes, are measured again.
    void noteRowWidthChanged();

    // Rows whose painting moves on its own: a spinning refresh or setup, a pulsing dot.
    static bool isAnimated(const Node& node);

    // Reordering, called on drops: the positions (counted before the move) and the destination.
    std::function<void(const std::set<std::int64_t>&, std::int64_t)> onMoveRepositories;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    // Nodes for the current groups, reusing those of the same identity; their specs are
    // recomputed, and the identities whose spec changed are returned.
    std::vector<const Node*> rebuildNodes(const std::unordered_map<Uuid, std::string>& errors);
    void computeSpec(Node& node);
    QModelIndex indexOf(const Node* node) const;

    std::vector<RepositoryWorktreeGroup> groups_;
    std::vector<SidebarContentID> contentIDs_;
    std::unordered_map<SidebarContentID, std::unique_ptr<Node>> nodes_;
    std::vector<Node*> roots_;
    std::string filter_;
    Date now_;
    std::unordered_set<Uuid> refreshingRepositoryIDs_;
    std::unordered_set<Uuid> preparingWorktreeRepositoryIDs_;
    std::set<std::string> runningWorktreeIDs_;
    std::map<std::string, WorktreeSetupRowState> worktreeSetupActivityByPath_;
    std::unordered_map<Uuid, std::string> errors_;
    // Rows whose badge shows an age in days, which moves on without any input changing.
    std::unordered_set<SidebarContentID> aging_;
};

} // namespace tandril
