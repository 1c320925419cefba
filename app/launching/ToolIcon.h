#pragma once

// The square icons of a configured tool and of a discovered one: the icon the desktop shows
// for the tool's application or program file, stretched to the size and clipped to a rounded
// square whose corner radius is 18 percent of the side. Looked up afresh each time.

#include "core/ToolDiscoveryResult.h"
#include "core/WorkspaceTool.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include <string>

namespace tandril {

inline constexpr double toolIconCornerRatio = 0.18;

// A desktop entry's icon (by theme name or image path), else the file's own icon by its type.
QIcon applicationFileIcon(const std::string& path);
// The icon of a tool: its host application, else its executable; with no path at all, the
// "terminal" symbol for an executable tool and the "app" symbol for an application.
QIcon toolIcon(const WorkspaceTool& tool);
// The icon of a discovery result: its host application, else its executable (no symbol).
QIcon discoveryIcon(const ToolDiscoveryResult& result);
// The icon drawn at `size` logical pixels in a rounded square.
QPixmap roundedIconPixmap(const QIcon& icon, int size, qreal devicePixelRatio);

class ToolIconView : public QLabel {
public:
    ToolIconView(const WorkspaceTool& tool, int size, QWidget* parent = nullptr);
    void setTool(const WorkspaceTool& tool);

private:
    int size_;
};

class DiscoveryIconView : public QLabel {
public:
    DiscoveryIconView(const ToolDiscoveryResult& result, int size, QWidget* parent = nullptr);

private:
    int size_;
};

} // namespace tandril
