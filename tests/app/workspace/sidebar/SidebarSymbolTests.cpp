#include "app/ui/SymbolIcon.h"
#include "app/workspace/AppTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// The symbol as the sidebar draws it, and the rows and columns its ink covers.
struct Drawn {
    QImage image;
    explicit Drawn(const char* symbol, int size, const QColor& tint = Qt::black)
        : image(tintedSymbolPixmap(QString::fromLatin1(symbol), size, tint, 1.0).toImage())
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

// The repository's symbol is a book standing up, its spine down the left side: an outlined
// cover, or a filled one with the spine set off, in whatever colour it is drawn.
TEST(SidebarSymbolsTest, TheRepositorySymbolIsABookWithItsSpineOnTheLeft)
{
    const QColor tint(200, 40, 40);
    for (const char* symbol : {"book.closed", "book.closed.fill"}) {
        for (int size : {13, 32}) {
            SCOPED_TRACE(std::string(symbol) + " at " + std::to_string(size));
            const Drawn book(symbol, size, tint);
            ASSERT_FALSE(book.image.isNull());
            const QRect bounds = book.bounds();
            ASSERT_FALSE(bounds.isEmpty());
            EXPECT_GT(bounds.height(), bounds.width()); // standing, not lying like a folder
            EXPECT_GE(bounds.height(), size * 3 / 4);
            const bool filled = std::string(symbol).ends_with(".fill");
            // Down the middle of its height: the spine inked, then the cover's face, hollow or full.
            int spineRows = 0;
            int setOff = 0;
            int faceRows = 0;
            const int top = bounds.top() + bounds.height() / 5;
            const int bottom = bounds.bottom() - bounds.height() / 5;
            for (int y = top; y <= bottom; ++y) {
                if (book.ink(bounds.left(), y) && book.ink(bounds.left() + 1, y)) ++spineRows;
                bool gap = false;
                for (int x = bounds.left() + 2; x < bounds.left() + bounds.width() / 2; ++x) gap = gap || !book.ink(x, y);
                if (gap) ++setOff;
                if (book.ink(bounds.center().x() + 1, y) == filled) ++faceRows;
            }
            const int rows = bottom - top + 1;
            EXPECT_EQ(spineRows, rows);
            EXPECT_EQ(setOff, rows) << "the spine stands apart from the cover's face";
            EXPECT_EQ(faceRows, rows);
            EXPECT_TRUE(testing::isNearColor(testing::inkOf(book.image), tint)) << testing::inkOf(book.image).name().toStdString();
        }
    }
}

} // namespace
} // namespace tandril
