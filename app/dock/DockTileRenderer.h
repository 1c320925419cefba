#pragma once

// Draws the application's tile: the chosen icon with a small badge in the upper right corner,
// the running count on blue, the failure count on red, or a check mark on green after success.
// Pure (QImage in, QImage out), so tests can check pixels; the badge is laid out in a 128 x 128
// space and scaled to the tile.

#include "app/dock/DockJobBadge.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tandril {

struct DockTileRenderer {
    struct Segment {
        QString text;
        QColor color;
        bool operator==(const Segment&) const = default;
    };

    static const QColor blue;
    static const QColor red;
    static const QColor green;
    static constexpr int layoutSize = 128;

    // Left to right; none for an empty badge.
    static std::vector<Segment> segments(const DockJobBadge& badge);
    // The icon scaled to `size` with the badge drawn over it.
    static QImage render(const QImage& icon, const std::optional<DockJobBadge>& badge, int size = layoutSize);
};

} // namespace tandril
