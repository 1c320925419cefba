#pragma once

// The tool buttons of the tools strip, side by side. When they do not all fit at their full
// width their names give way, the longest first, down to an ellipsis; only when even that is
// too wide do they go on to another row. Buttons never overlap, at any width.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <vector>

namespace tandril {

class ToolButtonsLayout : public QLayout {
public:
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 6;

    // The items' rectangles within `width`, from their preferred and smallest sizes, starting
    // at the origin.
    static std::vector<QRect> arrange(const std::vector<QSize>& hints, const std::vector<QSize>& minimums, int width);

    explicit ToolButtonsLayout(QWidget* parent = nullptr);
    ~ToolButtonsLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The items shown (hidden widgets take no room) and their rectangles for a width.
    QList<QLayoutItem*> shownItems() const;
    std::vector<QRect> arrangeShown(const QList<QLayoutItem*>& shown, int width) const;

    QList<QLayoutItem*> items_;
};

} // namespace tandril
