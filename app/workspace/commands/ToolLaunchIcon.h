#pragma once

// The leading image of a tool's launch button: the tool's own icon while it has no launch state
// in the selected worktree, else the state (a busy indicator, a green check, a red cross) in
// the same 17 x 17 square, so the text beside it never moves.

#include "app/launching/ToolLaunchSnapshot.h"
#include "core/WorkspaceTool.h"

#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;
class QTimer;

namespace tandril {

class ToolLaunchIcon : public QWidget {
public:
    static constexpr int side = 17;
    enum class Content { toolIcon, progress, succeeded, failed };

    ToolLaunchIcon(const WorkspaceTool& tool, std::optional<ToolLaunchSnapshot::State> state, QWidget* parent = nullptr);
    void setInputs(const WorkspaceTool& tool, std::optional<ToolLaunchSnapshot::State> state);

    static Content content(const std::optional<ToolLaunchSnapshot::State>& state);
    Content currentContent() const { return content_; }
    // Whether the spinner turns: only while it is shown and motion is welcome.
    bool isSpinning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();
    void drawSpinner();

    QStackedLayout* stack_;
    QLabel* icon_;
    QLabel* spinner_;
    QLabel* symbol_;
    QTimer* spinnerTimer_;
    int spinnerFrame_ = 0;
    Content content_ = Content::toolIcon;
};

} // namespace tandril
