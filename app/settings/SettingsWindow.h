#pragma once

#include <QTabWidget>
#include <QWidget>

namespace tandril {

// The settings window: one tab per pane. Its panes are added by the features that own them.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

} // namespace tandril
