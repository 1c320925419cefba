#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("io.corvell"));
    QApplication::setApplicationName(QStringLiteral("Tandril"));

    tandril::MainWindow window;
    window.show();
    return QApplication::exec();
}
