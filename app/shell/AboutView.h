#pragma once

#include "app/dock/DockIconAppearance.h"
#include "app/shell/BundleInfo.h"

#include <QWidget>

class QLabel;

namespace tandril {

// The About window's content: the icon the Dock shows, the application's name and its version
// with build number.
class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* dockIconAppearanceKey = "TandrilDockIconAppearance";

    explicit AboutView(BundleInfo bundle = BundleInfo::main(), QWidget* parent = nullptr);

    // "<short version> (<build>)", "N/A" for a value that is missing or not text.
    static QString versionLine(const BundleInfo& bundle);
    // The stored appearance: tree stump only for exactly "treeStump".
    static DockIconAppearance storedDockIcon();
    // The tree-stump image's file in the bundle's resources.
    static QString treeStumpImagePath(const BundleInfo& bundle);

    void setDockIcon(DockIconAppearance appearance);
    DockIconAppearance dockIcon() const { return dockIcon_; }
    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void renderIcon();

    BundleInfo bundle_;
    DockIconAppearance dockIcon_ = DockIconAppearance::standard;
    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
};

} // namespace tandril
