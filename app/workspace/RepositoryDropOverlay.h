#pragma once

#include <QWidget>

namespace tandril {

// The tinted full-area prompt shown while folders are dragged over the workspace window. It
// never takes part in hit testing, so it cannot swallow the drop or a click.
class RepositoryDropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit RepositoryDropOverlay(QWidget* parent = nullptr);

    QString prompt() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tandril
