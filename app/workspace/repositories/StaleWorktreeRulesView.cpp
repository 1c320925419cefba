/*
 * Mirrors one rules value in four check boxes and a period picker. A control's signal copies the
 * current value, changes one field and passes it to write(), which drops echoes and values that
 * change nothing, repaints through setRules() and then tells the owner. Rules set from outside
 * through setRules() do not reach the change handler.
 */
#include "app/workspace/repositories/StaleWorktreeRulesView.h"

#include "app/ui/AppText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandril {

StaleWorktreeRulesView::StaleWorktreeRulesView(StaleWorktreeRules rules, ChangeHandler onChange, QWidget* parent)
    : QWidget(parent), rules_(rules), onChange_(std::move(onChange))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    merged_ = new QCheckBox(appText("staleMergedToggle"), this);
    closed_ = new QCheckBox(appText("staleClosedToggle"), this);
    deletedRemote_ = new QCheckBox(appText("staleDeletedRemoteToggle"), this);
    layout->addWidget(merged_);
    layout->addWidget(closed_);
    layout->addWidget(deletedRemote_);
    auto* row = new QHBoxLayout;
    inactive_ = new QCheckBox(appText("staleInactiveToggle"), this);
    days_ = new QComboBox(this);
    days_->setAccessibleName(appText("staleInactivityLabel"));
    // The days travel as item data, so lookups depend on neither wording nor position: picking the
    // second entry yields 21.
    days_->addItem(appText("staleTwoWeeks"), 14);
    days_->addItem(appText("staleThreeWeeks"), 21);
    days_->addItem(appText("staleThirtyDays"), 30);
    row->addWidget(inactive_);
    row->addWidget(days_);
    row->addStretch(1);
    layout->addLayout(row);

    connect(merged_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = rules_;
        value.merged = on;
        write(value);
    });
    connect(closed_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = rules_;
        value.closed = on;
        write(value);
    });
    connect(deletedRemote_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = rules_;
        value.deletedRemote = on;
        write(value);
    });
    connect(inactive_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = rules_;
        value.inactive = on;
        write(value);
    });
    // activated fires for a user's choice only, unlike toggled, which setChecked() also sets off.
    connect(days_, &QComboBox::activated, this, [this](int index) {
        auto value = rules_;
        value.inactivityDays = days_->itemData(index).toInt();
        write(value);
    });
    setRules(rules);
}

void StaleWorktreeRulesView::setRules(const StaleWorktreeRules& rules)
{
    rules_ = rules;
    // setChecked() emits toggled when it flips a box. The flag makes write() ignore that, and as
    // rules_ is already assigned, the echoed value would equal it anyway.
    rendering_ = true;
    merged_->setChecked(rules.merged);
    closed_->setChecked(rules.closed);
    deletedRemote_->setChecked(rules.deletedRemote);
    inactive_->setChecked(rules.inactive);
    // A stored period that is none of the offered ones shows no entry and stays as it is.
    days_->setCurrentIndex(days_->findData(static_cast<int>(rules.inactivityDays)));
    // Unticking the box only disables the picker; the period is kept for when it is ticked again.
    days_->setEnabled(rules.inactive);
    rendering_ = false;
}

void StaleWorktreeRulesView::write(StaleWorktreeRules rules)
{
    // Picking the entry that is already current ends here, without a call to the owner.
    if (rendering_ || rules == rules_) return;
    setRules(rules);
    if (onChange_) onChange_(rules_);
}

} // namespace tandril
