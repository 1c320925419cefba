#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include "app/ui/ContrastPreference.h"
#include "app/workspace/sidebar/SidebarEmptyStateView.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace tandril {

WorkspaceSidebarView::WorkspaceSidebarView(WorkspaceSidebarModel& model, QWidget* parent)
    : QWidget(parent), model_(model), now_([] { return Date(std::chrono::system_clock::now()); }),
      filterField_(new SidebarFilterField(this)), outline_(new SidebarOutlineView(this)),
      emptyState_(new SidebarEmptyStateView(this))
{
    // The sidebar's material: the window's own background, a shade apart from the content.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filterField_);
    auto* rows = new QWidget(this);
    auto* stack = new QGridLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(outline_, 0, 0);
    stack->addWidget(emptyState_, 0, 0); // over the outline, not over the filter field
    layout->addWidget(rows, 1);
    outline_->setAutoFillBackground(false);
    outline_->viewport()->setAutoFillBackground(false);

    connect(&model_, &WorkspaceSidebarModel::filterChanged, this, &WorkspaceSidebarView::render);
    connect(filterField_, &SidebarFilterField::textEdited, this,
            [this](const QString& text) { model_.setFilter(text.toStdString()); });
    connect(filterField_, &SidebarFilterField::focusChanged, this, &WorkspaceSidebarView::filterFocusChanged);
    render();
}

WorkspaceSidebarView::~WorkspaceSidebarView()
{
    // The children go after this object: the field losing its focus then must not reach it.
    disconnect(filterField_, nullptr, this, nullptr);
    disconnect(&model_, nullptr, this, nullptr);
}

void WorkspaceSidebarView::setInputs(SidebarInputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

void WorkspaceSidebarView::setCallbacks(SidebarCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    outline_->setCallbacks(callbacks_);
    emptyState_->setOnAddRepository(callbacks_.onAddRepository);
}

void WorkspaceSidebarView::setClock(std::function<Date()> now)
{
    now_ = std::move(now);
}

void WorkspaceSidebarView::setContrastPreference(ContrastPreference* preference)
{
    if (contrast_) disconnect(contrast_, nullptr, this, nullptr);
    contrast_ = preference;
    outline_->setIncreasedContrast(preference != nullptr && preference->isIncreased());
    if (preference != nullptr) {
        connect(preference, &ContrastPreference::changed, this,
                [this](bool increased) { outline_->setIncreasedContrast(increased); });
    }
}

void WorkspaceSidebarView::setFilterFocused(bool focused)
{
    filterField_->setFocused(focused);
}

bool WorkspaceSidebarView::isFilterFocused() const
{
    return filterField_->isFocused();
}

const std::vector<RepositoryWorktreeGroup>& WorkspaceSidebarView::displayedGroups() const
{
    return outline_->outlineModel().groups();
}

void WorkspaceSidebarView::render()
{
    const std::string& filter = model_.filter();
    const Date now = now_();
    auto groups = displayedSidebarGroups(inputs_, filter, now);
    const auto groupCount = groups.size();
    outline_->apply(std::move(groups), inputs_, filter, now);
    emptyState_->setState(sidebarOverlayState(inputs_.repositories.size(), groupCount, filter));
    filterField_->setText(QString::fromStdString(filter));
}

} // namespace tandril
