/*
 * Resolves colours against a palette at the moment of the call. Named colours come from a fixed
 * table of light and dark pairs, system tints from pairs written into their functions, and
 * isDarkPalette() picks the side for both. The shared colours either take a role straight from the
 * application's palette or pass that palette to a system tint. Nothing chosen is stored, so a
 * palette change shows at the next call.
 */
#include "app/ui/NamedColors.h"

#include <QApplication>
#include <QHash>
#include <QPalette>

namespace tandril {
namespace {

// The single source of the palette for the functions that take none, so they agree on light or
// dark.
QPalette currentPalette()
{
    return QApplication::palette();
}

// One name's colour for each look; both are filled in, as no lookup falls back from one to the
// other.
struct Pair {
    QColor light;
    QColor dark;
};

// Values of the asset catalog, as light and dark pairs; alpha carries the translucent ones.
const QHash<QString, Pair>& table()
{
    // Built on the first call and constant afterwards, so references and iterators into it stay
    // valid. A fourth number is the alpha out of 255: the light "Hairline" is black at 26, about
    // 10 % opaque.
    static const QHash<QString, Pair> colors{
        {QStringLiteral("CardBackground"), {QColor(255, 255, 255), QColor(44, 44, 46)}},
        {QStringLiteral("Claude"), {QColor(217, 119, 87), QColor(227, 137, 107)}},
        {QStringLiteral("Codex"), {QColor(16, 163, 127), QColor(52, 199, 160)}},
        {QStringLiteral("ContentBackground"), {QColor(246, 246, 247), QColor(30, 30, 32)}},
        {QStringLiteral("DeepAccent"), {QColor(0, 88, 208), QColor(64, 156, 255)}},
        {QStringLiteral("GlobalBackground"), {QColor(238, 242, 255), QColor(36, 40, 58)}},
        {QStringLiteral("GlobalBorder"), {QColor(199, 210, 254), QColor(67, 76, 120)}},
        {QStringLiteral("GlobalText"), {QColor(55, 65, 150), QColor(165, 180, 252)}},
        {QStringLiteral("Hairline"), {QColor(0, 0, 0, 26), QColor(255, 255, 255, 31)}},
        {QStringLiteral("StripBackground"), {QColor(240, 240, 242), QColor(38, 38, 41)}},
        {QStringLiteral("TaskCardBackground"), {QColor(250, 250, 251), QColor(40, 40, 43)}},
        {QStringLiteral("TaskRunnerText"), {QColor(99, 99, 112), QColor(170, 170, 182)}},
        {QStringLiteral("TaskSectionDivider"), {QColor(0, 0, 0, 20), QColor(255, 255, 255, 26)}},
        {QStringLiteral("WarningBackground"), {QColor(255, 248, 225), QColor(58, 48, 20)}},
        {QStringLiteral("WarningBorder"), {QColor(245, 204, 102), QColor(120, 96, 36)}},
        {QStringLiteral("WarningText"), {QColor(133, 90, 0), QColor(250, 204, 102)}},
    };
    return colors;
}

} // namespace

bool isDarkPalette(const QPalette& palette)
{
    // Compares the two roles instead of using a fixed threshold. A window of (30, 30, 32) has
    // lightness 31, below white text's 255, so it is dark; equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// The name must match exactly, case included. "WarningText" gives (133, 90, 0) on a light palette
// and (250, 204, 102) on a dark one, while "warningtext" finds no entry.
QColor namedColor(const QString& name, const QPalette& palette)
{
    auto it = table().constFind(name);
    if (it == table().constEnd()) return {};
    return isDarkPalette(palette) ? it->dark : it->light;
}

QColor namedColor(const QString& name)
{
    return namedColor(name, currentPalette());
}

const QStringList& namedColorNames()
{
    static const QStringList names = [] {
        // A hash yields its keys in no dependable order, so they are sorted once here to give
        // callers a stable list.
        QStringList list = table().keys();
        list.sort();
        return list;
    }();
    return names;
}

namespace SystemColors {

// Like the other tints here, it judges the palette passed in, so a widget with its own palette can
// get a look that differs from the application's.
QColor green(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(48, 209, 88) : QColor(52, 199, 89);
}
QColor red(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}
QColor yellow(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(255, 214, 10) : QColor(255, 204, 0);
}
QColor orange(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
}
QColor purple(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(191, 90, 242) : QColor(175, 82, 222);
}
QColor gray(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(152, 152, 157) : QColor(142, 142, 147);
}

} // namespace SystemColors

namespace SharedColors {

QColor primaryText()
{
    return currentPalette().color(QPalette::WindowText);
}
// Uses the role Qt gives to hint text in empty fields, so it follows the theme without a table
// entry.
QColor secondaryText()
{
    return currentPalette().color(QPalette::PlaceholderText);
}
// The Text role is meant to be read on Base, which textBackground() returns, so the two belong
// together.
QColor consoleText()
{
    return currentPalette().color(QPalette::Text);
}
QColor success()
{
    return SystemColors::green(currentPalette());
}
QColor failure()
{
    return SystemColors::red(currentPalette());
}
QColor warning()
{
    return SystemColors::yellow(currentPalette());
}
QColor orange()
{
    return SystemColors::orange(currentPalette());
}
QColor textBackground()
{
    return currentPalette().color(QPalette::Base);
}
QColor underPageBackground()
{
    return currentPalette().color(QPalette::AlternateBase);
}
// The palette's selection background serves as the accent, so it follows the desktop theme and not
// the named table.
QColor accent()
{
    return currentPalette().color(QPalette::Highlight);
}

} // namespace SharedColors

} // namespace tandril
