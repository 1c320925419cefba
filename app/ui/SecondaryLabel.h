#pragma once

// A label of plain text in the secondary text colour, wrapping: the captions, hints and notes
// under controls; and the one way to give a widget's text a colour of its own.

#include <QString>

class QColor;
class QLabel;
class QWidget;

namespace tandril {

// Sets the colour a widget draws its text in.
void setTextColor(QWidget* widget, const QColor& color);
QLabel* secondaryLabel(const QString& text, QWidget* parent);
// Gives an existing label the secondary text colour.
void makeSecondary(QLabel* label);

} // namespace tandril
