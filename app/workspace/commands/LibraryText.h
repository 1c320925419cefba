#pragma once

// The command library's text styles: the system font at a size and weight (optionally the
// monospaced design), and labels in those fonts and the palette's colours.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace tandril {

QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The tertiary text style: fainter than the secondary one, for headings that only label.
QColor tertiaryTextColor();
// A plain-text label in the system font at that size and weight, in `color` when it is valid.
QLabel* libraryLabel(const QString& text, double pointSize, QFont::Weight weight = QFont::Normal,
                     const QColor& color = QColor(), QWidget* parent = nullptr);

} // namespace tandril
