#include "gallery/Gallery.h"

#include "app/dock/DockTileRenderer.h"
#include "app/platform/ResourceLocations.h"
#include "app/shell/AboutView.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace tandril::gallery {
namespace {

// The About window with each Dock icon appearance, the icons read from the program's resources.
std::unique_ptr<QWidget> about(const char* appearance)
{
    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    UserDefaults::open()->setValue(QString::fromLatin1(AboutView::dockIconAppearanceKey), QString::fromLatin1(appearance));
    return std::make_unique<AboutView>();
}

Registrar standard("about-standard-icon", [](Context&) -> Rendering { return about("standard"); });
Registrar treeStump("about-tree-stump", [](Context&) -> Rendering { return about("treeStump"); });

// Back to the standard icon while the running tile (the window icon) still shows the tree stump
// with a badge: the About window shows the application's own icon, not that tile.
Registrar standardUnderATile("about-standard-icon-under-a-badged-tile", [](Context&) -> Rendering {
    const QImage stump(ResourceLocations::main().dockTileImage());
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(DockTileRenderer::render(stump, DockJobBadge{2, 1, false}))));
    UserDefaults::open()->setValue(QString::fromLatin1(AboutView::dockIconAppearanceKey), QStringLiteral("standard"));
    auto view = std::make_unique<AboutView>();
    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    return view;
});

} // namespace
} // namespace tandril::gallery
