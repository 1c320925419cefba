#pragma once

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QLabel>

namespace tandril {

// One line of plain text that, when it does not fit, is shortened with an ellipsis where its
// mode says (in the middle, a path keeps its root and its last folders; at the end, a sentence
// keeps its beginning) rather than being cut off through a glyph. The whole text is its tooltip
// unless told otherwise. It takes the width its layout gives it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    // Off: the label sets no tooltip, so the one of the widget around it shows.
    void setToolTipShowsFullText(bool shows);

    // As wide as the whole text, and able to shrink to an ellipsis. The layout uses them once
    // the size policy is not Ignored (the default, where the label takes the width it is given).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    bool toolTipShowsFullText_ = true;
    QString fullText_;
};

} // namespace tandril
