#pragma once

// Keys pressed right after a click, as the user types them: to whatever has the keyboard.

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace tandril::testing {

// Each key to the window in front, to its focus widget whichever that is (none: the window).
inline void typeToTheFront(const QString& keys)
{
    for (QChar key : keys) {
        QWindow* front = QGuiApplication::focusWindow();
        ASSERT_TRUE(front);
        QTest::keyClick(front, key.toLatin1());
    }
}

// Where the keyboard is, for a failure message: the widget's class and what names it (a field's
// text, a button's label or tip, else its object or accessible name).
inline std::string focusDescription()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return "nothing";
    QString name;
    if (auto* field = qobject_cast<QLineEdit*>(focused)) {
        name = "the field holding " + field->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(focused); button && !button->text().isEmpty()) {
        name = button->text();
    } else {
        name = !focused->toolTip().isEmpty()      ? focused->toolTip()
               : !focused->objectName().isEmpty() ? focused->objectName()
                                                  : focused->accessibleName();
    }
    return std::string(focused->metaObject()->className()) + " “" + name.toStdString() + "”";
}

} // namespace tandril::testing
