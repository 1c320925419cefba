#pragma once

// A label of plain text in the secondary text colour, wrapping: the captions, hints and notes
// under controls.

#include <QString>

class QLabel;
class QWidget;

namespace tandril {

QLabel* secondaryLabel(const QString& text, QWidget* parent);
// Gives an existing label the secondary text colour.
void makeSecondary(QLabel* label);

} // namespace tandril
