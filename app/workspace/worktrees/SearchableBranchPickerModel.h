#pragma once

// The search state behind the branch picker's menu: the offered references and the typed
// filter, and the matching references split into local and remote ones, each in the offered
// order. Matching is on the name only, ignoring case and accents.

#include <QObject>
#include <QString>

#include "core/WorktreeReference.h"

#include <vector>

namespace tandril {

class SearchableBranchPickerModel : public QObject {
    Q_OBJECT
public:
    explicit SearchableBranchPickerModel(std::vector<WorktreeReference> references, QObject* parent = nullptr);

    const std::vector<WorktreeReference>& references() const { return references_; }
    const QString& filter() const { return filter_; }
    const std::vector<WorktreeReference>& localReferences() const { return localReferences_; }
    const std::vector<WorktreeReference>& remoteReferences() const { return remoteReferences_; }

    void setFilter(const QString& filter);
    void applyFilter();

    // Whether `text` contains `query` ignoring case and diacritics; an empty query is in every text.
    static bool searchContains(const QString& text, const QString& query);

signals:
    void filterChanged();
    void referencesChanged();

private:
    std::vector<WorktreeReference> references_;
    QString filter_;
    std::vector<WorktreeReference> localReferences_;
    std::vector<WorktreeReference> remoteReferences_;
};

} // namespace tandril
