#include "app/ui/FocusHold.h"

#include <QApplication>

namespace tandril {

FocusHold::FocusHold(QWidget& scope)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != &scope && !scope.isAncestorOf(focused))) return;
    focused_ = focused;
    focused->clearFocus();
}

FocusHold::~FocusHold()
{
    // Whatever took the focus meanwhile was given it by the user or by the program on purpose.
    if (!focused_ || QApplication::focusWidget()) return;
    if (focused_->isVisible() && focused_->isEnabled()) focused_->setFocus(Qt::OtherFocusReason);
}

} // namespace tandril
