/*
 * Filters the offered references by name and splits the matches into local and remote lists. Both
 * the constructor and setFilter() end in applyFilter(), which builds fresh lists from the full
 * set, so a shortened query brings references back.
 */
#include "app/workspace/worktrees/SearchableBranchPickerModel.h"

namespace tandril {

namespace {

// Decomposed, marks dropped, case folded: "É" and "e" compare equal.
QString searchForm(const QString& text)
{
    // Decomposition turns "é" into "e" and a combining mark, which the loop can then drop by
    // category.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        const auto category = character.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            continue;
        }
        folded.append(character);
    }
    return folded.toCaseFolded();
}

} // namespace

SearchableBranchPickerModel::SearchableBranchPickerModel(std::vector<WorktreeReference> references, QObject* parent)
    : QObject(parent), references_(std::move(references))
{
    // setFilter() ignores a filter equal to the present one, so the empty starting filter has to
    // be applied here.
    applyFilter();
}

bool SearchableBranchPickerModel::searchContains(const QString& text, const QString& query)
{
    return searchForm(text).contains(searchForm(query));
}

void SearchableBranchPickerModel::setFilter(const QString& filter)
{
    if (filter == filter_) return;
    filter_ = filter;
    // Listeners run before the lists are refiltered and still see the old matches;
    // referencesChanged() follows only if the lists differ.
    emit filterChanged();
    applyFilter();
}

void SearchableBranchPickerModel::applyFilter()
{
    const QString query = filter_.trimmed();
    std::vector<WorktreeReference> local;
    std::vector<WorktreeReference> remote;
    for (const auto& reference : references_) {
        if (!query.isEmpty() && !searchContains(QString::fromStdString(reference.name), query)) continue;
        (reference.kind == WorktreeReferenceKind::local ? local : remote).push_back(reference);
    }
    if (local == localReferences_ && remote == remoteReferences_) return;
    localReferences_ = std::move(local);
    remoteReferences_ = std::move(remote);
    emit referencesChanged();
}

} // namespace tandril
