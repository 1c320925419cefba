#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace tandril {

// A caption and a value of an inspector card, the value pushed to the trailing edge. With a
// line limit of 1 a long value is shortened in the middle; with more it wraps and is cut at the
// end of its last line. The value's tooltip is always the whole value.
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

private:
    void layOutValue();

    QLabel* label_;
    QLabel* valueLabel_;
    QString value_;
    std::optional<int> lineLimit_;
};

} // namespace tandril
