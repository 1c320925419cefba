#pragma once

// A path shown as a person reads paths: monospaced, selectable, at most two lines, and when it
// is longer its middle gives way to "…" (the start on the first line, the end on the second),
// so the folder's own name always shows. The tooltip holds the whole path.

#include <QLabel>

namespace tandril {

class PathLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return path_; }

    // The lines shown for `width` pixels: one line, the path wrapped on two, or its start and
    // "…" with its end.
    static QStringList shownLines(const QString& path, const QFontMetrics& metrics, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QString path_;
};

} // namespace tandril
