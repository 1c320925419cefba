/*
 * Lays out the tool list beside a stack that shows either the empty state or one editor, and keeps
 * both in step with ToolSettingsModel. User moves go to the model first; its signals come back to
 * renderTools and renderSelection, which update the list and decide whether the editor is kept,
 * replaced or removed. Because the list is changed by the user and by the model, syncingSelection_
 * marks the model's own updates. Mouse events on a row's delete button are caught before the list
 * sees them and lead to a confirmation box.
 */
#include "app/settings/tools/ToolSettingsPane.h"

#include "app/settings/tools/ToolEditorView.h"
#include "app/settings/tools/ToolSettingsRow.h"
#include "app/ui/AppText.h"
#include "app/ui/DestructiveAlert.h"
#include "app/ui/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tandril {
namespace {

// A side of the split: the control background in a rounded, outlined box.
QFrame* sideBox()
{
    // Created without a parent; the splitter takes ownership when the box is added to it.
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setBackgroundRole(QPalette::Base);
    box->setAutoFillBackground(true);
    return box;
}

QWidget* makeEmptyState()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("toolsEmptyState"));
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("wrench.and.screwdriver")).pixmap(QSize(40, 40)));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(appText("toolsSelectionEmptyTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(
        appText("toolsSelectionEmptyDescription"));
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    auto* layout = new QVBoxLayout(empty);
    // Equal stretches above and below keep the content vertically centred.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch(1);
    return empty;
}

} // namespace

ToolSettingsPane::ToolSettingsPane(ToolSettingsModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    listModel_ = new ToolListModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("toolList"));
    list_->setModel(listModel_);
    // Parented to the list because setItemDelegate does not take ownership.
    auto* delegate = new ToolSettingsRowDelegate(list_);
    list_->setItemDelegate(delegate);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // Item views receive their mouse events on the viewport, so a filter on the list itself would
    // miss them.
    list_->viewport()->installEventFilter(this);
    // A click is the row's select action; keys only move the list's selection.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto row = static_cast<std::size_t>(index.row());
        // Needed besides currentChanged: clicking the row that is already current changes no
        // index, and only select() drops a tool being created.
        if (row < listModel_->tools().size()) model_->select(listModel_->tools()[row]);
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Without this check, renderSelection's own index changes would be sent back to the model
        // as if the user had moved.
        if (syncingSelection_) return;
        const auto row = static_cast<std::size_t>(current.row());
        // An invalid index has row -1, which the cast turns into a huge number; isValid() rejects
        // it before the bounds check.
        if (current.isValid() && row < listModel_->tools().size()) model_->setSelectedToolID(listModel_->tools()[row].id);
    });

    addButton_ = new QPushButton(symbolIcon(QStringLiteral("plus")), appText("toolAddAction"));
    addButton_->setObjectName(QStringLiteral("addTool"));
    addButton_->setFlat(true);
    connect(addButton_, &QPushButton::clicked, this, [this] { model_->addTool(); });
    auto* bottomBar = new QHBoxLayout;
    bottomBar->setContentsMargins(10, 8, 10, 8);
    bottomBar->addWidget(addButton_);
    bottomBar->addStretch(1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* listSide = sideBox();
    listSide->setMinimumWidth(240);
    listSide->setMaximumWidth(340);
    auto* listLayout = new QVBoxLayout(listSide);
    listLayout->setContentsMargins(1, 1, 1, 1);
    listLayout->setSpacing(0);
    listLayout->addWidget(list_, 1);
    listLayout->addWidget(divider);
    listLayout->addLayout(bottomBar);

    emptyState_ = makeEmptyState();
    detail_ = new QStackedWidget;
    // The first page added becomes the current one, so the empty state shows until an editor is
    // added.
    detail_->addWidget(emptyState_);
    auto* detailSide = sideBox();
    detailSide->setMinimumWidth(560);
    auto* detailLayout = new QVBoxLayout(detailSide);
    detailLayout->setContentsMargins(1, 1, 1, 1);
    detailLayout->addWidget(detail_);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(listSide);
    split->addWidget(detailSide);
    // Only the detail side has a stretch factor, so it takes the extra width when the window
    // grows.
    split->setStretchFactor(1, 1);
    split->setSizes({280, 600});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(split);

    connect(model_, &ToolSettingsModel::toolsChanged, this, &ToolSettingsPane::renderTools);
    connect(model_, &ToolSettingsModel::selectionChanged, this, &ToolSettingsPane::renderSelection);
    // Runs after the connections, so a selection made here already renders. The rows are still
    // missing at that point, which is why renderTools follows in any case: it fills them and
    // mirrors the selection again.
    model_->ensureSelection();
    renderTools();
}

// Members are destroyed before the QWidget base deletes its children, so without this explicit
// delete editorModel_ would go before the view that points to it.
ToolSettingsPane::~ToolSettingsPane()
{
    // The editor view reads its model until it is gone.
    delete editorView_;
    editorView_ = nullptr;
}

ToolEditorView* ToolSettingsPane::editor() const
{
    return editorView_;
}

void ToolSettingsPane::renderTools()
{
    // The rows come first, because renderSelection looks up the selected id among them; a tool
    // just added would otherwise not be found.
    listModel_->setTools(model_->tools());
    renderSelection();
}

void ToolSettingsPane::renderSelection()
{
    {
        // Mirror the model's selection into the list without it counting as the user's move.
        syncingSelection_ = true;
        // The row is -1 both when nothing is selected, as during creation of a tool, and when the
        // id is not in the list.
        const int row = model_->selectedToolID() ? listModel_->rowOf(*model_->selectedToolID()) : -1;
        if (row >= 0) {
            list_->selectionModel()->setCurrentIndex(listModel_->index(row), QItemSelectionModel::ClearAndSelect);
        } else {
            list_->selectionModel()->clearSelection();
            // clearSelection leaves the current index in place. If it stayed, pressing that same
            // row again would not raise currentChanged.
            list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        syncingSelection_ = false;
    }

    // The editor is kept while it edits the same tool (a new tool stored under its own id
    // included), so its state and the focus survive each save.
    auto edited = model_->editedTool();
    if (!edited) {
        editorToolID_.reset();
        detail_->setCurrentWidget(emptyState_);
        if (editorView_) {
            detail_->removeWidget(editorView_);
            editorView_->deleteLater();
            editorView_ = nullptr;
        }
        editorModel_.reset();
        return;
    }
    if (editorToolID_ != edited->id || !editorView_) {
        // The old view is deleted before the assignment below destroys the model it points to.
        if (editorView_) {
            detail_->removeWidget(editorView_);
            delete editorView_;
        }
        editorModel_ = model_->makeEditor();
        editorView_ = new ToolEditorView(editorModel_.get());
        detail_->addWidget(editorView_);
        editorToolID_ = edited->id;
    } else {
        // A name typed in the editor comes back here through toolsChanged. Only the title is
        // passed on, so the input under way is not reloaded.
        editorModel_->setTitle(model_->editorTitle());
    }
    detail_->setCurrentWidget(editorView_);
}

bool ToolSettingsPane::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (watched == list_->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick)) {
        // The cast is valid because the type check above admits only mouse button events.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = list_->indexAt(position);
        // visualRect and the event position are both in viewport coordinates, so they compare
        // directly.
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            ToolSettingsRowDelegate::deleteButtonRect(list_->visualRect(index)).contains(position)) {
            // Press and double click are swallowed without effect; the release is what asks.
            // Returning true keeps each of them from the list, so no clicked signal follows
            // either.
            if (type == QEvent::MouseButtonRelease) confirmDeletion(index.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolSettingsPane::confirmDeletion(int row)
{
    // One box at a time: a double click on the button brings two releases, and the second finds
    // confirmation_ set. The QPointer turns null when the closed box is destroyed, which allows
    // the next one.
    if (row < 0 || row >= static_cast<int>(listModel_->tools().size()) || confirmation_) return;
    // Copied, because the list may change while the box is open. Deletion goes by the tool's id,
    // so a shifted row does not matter.
    const WorkspaceTool tool = listModel_->tools()[static_cast<std::size_t>(row)];
    confirmation_ = new QMessageBox(this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setIcon(QMessageBox::Warning);
    // Keeps a tool name that contains markup from being rendered as rich text.
    confirmation_->setTextFormat(Qt::PlainText);
    confirmation_->setText(appText("deleteNamedItemConfirmation",
                                   {ToolListModel::displayName(tool).toStdString()}));
    confirmation_->setInformativeText(
        appText("toolDeleteDescription"));
    auto* remove = confirmation_->addButton(appText("toolDeleteAction"), QMessageBox::DestructiveRole);
    styleAsDestructive(remove);
    makeCancelTheDefault(confirmation_, confirmation_->addButton(appText("cancelAction"), QMessageBox::RejectRole));
    // Only the remove button acts; cancelling needs no handler.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, remove, tool](QAbstractButton* button) {
        if (button == remove) model_->deleteToolAndMoveSelection(tool);
    });
    // Returns at once, so the answer arrives through buttonClicked and not as a return value.
    confirmation_->open();
}

} // namespace tandril
