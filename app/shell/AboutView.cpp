#include "app/shell/AboutView.h"

#include "app/platform/ResourceLocations.h"
#include "app/shell/ShellWindows.h"
#include "app/ui/AppText.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace tandril {

AboutView::AboutView(BundleInfo bundle, QWidget* parent)
    : QWidget(parent)
    , bundle_(std::move(bundle))
    , icon_(new QLabel)
    , name_(new QLabel(appText("appName")))
    , version_(new QLabel(versionLine(bundle_)))
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(appText("aboutWindowTitle"));
    // A small window sized to its content: it can be closed, never resized or maximized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    icon_->setAlignment(Qt::AlignCenter);
    name_->setAlignment(Qt::AlignCenter);
    QFont title = name_->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    name_->setFont(title);
    version_->setAlignment(Qt::AlignCenter);
    version_->setTextFormat(Qt::PlainText);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* versions = new QVBoxLayout;
    versions->setSpacing(6);
    versions->addWidget(version_);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    layout->addWidget(name_);
    layout->addLayout(versions);
    layout->addStretch();
    dockIcon_ = storedDockIcon();
    renderIcon();
    // A small window of its own, closed like a dialog.
    closeOnStandardKeys(this);
}

QString AboutView::versionLine(const BundleInfo& bundle)
{
    QString shortVersion = bundle.text(BundleInfo::shortVersionKey).value_or(QStringLiteral("N/A"));
    QString build = bundle.text(BundleInfo::buildKey).value_or(QStringLiteral("N/A"));
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

DockIconAppearance AboutView::storedDockIcon()
{
    auto settings = UserDefaults::open();
    return settings->value(QLatin1String(dockIconAppearanceKey)).toString() == QLatin1String("treeStump")
               ? DockIconAppearance::treeStump
               : DockIconAppearance::standard;
}

QString AboutView::treeStumpImagePath(const BundleInfo& bundle)
{
    // The file the tile plug-in and the running tile read too.
    return ResourceLocations{bundle.resourcesFolder, {}, {}}.dockTileImage();
}

void AboutView::setDockIcon(DockIconAppearance appearance)
{
    if (dockIcon_ == appearance) return;
    dockIcon_ = appearance;
    renderIcon();
}

void AboutView::renderIcon()
{
    QPixmap picture;
    if (dockIcon_ == DockIconAppearance::treeStump) {
        // An unreadable image leaves the place empty; it is never an error.
        QFile file(treeStumpImagePath(bundle_));
        QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        picture.loadFromData(data);
        if (!picture.isNull()) picture = picture.scaledToWidth(80 * devicePixelRatioF(), Qt::SmoothTransformation);
        picture.setDevicePixelRatio(devicePixelRatioF());
    } else {
        picture = ResourceLocations::applicationIconImage().pixmap(QSize(80, 80), devicePixelRatioF());
    }
    icon_->setPixmap(picture);
    icon_->setVisible(!picture.isNull());
    // The other picture can be taller: the window follows its content, at least 400 by 260.
    setFixedSize(layout()->totalSizeHint().expandedTo(QSize(400, 260)));
}

void AboutView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The General pane writes the appearance; an open window follows when it comes forward.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) setDockIcon(storedDockIcon());
}

} // namespace tandril
