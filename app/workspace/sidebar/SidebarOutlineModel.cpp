/*
 * Presents the repository groups to Qt's views as a tree of two levels: repositories at the root,
 * and under each its section headers, worktrees and error row as siblings. update() is the way in
 * for new data. It compares the new groups and marks with the stored ones and then either
 * recomputes a few rows in place or rebuilds the nodes, resetting the model only if the list of
 * row identities changed. Model indexes carry raw Node pointers, so nodes are reused by identity,
 * and the drawn content sits in each node's spec, which computeSpec derives from the members
 * update() has just stored.
 */
#include "app/workspace/sidebar/SidebarOutlineModel.h"

#include "app/ui/PlainText.h"

#include <QMimeData>
#include <QSize>

namespace tandril {

SidebarOutlineModel::SidebarOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

SidebarOutlineModel::~SidebarOutlineModel() = default;

namespace {

// Whether two groups of one repository give the same rows: the same worktrees in the same order,
// each in the same section.
bool hasSameRows(const RepositoryWorktreeGroup& a, const RepositoryWorktreeGroup& b)
{
    if (a.allWorktrees.size() != b.allWorktrees.size()) return false;
    for (std::size_t i = 0; i < a.allWorktrees.size(); ++i) {
        const auto& path = a.allWorktrees[i].path;
        if (path != b.allWorktrees[i].path) return false;
        // A path without a section in both groups counts as the same; a section in only one of
        // them is a difference.
        const auto sectionA = a.sections.find(path);
        const auto sectionB = b.sections.find(path);
        if ((sectionA == a.sections.end()) != (sectionB == b.sections.end())) return false;
        if (sectionA != a.sections.end() && sectionA->second != sectionB->second) return false;
    }
    return true;
}

// Appends the keys that are in exactly one of the two sets: {a, b} against {b, c} adds a and c.
// These are the rows whose mark was switched on or off.
template <class Set>
void addDifference(const Set& a, const Set& b, std::vector<typename Set::key_type>& into)
{
    for (const auto& key : a) {
        if (!b.contains(key)) into.push_back(key);
    }
    for (const auto& key : b) {
        if (!a.contains(key)) into.push_back(key);
    }
}

} // namespace

// Hands every group over as a full replacement, so nothing is kept from the old list except what
// compares equal. The id is read before the group is moved from.
SidebarOutlineModel::UpdateResult SidebarOutlineModel::update(std::vector<RepositoryWorktreeGroup> groups,
                                                              const SidebarInputs& inputs, std::string filter, Date now)
{
    std::vector<GroupUpdate> updates;
    updates.reserve(groups.size());
    for (auto& group : groups) {
        const Uuid id = group.id();
        updates.push_back({id, std::move(group)});
    }
    return update(std::move(updates), inputs, std::move(filter), now);
}

// An update without a group keeps the one shown for that repository; repositories with no update
// at all disappear. Groups are moved out of groups_ on the way, so groups_ must be replaced in
// both branches below before anything reads it again.
SidebarOutlineModel::UpdateResult SidebarOutlineModel::update(std::vector<GroupUpdate> updates, const SidebarInputs& inputs,
                                                              std::string filter, Date now)
{
    // Taken before any spec is recomputed, so the end of this method can tell which headers
    // changed height.
    std::unordered_map<Uuid, int> oldHeights;
    for (const Node* root : roots_) {
        if (auto* spec = std::get_if<RepositoryHeaderRowSpec>(&root->spec)) oldHeights[root->id.repositoryID] = spec->height();
    }

    // The new groups, taking the kept and the unchanged ones from the old list.
    std::unordered_map<Uuid, std::size_t> previous;
    for (std::size_t index = 0; index < groups_.size(); ++index) previous.emplace(groups_[index].id(), index);
    std::vector<RepositoryWorktreeGroup> groups;
    groups.reserve(updates.size());
    std::vector<std::size_t> changedGroups;
    bool sameRows = updates.size() == groups_.size();
    for (auto& update : updates) {
        const auto found = previous.find(update.repositoryID);
        // In place means that the group lands at the index it had. If A, B, C are shown and the
        // updates come as A, C, B, then C was at 2 but would land at 1, so the rows have moved.
        const bool inPlace = found != previous.end() && found->second == groups.size();
        if (!update.group) {
            if (found == previous.end()) { // nothing shown to keep
                sameRows = false;
                continue;
            }
            sameRows = sameRows && inPlace;
            groups.push_back(std::move(groups_[found->second]));
            continue;
        }
        // Equal content at the same index needs no work, so the group is not recorded as changed.
        // Equal content at another index falls through and clears sameRows.
        if (inPlace && *update.group == groups_[found->second]) {
            groups.push_back(std::move(groups_[found->second]));
            continue;
        }
        sameRows = sameRows && inPlace && hasSameRows(*update.group, groups_[found->second]);
        changedGroups.push_back(groups.size());
        groups.push_back(std::move(*update.group));
    }
    // An error that appears or goes adds or removes a row, which rules out the in-place path; a
    // new text only changes the row. A group may be recorded twice here, which the done set below
    // absorbs.
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const auto& id = groups[index].id();
        const auto before = errors_.find(id);
        const auto after = inputs.errorsByRepositoryID.find(id);
        if ((before == errors_.end()) != (after == inputs.errorsByRepositoryID.end())) {
            sameRows = false;
        } else if (before != errors_.end() && before->second != after->second) {
            changedGroups.push_back(index);
        }
    }
    // Stored only after the comparison above, which needs the old errors.
    errors_ = inputs.errorsByRepositoryID;
    filter_ = std::move(filter);
    now_ = now;

    UpdateResult result;
    std::vector<const Node*> changed;
    // Here every group has kept its index, so the groupIndex held by the nodes still fits the new
    // list.
    if (sameRows) {
        // The rows stay: only the rows of changed groups and those whose marks changed are made
        // again, and those showing an age, which moves on with the days.
        groups_ = std::move(groups);
        std::vector<SidebarContentID> touched;
        for (std::size_t index : changedGroups) {
            const auto& group = groups_[index];
            touched.push_back(SidebarContentID::repository(group.id()));
            // Header titles and counts depend on the whole group, so all its section headers are
            // listed. Sections without a row have no node and are skipped further down.
            for (auto section : allWorktreeSections) {
                if (section != WorktreeSection::primary) touched.push_back(SidebarContentID::sectionHeader(group.id(), section));
            }
            for (const auto& worktree : group.allWorktrees) {
                auto found = nodes_.find(SidebarContentID::worktree(worktree.path));
                if (found == nodes_.end()) continue;
                // Nodes hold their own copy of the worktree, which computeSpec and data() read; it
                // has to be refreshed along with the group.
                found->second->worktree = worktree;
                touched.push_back(found->first);
            }
            if (auto error = errors_.find(group.id()); error != errors_.end()) {
                if (auto found = nodes_.find(SidebarContentID::error(group.id())); found != nodes_.end()) {
                    found->second->error = error->second;
                    touched.push_back(found->first);
                }
            }
        }
        // The differences are taken against the members as they were at the last update. The
        // members must be overwritten after this and before the specs are computed, or changes
        // would be missed or old marks drawn.
        std::vector<Uuid> headers;
        addDifference(refreshingRepositoryIDs_, inputs.refreshingRepositoryIDs, headers);
        addDifference(preparingWorktreeRepositoryIDs_, inputs.preparingWorktreeRepositoryIDs, headers);
        for (const auto& id : headers) touched.push_back(SidebarContentID::repository(id));
        std::vector<std::string> paths;
        addDifference(runningWorktreeIDs_, inputs.runningWorktreeIDs, paths);
        // The first loop finds states that changed or ended, the second those that are new.
        for (const auto& [path, state] : worktreeSetupActivityByPath_) {
            auto now = inputs.worktreeSetupActivityByPath.find(path);
            if (now == inputs.worktreeSetupActivityByPath.end() || now->second != state) paths.push_back(path);
        }
        for (const auto& [path, state] : inputs.worktreeSetupActivityByPath) {
            if (!worktreeSetupActivityByPath_.contains(path)) paths.push_back(path);
        }
        for (const auto& path : paths) touched.push_back(SidebarContentID::worktree(path));
        // Copied rather than walked directly, because computeSpec inserts into and erases from
        // aging_ while the loop below runs.
        touched.insert(touched.end(), aging_.begin(), aging_.end());
        refreshingRepositoryIDs_ = inputs.refreshingRepositoryIDs;
        preparingWorktreeRepositoryIDs_ = inputs.preparingWorktreeRepositoryIDs;
        runningWorktreeIDs_ = inputs.runningWorktreeIDs;
        worktreeSetupActivityByPath_ = inputs.worktreeSetupActivityByPath;

        // An id can be touched for several reasons but is computed once. Ids without a node are
        // normal: a running worktree may be hidden or filtered out. Only a spec that really
        // differs leads to a signal.
        std::unordered_set<SidebarContentID> done;
        for (const auto& id : touched) {
            if (!done.insert(id).second) continue;
            auto found = nodes_.find(id);
            if (found == nodes_.end()) continue;
            Node& node = *found->second;
            auto before = node.spec;
            computeSpec(node);
            if (node.spec != before) changed.push_back(&node);
        }
    } else {
        // The row identities decide about a reset, which would cost the views their selection and
        // expansion. They can still be equal here: an update without a group for a repository that
        // is not shown clears sameRows but is dropped, leaving the same list.
        auto ids = sidebarContentIDs(groups, inputs.errorsByRepositoryID);
        result.rowsChanged = ids != contentIDs_;
        // Has to precede rebuildNodes, which destroys the nodes that are no longer needed while
        // old indexes still point to them.
        if (result.rowsChanged) beginResetModel();
        groups_ = std::move(groups);
        contentIDs_ = std::move(ids);
        refreshingRepositoryIDs_ = inputs.refreshingRepositoryIDs;
        preparingWorktreeRepositoryIDs_ = inputs.preparingWorktreeRepositoryIDs;
        runningWorktreeIDs_ = inputs.runningWorktreeIDs;
        worktreeSetupActivityByPath_ = inputs.worktreeSetupActivityByPath;
        changed = rebuildNodes(inputs.errorsByRepositoryID);
        // After a reset the views read everything anew, so no single rows are signalled and
        // resizedHeaders stays empty.
        if (result.rowsChanged) {
            endResetModel();
            return result;
        }
    }

    // Reached only while the rows stand as they were. An empty role list tells Qt that any role
    // may have changed; a header with a new height, or with none known before, names its roles
    // instead, the size hint among them, and is reported in resizedHeaders.
    for (const Node* node : changed) {
        QModelIndex index = indexOf(node);
        QList<int> roles;
        if (auto* spec = std::get_if<RepositoryHeaderRowSpec>(&node->spec)) {
            auto old = oldHeights.find(node->id.repositoryID);
            if (old == oldHeights.end() || old->second != spec->height()) {
                result.resizedHeaders.push_back(node->id.repositoryID);
                roles.push_back(Qt::SizeHintRole);
            }
        }
        if (!roles.isEmpty()) roles.append({Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
        emit dataChanged(index, index, roles);
    }
    return result;
}

// Announces a size change for the error rows alone. No spec is recomputed and the rows keep their
// indexes.
void SidebarOutlineModel::noteRowWidthChanged()
{
    for (const auto& [id, node] : nodes_) {
        if (id.kind != SidebarContentID::Kind::error) continue;
        const QModelIndex index = indexOf(node.get());
        emit dataChanged(index, index, {Qt::SizeHintRole});
    }
}

// Builds the tree anew from groups_, reusing the old node of each identity, and returns the nodes
// whose spec changed. Reuse keeps the pointers in existing indexes valid when update() does
// without a reset. Nodes not taken over are destroyed with previous on return. The marks, filter
// and time must already be stored, as the specs are computed from them.
std::vector<const SidebarOutlineModel::Node*> SidebarOutlineModel::rebuildNodes(
    const std::unordered_map<Uuid, std::string>& errors)
{
    std::unordered_map<SidebarContentID, std::unique_ptr<Node>> previous = std::move(nodes_);
    nodes_.clear();
    roots_.clear();
    std::vector<const Node*> changed;

    // Clears the links and the content of a reused node but leaves its old spec, which the last
    // loop compares with the new one.
    auto obtain = [&](const SidebarContentID& id, std::size_t groupIndex) -> Node* {
        std::unique_ptr<Node> node;
        auto found = previous.find(id);
        if (found != previous.end()) {
            node = std::move(found->second);
            previous.erase(found);
        } else {
            node = std::make_unique<Node>();
            node->id = id;
        }
        node->groupIndex = groupIndex;
        node->children.clear();
        node->worktree.reset();
        node->section.reset();
        node->error.reset();
        node->parent = nullptr;
        Node* raw = node.get();
        nodes_[id] = std::move(node); // a later entry of the same identity replaces an earlier one
        return raw;
    };
    // The row is the number of children adopted so far, so calls must come in display order. With
    // one row already there, a section of two worktrees gets its header at row 1 and the worktrees
    // at 2 and 3.
    auto adopt = [&](Node* parent, Node* child) {
        child->parent = parent;
        child->row = static_cast<int>(parent->children.size());
        parent->children.push_back(child);
    };

    // The rows must come in the order of sidebarContentIDs, since update() relies on that list to
    // tell whether they moved. Roots are added one per group, so a root's row is also its index in
    // groups_, as dropMimeData assumes.
    for (std::size_t groupIndex = 0; groupIndex < groups_.size(); ++groupIndex) {
        const auto& group = groups_[groupIndex];
        Node* root = obtain(SidebarContentID::repository(group.id()), groupIndex);
        root->row = static_cast<int>(roots_.size());
        roots_.push_back(root);
        for (auto section : allWorktreeSections) {
            auto worktrees = group.worktrees(section);
            if (worktrees.empty()) continue;
            // The primary section has no header row, and empty sections give no rows at all.
            if (section != WorktreeSection::primary) {
                Node* header = obtain(SidebarContentID::sectionHeader(group.id(), section), groupIndex);
                header->section = section;
                adopt(root, header);
            }
            for (auto& worktree : worktrees) {
                Node* row = obtain(SidebarContentID::worktree(worktree.path), groupIndex);
                row->section = section;
                row->worktree = std::move(worktree);
                adopt(root, row);
            }
        }
        if (auto error = errors.find(group.id()); error != errors.end()) {
            Node* row = obtain(SidebarContentID::error(group.id()), groupIndex);
            row->error = error->second;
            adopt(root, row);
        }
    }

    // Emptied first, because computeSpec removes only the ids of nodes it is given; those of
    // vanished rows would stay behind.
    aging_.clear();
    for (auto& [id, node] : nodes_) {
        auto before = node->spec;
        computeSpec(*node);
        if (node->spec != before) changed.push_back(node.get());
    }
    return changed;
}

// Derives what a row draws from its group and the stored marks, so every input of a spec must be
// in place before the call. Each kind of node gets its own spec type, which data() counts on when
// it uses std::get. For worktrees it also keeps aging_ up to date.
void SidebarOutlineModel::computeSpec(Node& node)
{
    const auto& group = groups_.at(node.groupIndex);
    switch (node.id.kind) {
    case SidebarContentID::Kind::repository: {
        RepositoryHeaderRowSpec spec;
        spec.repositoryName = QString::fromStdString(group.repository.name);
        spec.isBrakel = group.repository.isBrakel();
        spec.isRefreshing = refreshingRepositoryIDs_.contains(group.id());
        spec.isPreparingWorktree = preparingWorktreeRepositoryIDs_.contains(group.id());
        node.spec = spec;
        break;
    }
    case SidebarContentID::Kind::section: {
        auto section = node.section.value_or(WorktreeSection::worktrees);
        node.spec = SectionHeaderRowSpec::make(section, group.count(section), group.staleCount(section));
        break;
    }
    case SidebarContentID::Kind::worktree: {
        if (!node.worktree) {
            node.spec = std::monostate{};
            break;
        }
        const auto& path = node.worktree->path;
        std::optional<WorktreeSetupRowState> setup;
        if (auto found = worktreeSetupActivityByPath_.find(path); found != worktreeSetupActivityByPath_.end()) setup = found->second;
        std::optional<StaleWorktreeReason> stale;
        if (auto found = group.staleReasons.find(path); found != group.staleReasons.end()) stale = found->second;
        node.spec = WorktreeRowSpec::make(*node.worktree, false, runningWorktreeIDs_.contains(path), setup, stale, now_);
        // Rows marked inactive are computed again at every in-place update, even if no input
        // changed, because their text depends on now_. An empty stale compares unequal, so
        // unmarked rows leave the set.
        if (stale == StaleWorktreeReason::inactive) {
            aging_.insert(node.id);
        } else {
            aging_.erase(node.id);
        }
        break;
    }
    case SidebarContentID::Kind::error:
        node.spec = ErrorRowSpec::make(node.error.value_or(std::string()));
        break;
    }
}

// Judged from the spec alone: a refreshing header, or a worktree row whose accessory shows it
// running or in running setup. A header that is only preparing a worktree does not count.
bool SidebarOutlineModel::isAnimated(const Node& node)
{
    if (auto* header = std::get_if<RepositoryHeaderRowSpec>(&node.spec)) return header->isRefreshing;
    if (auto* row = std::get_if<WorktreeRowSpec>(&node.spec)) {
        const auto& accessory = row->accessory;
        return accessory.kind == WorktreeRowAccessory::Kind::running ||
               (accessory.kind == WorktreeRowAccessory::Kind::setup && accessory.setup == WorktreeSetupRowState::running);
    }
    return false;
}

// The model check comes before the cast, since the internal pointer of another model's index is
// not a Node.
const SidebarOutlineModel::Node* SidebarOutlineModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<const Node*>(index.internalPointer());
}

const SidebarOutlineModel::Node* SidebarOutlineModel::node(const SidebarContentID& id) const
{
    auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : found->second.get();
}

// An identity that is not shown gives an invalid index, as indexOf turns null into one.
QModelIndex SidebarOutlineModel::indexFor(const SidebarContentID& id) const
{
    return indexOf(node(id));
}

// The pointer goes into groups_ and is good only until the next update.
const RepositoryWorktreeGroup* SidebarOutlineModel::group(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? &groups_.at(found->groupIndex) : nullptr;
}

QModelIndex SidebarOutlineModel::indexOf(const Node* node) const
{
    if (node == nullptr) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

// The index carries the pointer of the child itself, not of its parent, so node() and parent()
// need no search.
QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(roots_.size())) return {};
        return createIndex(row, 0, roots_[static_cast<std::size_t>(row)]);
    }
    const Node* owner = node(parent);
    if (owner == nullptr || row >= static_cast<int>(owner->children.size())) return {};
    return createIndex(row, 0, owner->children[static_cast<std::size_t>(row)]);
}

// Repository nodes have no parent node, which makes them top-level rows for Qt.
QModelIndex SidebarOutlineModel::parent(const QModelIndex& child) const
{
    const Node* found = node(child);
    if (found == nullptr || found->parent == nullptr) return {};
    return indexOf(found->parent);
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return static_cast<int>(roots_.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0) return 0;
    const Node* owner = node(parent);
    return owner ? static_cast<int>(owner->children.size()) : 0;
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool SidebarOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const
{
    const Node* found = node(index);
    if (found == nullptr) return {};
    const auto& group = groups_.at(found->groupIndex);
    switch (role) {
    case Qt::DisplayRole: // what type-select matches
        switch (found->id.kind) {
        case SidebarContentID::Kind::worktree:
            return found->worktree ? QString::fromStdString(found->worktree->name()) : QString();
        case SidebarContentID::Kind::section:
            // std::get throws on another type; it holds here because computeSpec gives section
            // nodes this spec.
            return std::get<SectionHeaderRowSpec>(found->spec).title;
        case SidebarContentID::Kind::repository:
        // Typing a repository's name therefore matches its error row as well as its header.
        case SidebarContentID::Kind::error:
            return QString::fromStdString(group.repository.name);
        }
        return {};
    case Qt::SizeHintRole:
        // A width of -1 leaves the width open; only the height is prescribed.
        switch (found->id.kind) {
        case SidebarContentID::Kind::repository:
            return QSize(-1, std::get<RepositoryHeaderRowSpec>(found->spec).height());
        case SidebarContentID::Kind::section:
            return QSize(-1, SidebarRowHeight::section);
        case SidebarContentID::Kind::worktree:
            return QSize(-1, SidebarRowHeight::worktree);
        case SidebarContentID::Kind::error:
            return QSize(-1, SidebarRowHeight::error);
        }
        return {};
    case Qt::ToolTipRole:
        if (found->id.kind == SidebarContentID::Kind::repository) return plainToolTip(QString::fromStdString(group.repository.name));
        if (found->worktree) return plainToolTip(QString::fromStdString(found->worktree->path));
        // The row shows as much of the message as its lines hold; the tip shows all of it.
        if (found->id.kind == SidebarContentID::Kind::error) return plainToolTip(QString::fromStdString(found->error.value_or("")));
        return {};
    case Qt::AccessibleTextRole:
        if (auto* row = std::get_if<WorktreeRowSpec>(&found->spec)) return row->accessibilityLabel;
        if (auto* section = std::get_if<SectionHeaderRowSpec>(&found->spec)) return section->title;
        // Reached by headers and error rows, which are both read out by the repository's name.
        return QString::fromStdString(group.repository.name);
    case Qt::AccessibleDescriptionRole:
        if (auto* section = std::get_if<SectionHeaderRowSpec>(&found->spec)) return section->accessibilityValue;
        return {};
    case ContentKindRole:
        return static_cast<int>(found->id.kind);
    case RepositoryIDRole:
        return QString::fromStdString(group.repository.id.toString());
    case WorktreePathRole:
        // An invalid variant, unlike an empty string, tells callers that the row has no worktree.
        return found->worktree ? QString::fromStdString(found->worktree->path) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const
{
    const Node* found = node(index);
    // The invalid index stands for the space between and below the top-level rows, the only place
    // that takes a drop. While filtering, nothing can be dragged or dropped, as rows of a filtered
    // list need not match positions in the full one.
    if (found == nullptr) return filter_.empty() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    switch (found->id.kind) {
    case SidebarContentID::Kind::repository:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (filter_.empty() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
    case SidebarContentID::Kind::worktree:
        return found->worktree ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    case SidebarContentID::Kind::section:
    case SidebarContentID::Kind::error:
        return Qt::ItemIsEnabled;
    }
    return Qt::NoItemFlags;
}

QStringList SidebarOutlineModel::mimeTypes() const
{
    return {repositoryMimeType()};
}

QMimeData* SidebarOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    // Nothing can be dragged while filtering, and only repository headers carry anything.
    if (!filter_.empty() || indexes.isEmpty()) return nullptr;
    // Only the first index is looked at, so one repository is dragged at a time. Qt takes
    // ownership of the returned data; null means there is no drag.
    const Node* found = node(indexes.first());
    if (found == nullptr || found->id.kind != SidebarContentID::Kind::repository) return nullptr;
    auto* data = new QMimeData;
    data->setData(repositoryMimeType(), QByteArray::fromStdString(found->id.repositoryID.toString()));
    return data;
}

Qt::DropActions SidebarOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions SidebarOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

// Accepts our own format as a move between top-level rows; a valid parent would mean a drop onto a
// row.
bool SidebarOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                          const QModelIndex& parent) const
{
    // Without the format the drop is not ours (a folder meant for the window, say).
    return data != nullptr && data->hasFormat(repositoryMimeType()) && action == Qt::MoveAction && filter_.empty() &&
           !parent.isValid();
}

// Changes nothing in the model: it works out the source and destination and passes them to
// onMoveRepositories. Data that does not parse, or a repository no longer shown, is refused.
bool SidebarOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    auto id = Uuid::parse(data->data(repositoryMimeType()).toStdString());
    if (!id) return false;
    auto position = std::find_if(groups_.begin(), groups_.end(), [&](const auto& group) { return group.id() == *id; });
    if (position == groups_.end()) return false;
    const auto source = static_cast<std::int64_t>(position - groups_.begin());
    // Qt passes -1 when the drop is not between two rows, which here means the end. The
    // destination counts the dragged row as still in place: with A, B, C shown, dropping A between
    // B and C gives source 0 and destination 2, and dropping it below the list gives 3.
    const auto destination = row < 0 ? static_cast<std::int64_t>(roots_.size()) : static_cast<std::int64_t>(row);
    if (onMoveRepositories) onMoveRepositories({source}, destination);
    // The move reaches us again as new groups; Qt must not remove the dragged rows itself.
    return true;
}

} // namespace tandril
