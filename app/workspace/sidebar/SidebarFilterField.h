#pragma once

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace tandril {

// The filter field above the outline: a magnifying glass and a plain text field on a rounded,
// hairline-bordered background. Every keystroke is reported at once; the window's shortcuts
// pass through it, but for the standard editing keys (app/ui/TextEditingKeys.h).
class SidebarFilterField : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFilterField(QWidget* parent = nullptr);
    ~SidebarFilterField() override;

    QString text() const { return field_->text(); }
    // Replaces the text without reporting it back.
    void setText(const QString& text);
    bool isFocused() const { return field_->hasFocus(); }
    // True moves the keyboard focus into the field; false gives it up.
    void setFocused(bool focused);
    QLineEdit* lineEdit() const { return field_; }

signals:
    void textEdited(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An enabled shortcut of the window (a menu item's, say) has this Control or Alt key.
    bool isWindowShortcut(const QKeyEvent& event) const;

    QLineEdit* field_;
};

} // namespace tandril
