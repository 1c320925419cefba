#pragma once

// Whether an alert reads as one that destroys something: the label of its destructive button is
// drawn in the system's red, and no other button's is.

#include "app/ui/NamedColors.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandril::testing {

// How many of the image's pixels are close to `color`.
inline int pixelsNear(const QImage& source, const QColor& color)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                                 std::abs(pixel.blue() - color.blue());
            if (distance < 90) ++count;
        }
    }
    return count;
}

// Whether `button`, as it is drawn now, has its label in red (`red` true) or has no red at all.
inline ::testing::AssertionResult drawnRed(QAbstractButton* button, bool red)
{
    const int count = pixelsNear(button->grab().toImage(), SharedColors::failure());
    if (red ? count > 10 : count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << button->text().toStdString() << "\" has " << count
                                         << " red pixels";
}

// The alert's destructive button is drawn red and every other one is not.
inline ::testing::AssertionResult drawsOnlyItsDestructiveButtonRed(QMessageBox* box)
{
    bool any = false;
    for (QAbstractButton* button : box->buttons()) {
        const bool destructive = box->buttonRole(button) == QMessageBox::DestructiveRole;
        any = any || destructive;
        if (auto result = drawnRed(button, destructive); !result) return result;
    }
    if (!any) return ::testing::AssertionFailure() << "the alert has no destructive button";
    return ::testing::AssertionSuccess();
}

} // namespace tandril::testing
