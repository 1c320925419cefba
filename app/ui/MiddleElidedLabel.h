#pragma once

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QLabel>

namespace tandril {

// One line of plain text that, when its text does not fit, keeps the text's beginning and end
// with an ellipsis in the middle (a path keeps its root and its last folders), rather than being
// cut off at the end. The whole text is its tooltip. It takes the width its layout gives it.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace tandril
