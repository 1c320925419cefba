#pragma once

#include <QScrollArea>

namespace tandril {

// A vertical scroll area whose content never reflows when its scroll bar comes and goes: the
// scroll bar's width is always reserved, unless the style's scroll bars overlay the content.
class StableGutterScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit StableGutterScrollView(QWidget* content, QWidget* parent = nullptr);

    // The reserved width: 0 for overlay scroll bars, else the style's scroll bar width.
    int gutterWidth() const;
    // The content's width for an offered width: never negative.
    static int contentWidth(int offeredWidth, int gutter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();
};

} // namespace tandril
