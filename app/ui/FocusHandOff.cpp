#include "app/ui/FocusHandOff.h"

#include "app/ui/FocusHold.h"

#include <QWidget>

namespace tandril {

void setEnabledWithoutFocusHandOff(QWidget& widget, bool enabled)
{
    if (enabled || !widget.isEnabled()) {
        widget.setEnabled(enabled);
        return;
    }
    // The hold takes the focus out first and gives it back to no disabled widget.
    FocusHold hold(widget);
    widget.setEnabled(false);
}

} // namespace tandril
