#pragma once

#include <QPointer>
#include <QWidget>

namespace tandril {

// A widget hidden or given another parent while it holds the keyboard focus hands the focus to
// the next widget of the window's chain, which may be a text field the user never clicked: the
// next key would type into it. Held around such a rearrangement of `scope`, this takes the focus
// out of `scope` first and gives it back afterwards to the same widget when it is still shown and
// enabled; otherwise no widget has the focus. Focus outside `scope` is left alone.
class FocusHold {
public:
    explicit FocusHold(QWidget& scope);
    ~FocusHold();
    FocusHold(const FocusHold&) = delete;
    FocusHold& operator=(const FocusHold&) = delete;

private:
    QPointer<QWidget> focused_;
};

} // namespace tandril
