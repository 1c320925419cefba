/*
 * Registers one picture: the repository error card with a message too long for a single line.
 */
#include "Gallery.h"

#include "app/workspace/sidebar/RepositorySidebarErrorView.h"

#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// The card above the repository page, as the window pads it.
Registrar repositoryError("repository-refresh-error", [](Context&) -> Rendering {
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(16, 16, 16, 16);
    // Both callbacks are empty, as nothing is clicked while the picture is taken.
    auto* card = new RepositorySidebarErrorView([] {}, [] {});
    card->setError("fatal: cannot change to '/Users/ada/src/atlas': No such file or directory. The folder may have "
                   "been moved or deleted, or the volume that holds it is not mounted right now; locate it again "
                   "or retry once it is back.");
    layout->addWidget(card);
    // Takes the height left under the card, which would otherwise be stretched to fill the
    // picture.
    layout->addStretch(1);
    return host;
}, QSize(520, 200));

} // namespace
} // namespace tandril::gallery
