#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace tandril {

// The part of `value` that a selection of `length` characters from `start` in `shown` stands
// for, where `shown` is `value` wrapped onto lines and shortened with an ellipsis: an ellipsis
// stands for everything it hides, a line break for the spaces it replaced.
QString sourceOfShownSelection(const QString& shown, const QString& value, int start, int length);

// A caption and a value of an inspector card, the value pushed to the trailing edge and both on
// one first baseline. With a line limit of 1 a long value is shortened in the middle; with more
// it wraps and is cut at the end of its last line. The value's tooltip is always the whole value,
// and copying a selected value copies what the selection stands for, not the shortened text.
class InspectorRow : public QWidget {
public:
    InspectorRow(const QString& label, const QString& value, bool monospaced, std::optional<int> lineLimit,
                 QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return value_; }
    QString shownValue() const;
    QString label() const;
    void setValueSelectable(bool selectable);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOutValue();
    // The selected part of the value, whole where the shown text is shortened.
    QString selectedValue() const;
    void showValueMenu(const QPoint& globalPosition);

    QLabel* label_;
    QLabel* valueLabel_;
    QString value_;
    std::optional<int> lineLimit_;
};

} // namespace tandril
