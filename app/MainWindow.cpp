#include "app/MainWindow.h"

namespace tandril {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tandril"));
    setMinimumSize(980, 620);
    resize(1120, 700);
}

} // namespace tandril
