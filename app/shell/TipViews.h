#pragma once

#include "app/shell/TandrilTips.h"
#include "app/ui/DisplayCompositing.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;

namespace tandril {

// A tip shown in place in a view: symbol, title, message, its actions and a close button. It
// hides itself while the tip should not show, counts one display each time it comes on screen,
// and closing it retires the tip for good.
class InlineTipView : public QFrame {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(const QString& actionIdentifier)>;
    InlineTipView(TipEngine& engine, const Tip& tip, ActionHandler onAction, QWidget* parent = nullptr);

    const Tip& tip() const { return tip_; }
    // Shown only while the tip should show.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    bool wanted() const;

    TipEngine& engine_;
    Tip tip_;
    ActionHandler onAction_;
    bool counted_ = false;
};

// A tip shown as a popover beside the control it explains, while the tip should show and the
// presenter allows it, and never over another open popup or while its window is not in front
// (it waits for them). It
// closes when clicked away or closed; closing retires the tip. On a
// display that does not composite (`displayComposites` false) it is drawn opaque whatever the
// style asks for: there a translucent window shows as a black box.
class PopoverTip : public QObject {
    Q_OBJECT
public:
    PopoverTip(TipEngine& engine, const Tip& tip, QWidget* anchor,
               std::function<bool()> displayComposites = &tandril::displayComposites);
    ~PopoverTip() override;

    // The presenter's own condition (a flag of the view); the tip shows only while it holds.
    void setAllowed(bool allowed);
    bool isShowing() const;
    QWidget* popover() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    TipEngine& engine_;
    Tip tip_;
    QPointer<QWidget> anchor_;
    // The open popup the tip waits for, or its window while another is in front.
    QPointer<QWidget> heldBy_;
    QPointer<QWidget> watchedWindow_;
    std::function<bool()> displayComposites_;
    bool allowed_ = false;
    QPointer<QFrame> popover_;
};

} // namespace tandril
