/*
 * Shows one set of rules as four check boxes and a period picker, and passes each user edit to the
 * binding. An edit goes from the widget's signal to change(), which reads the rules, alters one
 * field, writes them back and calls render(). Both functions of the binding must be set, as the
 * constructor already reads through it.
 */
#include "app/settings/StaleWorktreeRulesView.h"

#include "app/ui/AppText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tandril {

StaleWorktreeRulesView::StaleWorktreeRulesView(Binding rules, QWidget* parent)
    : QWidget(parent)
    , rules_(std::move(rules))
    , merged_(new QCheckBox(appText("staleMergedToggle", "Pull request merged")))
    , closed_(new QCheckBox(appText("staleClosedToggle", "Pull request closed")))
    , deletedRemote_(new QCheckBox(appText("staleDeletedRemoteToggle", "Remote branch deleted")))
    , inactive_(new QCheckBox(appText("staleInactiveToggle", "No commits for")))
    , days_(new QComboBox)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(merged_);
    column->addWidget(closed_);
    column->addWidget(deletedRemote_);
    auto* row = new QHBoxLayout;
    row->addWidget(inactive_);
    row->addWidget(days_);
    row->addStretch(1);
    column->addLayout(row);

    // The data is a qlonglong here and in render()'s lookup, so the stored number of days can be
    // matched to an entry.
    days_->addItem(appText("staleTwoWeeks", "2 weeks"), QVariant::fromValue<qlonglong>(14));
    days_->addItem(appText("staleThreeWeeks", "3 weeks"), QVariant::fromValue<qlonglong>(21));
    days_->addItem(appText("staleThirtyDays", "30 days"), QVariant::fromValue<qlonglong>(30));
    days_->setAccessibleName(appText("staleInactivityLabel", "Inactivity"));

    connect(merged_, &QCheckBox::toggled, this, [this](bool on) { change([on](auto& r) { r.merged = on; }); });
    connect(closed_, &QCheckBox::toggled, this, [this](bool on) { change([on](auto& r) { r.closed = on; }); });
    connect(deletedRemote_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](auto& r) { r.deletedRemote = on; }); });
    connect(inactive_, &QCheckBox::toggled, this, [this](bool on) { change([on](auto& r) { r.inactive = on; }); });
    // `activated` comes only from a user's choice, whereas `toggled` on the boxes also follows
    // setChecked() and has to be blocked in render().
    connect(days_, &QComboBox::activated, this, [this](int index) {
        std::int64_t days = days_->itemData(index).toLongLong();
        change([days](auto& r) { r.inactivityDays = days; });
    });
    render();
}

void StaleWorktreeRulesView::change(const std::function<void(StaleWorktreeRules&)>& edit)
{
    // Starts from a fresh read rather than from the widgets, so the other fields keep what the
    // binding holds now, including a number of days the picker cannot show.
    StaleWorktreeRules rules = rules_.get();
    edit(rules);
    rules_.set(rules);
    render();
}

void StaleWorktreeRulesView::render()
{
    StaleWorktreeRules rules = rules_.get();
    // Without the blockers, setChecked() would emit `toggled`, and change() would write the rules
    // back while they are being shown. They last until the end of the function, so later lines are
    // covered too. With 45 days stored, findData() gives -1 and the picker goes blank.
    const QSignalBlocker blockers[] = {QSignalBlocker(merged_), QSignalBlocker(closed_),
                                       QSignalBlocker(deletedRemote_), QSignalBlocker(inactive_),
                                       QSignalBlocker(days_)};
    merged_->setChecked(rules.merged);
    closed_->setChecked(rules.closed);
    deletedRemote_->setChecked(rules.deletedRemote);
    inactive_->setChecked(rules.inactive);
    // A number of days that no entry offers shows no entry, and stays as stored.
    days_->setCurrentIndex(days_->findData(QVariant::fromValue<qlonglong>(rules.inactivityDays)));
    // Switching the rule off only greys the picker; the number of days is kept for when it is
    // switched on again.
    days_->setEnabled(rules.inactive);
}

} // namespace tandril
