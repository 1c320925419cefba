#pragma once

// The editor of one set of stale-worktree rules. It owns nothing: it shows the bound value
// and writes every change through the binding at once. render() re-reads the binding.

#include <QWidget>

#include "core/StaleWorktreeRules.h"

#include <functional>

class QCheckBox;
class QComboBox;

namespace tandril {

class StaleWorktreeRulesView : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<StaleWorktreeRules()> get;
        std::function<void(const StaleWorktreeRules&)> set;
    };

    explicit StaleWorktreeRulesView(Binding rules, QWidget* parent = nullptr);

    void render();

    QCheckBox* mergedBox() const { return merged_; }
    QCheckBox* closedBox() const { return closed_; }
    QCheckBox* deletedRemoteBox() const { return deletedRemote_; }
    QCheckBox* inactiveBox() const { return inactive_; }
    QComboBox* daysPicker() const { return days_; }

private:
    void change(const std::function<void(StaleWorktreeRules&)>& edit);

    Binding rules_;
    QCheckBox* merged_;
    QCheckBox* closed_;
    QCheckBox* deletedRemote_;
    QCheckBox* inactive_;
    QComboBox* days_;
};

} // namespace tandril
