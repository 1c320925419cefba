#include "gallery/Gallery.h"

#include "app/platform/ResourceLocations.h"
#include "app/shell/AboutView.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <QApplication>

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

} // namespace
} // namespace tandril::gallery
