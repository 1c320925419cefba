#include "app/MainWindow.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // No organization name: the data folder is ~/.local/share/Tandril. User defaults name their
    // organization themselves.
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    tandril::installApplicationSupportFolder();

    tandril::MainWindow window;
    window.show();
    return QApplication::exec();
}
