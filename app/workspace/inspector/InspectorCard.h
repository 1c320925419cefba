#pragma once

#include <QFrame>

class QVBoxLayout;

namespace tandril {

// The box of every inspector card: its content stacked with 10 points between elements, 12
// points of padding, on a rounded rectangle (radius 8) filled with the control background and
// outlined in the separator colour.
class InspectorCard : public QFrame {
public:
    explicit InspectorCard(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

} // namespace tandril
