/*
 * Fills the place of the workspace after a failed load or save with the cause, a notice and two
 * buttons. The operation given to the constructor picks the title and the label of the retry
 * button. A retry runs through the callback handed in; its progress and failure sit in two members
 * that render copies into the widgets, so a change to them has to be followed by render. Revealing
 * the data picks a path from the store and hands it to a replaceable function.
 */
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"

#include "app/platform/FileViewer.h"
#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include "core/store/WorkspaceStateStore.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace tandril {
namespace {

// "externaldrive.badge.exclamationmark": the drive with the warning triangle over its lower
// trailing corner, cut free of the drive by a ring of the window's colour.
QPixmap driveWithWarningBadge(int size, qreal devicePixelRatio, const QColor& background)
{
    // Sized in device pixels but painted in logical ones: size 48 at ratio 2 gives 96 by 96
    // pixels, drawn on as 48 by 48.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    symbolIcon(QStringLiteral("externaldrive")).paint(&painter, QRect(0, 0, size, size));
    // The badge takes the lower right quarter: for size 48 it is 24 wide and starts at (24, 24).
    const int badge = size / 2;
    const QRect corner(size - badge, size - badge, badge, badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // For size 48 the disc spans 22 to 49 across and 23 to 49 down, with the part beyond 48
    // clipped. It has to come after the drive, which it covers, and before the triangle, which
    // lies on it.
    painter.drawEllipse(QRectF(corner).adjusted(-2, -1, 1, 1));
    symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).paint(&painter, corner);
    return pixmap;
}

} // namespace

WorkspaceStateRecoveryView::WorkspaceStateRecoveryView(Operation operation, std::exception_ptr error,
                                                       std::shared_ptr<WorkspaceStateStore> store, Retry retry,
                                                       QWidget* parent)
    : QWidget(parent)
    , operation_(operation)
    , store_(std::move(store))
    , retry_(std::move(retry))
    , revealer_(&WorkspaceStateRecoveryView::revealInFileViewer)
{
    bool load = operation == Operation::load;
    setMinimumSize(720, 480);

    icon_ = new QLabel;
    icon_->setPixmap(driveWithWarningBadge(48, devicePixelRatioF(), palette().color(QPalette::Window)));
    icon_->setAlignment(Qt::AlignHCenter);

    title_ = new QLabel(load ? appText("workspaceLoadFailedTitle")
                             : appText("workspaceSaveFailedTitle"));
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignHCenter);

    errorText_ = new QLabel(QString::fromStdString(workspaceStoreErrorDescription(error)));
    notice_ = new QLabel(appText("workspaceWritesStopped"));
    notice_->setForegroundRole(QPalette::PlaceholderText);
    actionErrorText_ = new QLabel;
    QPalette red = actionErrorText_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    actionErrorText_->setPalette(red);
    // Error messages can hold characters such as < or &, which plain text mode shows as they are
    // instead of reading them as markup. Selectable text lets the user copy the message.
    for (QLabel* label : {errorText_, notice_, actionErrorText_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    // At most 620 wide, centred between stretches: a layout that aligns a wrapping label itself
    // gives it the height of the full width's lines, which cuts a longer message off.
    auto* column = new QWidget;
    column->setMaximumWidth(620);
    auto* description = new QVBoxLayout(column);
    description->setContentsMargins(0, 0, 0, 0);
    description->setSpacing(8);
    description->addWidget(errorText_);
    description->addWidget(notice_);
    description->addWidget(actionErrorText_);
    auto* centred = new QHBoxLayout;
    // The column takes the width first, up to its maximum; the spacers share the rest. With 1000
    // available it gets 620 and each side 190.
    centred->addStretch(0);
    centred->addWidget(column, 1);
    centred->addStretch(0);

    retryButton_ = new QPushButton(load ? appText("workspaceReloadAction")
                                        : appText("workspaceResaveAction"));
    retryButton_->setDefault(true);
    revealButton_ = new QPushButton(appText("workspaceRevealDataAction"));
    connect(retryButton_, &QPushButton::clicked, this, &WorkspaceStateRecoveryView::retry);
    connect(revealButton_, &QPushButton::clicked, this, &WorkspaceStateRecoveryView::revealData);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(retryButton_);
    actions->addWidget(revealButton_);
    actions->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addLayout(centred);
    layout->addSpacing(12);
    layout->addLayout(actions);
    layout->addStretch();
    // Comes last because it uses the buttons and the action error label. It also hides that label,
    // which is still empty.
    render();
}

// Replaces the main cause and leaves the message of the last failed retry, if there is one, in
// place.
void WorkspaceStateRecoveryView::setError(std::exception_ptr error)
{
    errorText_->setText(QString::fromStdString(workspaceStoreErrorDescription(error)));
}

// Brings the widgets in line with the working flag and the action error. Both buttons are disabled
// during a retry, and the error label takes no room while there is no error.
void WorkspaceStateRecoveryView::render()
{
    retryButton_->setEnabled(!isWorking_);
    revealButton_->setEnabled(!isWorking_);
    actionErrorText_->setVisible(actionError_.has_value());
    actionErrorText_->setText(actionError_.value_or(QString()));
}

void WorkspaceStateRecoveryView::retry()
{
    // A call during a running retry is dropped, so the operation is not started twice.
    if (isWorking_ || !retry_) return;
    // Set before the callback is called, since that may report its result before it returns; set
    // afterwards, the flag would stay on and the buttons disabled.
    isWorking_ = true;
    actionError_.reset();
    render();
    // The result may arrive after the view was destroyed. The guarded pointer is null then, and
    // the result is ignored.
    QPointer<WorkspaceStateRecoveryView> self(this);
    retry_([self](std::exception_ptr error) {
        if (!self) return;
        if (error) self->actionError_ = QString::fromStdString(workspaceStoreErrorDescription(error));
        // Success and failure both enable the buttons again. On success no action error shows,
        // because it was cleared at the start.
        self->isWorking_ = false;
        self->render();
    });
}

std::optional<std::string> WorkspaceStateRecoveryView::revealTarget(const WorkspaceStateStore& store)
{
    for (const auto& path : {store.databaseFileURL(), store.migrationBackupURL(), store.legacyFileURL()}) {
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // missing and the next one is tried.
        std::error_code error;
        if (std::filesystem::exists(path, error)) return path;
    }
    return std::nullopt;
}

void WorkspaceStateRecoveryView::revealData()
{
    auto target = revealTarget(*store_);
    // Derived from the path's text, so it works when the database itself is missing:
    // /data/app/state.db gives /data/app.
    QString folder = QFileInfo(QString::fromStdString(store_->databaseFileURL())).absolutePath();
    revealer_(target ? std::optional(QString::fromStdString(*target)) : std::nullopt, folder);
}

void WorkspaceStateRecoveryView::revealInFileViewer(const std::optional<QString>& file, const QString& folder)
{
    if (file) {
        // Qualified to reach the free function; the bare name would find this member.
        tandril::revealInFileViewer(*file);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace tandril
