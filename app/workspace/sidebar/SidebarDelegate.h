#pragma once

// Paints the sidebar's rows from their row specs and hit-tests the buttons inside them (no
// index widgets: they would swallow the presses that select, drag and open menus).

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "app/workspace/sidebar/SidebarOutlineModel.h"

namespace tandril {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { none, disclosure, newWorktree, moreActions, retry, reselect };

    explicit SidebarDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The button of the row under `point` (row rectangle `rowRect`), if any.
    Button buttonAt(const SidebarOutlineModel::Node& node, const QRect& rowRect, const QPoint& point,
                    const QFont& base) const;
    QRect buttonRect(const SidebarOutlineModel::Node& node, const QRect& rowRect, Button button, const QFont& base) const;

    // Seconds of the running animations (spinners, the pulsing dot); the view advances it.
    void setAnimationTime(double seconds) { animationTime_ = seconds; }
    void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
    // The desktop asks for more contrast: badges get their outline.
    void setIncreasedContrast(bool increased) { increasedContrast_ = increased; }
    bool isIncreasedContrast() const { return increasedContrast_; }
    void setHovered(const QModelIndex& index, Button button);
    void clearHover() { setHovered({}, Button::none); }
    const QPersistentModelIndex& hoveredIndex() const { return hoveredIndex_; }

signals:
    // A press and release on the same enabled button of a row.
    void buttonClicked(const QModelIndex& index, tandril::SidebarDelegate::Button button, const QRect& buttonRect);
    void hoverChanged(const QModelIndex& index);

private:
    void paintHeader(QPainter& painter, const QStyleOptionViewItem& option, const SidebarOutlineModel::Node& node,
                     const RepositoryHeaderRowSpec& spec) const;
    void paintSection(QPainter& painter, const QStyleOptionViewItem& option, const SectionHeaderRowSpec& spec) const;
    void paintWorktree(QPainter& painter, const QStyleOptionViewItem& option, const WorktreeRowSpec& spec) const;
    void paintError(QPainter& painter, const QStyleOptionViewItem& option, const ErrorRowSpec& spec) const;
    void paintSpinner(QPainter& painter, const QRectF& square, const QColor& color) const;

    double animationTime_ = 0;
    bool reduceMotion_ = false;
    bool increasedContrast_ = false;
    QPersistentModelIndex hoveredIndex_;
    Button hoveredButton_ = Button::none;
    QPersistentModelIndex pressedIndex_;
    Button pressedButton_ = Button::none;
};

} // namespace tandril
