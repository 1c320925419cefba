#pragma once

#include <QMainWindow>

namespace tandril {

// The "main" scene. For now an empty window; the workspace content arrives with the shell.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace tandril
