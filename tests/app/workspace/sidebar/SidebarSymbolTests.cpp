#include "app/ui/SymbolIcon.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// The symbol as the sidebar draws it, and the rows and columns its ink covers.
struct Drawn {
    QImage image;
    explicit Drawn(const char* symbol, int size)
        : image(tintedSymbolPixmap(QString::fromLatin1(symbol), size, Qt::black, 1.0).toImage())
    {
    }
    bool ink(int x, int y) const { return qAlpha(image.pixel(x, y)) > 128; }
    // The width of the ink in row `y`, from its first to its last covered column.
    int rowWidth(int y) const
    {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (!ink(x, y)) continue;
            if (first < 0) first = x;
            last = x;
        }
        return first < 0 ? 0 : last - first + 1;
    }
    QRect bounds() const
    {
        QRect covered;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (ink(x, y)) covered |= QRect(x, y, 1, 1);
            }
        }
        return covered;
    }
};

TEST(SidebarSymbolsTest, EllipsisLiesFlatAndTheWarningIsATriangle)
{
    // The more-actions button's dots stand in a row.
    const Drawn ellipsis("ellipsis", 13);
    ASSERT_FALSE(ellipsis.image.isNull());
    EXPECT_GT(ellipsis.bounds().width(), 2 * ellipsis.bounds().height());

    // The warning narrows to a point at the top, and carries its mark: cut out of the filled
    // one, drawn in the outlined one.
    for (const char* symbol : {"exclamationmark.triangle.fill", "exclamationmark.triangle"}) {
        SCOPED_TRACE(symbol);
        const Drawn warning(symbol, 14);
        ASSERT_FALSE(warning.image.isNull());
        const QRect bounds = warning.bounds();
        EXPECT_LE(warning.rowWidth(bounds.top() + 1), bounds.width() / 3);
        EXPECT_GE(warning.rowWidth(bounds.bottom() - 1), bounds.width() * 3 / 4);
        const int middle = bounds.center().x();
        const int markRow = bounds.top() + bounds.height() / 2;
        const bool filled = std::string(symbol).ends_with(".fill");
        EXPECT_EQ(warning.ink(middle, markRow), !filled);
        EXPECT_EQ(warning.ink(middle - 2, markRow), filled);
    }
}

} // namespace
} // namespace tandril
