/*
 * Builds a window of 640 by 460 around a tab widget, which the layout parents to the window and
 * resizes along with it.
 */
#include "app/settings/SettingsWindow.h"

#include "app/ui/AppText.h"

#include <QVBoxLayout>

namespace tandril {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent), tabs_(new QTabWidget)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(appText("settingsWindowTitle", "Settings"));
    tabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    resize(640, 460);
}

} // namespace tandril
