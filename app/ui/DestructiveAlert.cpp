#include "app/ui/DestructiveAlert.h"

#include "app/ui/NamedColors.h"

#include <QMessageBox>
#include <QPushButton>

namespace tandril {

void makeCancelTheDefault(QMessageBox* box, QAbstractButton* cancel)
{
    // A focused push button in a dialog answers Return itself when it is auto-default; only
    // Cancel may, so Return reaches the dialog's default (Cancel) wherever the focus is.
    for (auto* button : box->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button); push && button != cancel) push->setAutoDefault(false);
    }
    if (auto* push = qobject_cast<QPushButton*>(cancel)) box->setDefaultButton(push);
    box->setEscapeButton(cancel);
}

void styleAsDestructive(QAbstractButton* button)
{
    QPalette palette = button->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, SharedColors::failure());
    }
    button->setPalette(palette);
}

} // namespace tandril
