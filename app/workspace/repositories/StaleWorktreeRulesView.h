#pragma once

// Edits one set of stale-worktree rules: four check boxes and the inactivity period. It holds
// nothing of its own: it shows the rules it is given and hands every change to its owner.

#include <QWidget>

#include "core/StaleWorktreeRules.h"

#include <functional>

class QCheckBox;
class QComboBox;

namespace tandril {

class StaleWorktreeRulesView : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const StaleWorktreeRules&)>;

    StaleWorktreeRulesView(StaleWorktreeRules rules, ChangeHandler onChange, QWidget* parent = nullptr);

    void setRules(const StaleWorktreeRules& rules);
    const StaleWorktreeRules& rules() const { return rules_; }

    QCheckBox* mergedBox() const { return merged_; }
    QCheckBox* closedBox() const { return closed_; }
    QCheckBox* deletedRemoteBox() const { return deletedRemote_; }
    QCheckBox* inactiveBox() const { return inactive_; }
    QComboBox* inactivityPicker() const { return days_; }

private:
    void write(StaleWorktreeRules rules);

    StaleWorktreeRules rules_;
    ChangeHandler onChange_;
    QCheckBox* merged_;
    QCheckBox* closed_;
    QCheckBox* deletedRemote_;
    QCheckBox* inactive_;
    QComboBox* days_;
    bool rendering_ = false;
};

} // namespace tandril
