/*
 * Draws a chat agent's icon, either as a widget or straight into another widget's painter.
 * paintEvent hands its square to the static paint, which first asks applicationIcon for the
 * desktop application's icon and otherwise fills a rounded tile and puts the symbol, or a letter,
 * on top. The widget keeps just the provider and its fixed size, so setProvider needs a repaint
 * but no new layout.
 */
#include "app/workspace/inspector/ChatProviderIcon.h"

#include "app/ui/NamedColors.h"
#include "app/ui/SymbolIcon.h"

#include "platform/Subprocess.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <QPainter>
#include <QPainterPath>

namespace tandril {

namespace {

// The desktop-file ids of the agents' desktop applications: their application identifiers.
const char* applicationIdentifier(ChatSession::Provider provider)
{
    // With no default label, a compiler that checks switches can point out a provider added later;
    // the return below covers a value outside the enum.
    switch (provider) {
    case ChatSession::Provider::claude: return "com.anthropic.claudefordesktop.desktop";
    case ChatSession::Provider::codex: return "com.openai.codex.desktop";
    // Null makes applicationIcon return a null icon, so these two are drawn as the coloured tile.
    case ChatSession::Provider::copilot:
    case ChatSession::Provider::copilotVSCode: return nullptr;
    }
    return nullptr;
}

} // namespace

ChatProviderIcon::ChatProviderIcon(ChatSession::Provider provider, int size, QWidget* parent)
    : QWidget(parent), provider_(provider), size_(size)
{
    setFixedSize(size, size);
    setAccessibleName(QString::fromStdString(displayName(provider)));
}

void ChatProviderIcon::setProvider(ChatSession::Provider provider)
{
    if (provider == provider_) return;
    provider_ = provider;
    setAccessibleName(QString::fromStdString(displayName(provider)));
    update();
}

QColor ChatProviderIcon::fill(ChatSession::Provider provider, const QPalette& palette)
{
    switch (provider) {
    case ChatSession::Provider::claude: return namedColor(QStringLiteral("Claude"), palette);
    case ChatSession::Provider::codex: return namedColor(QStringLiteral("Codex"), palette);
    case ChatSession::Provider::copilot:
    case ChatSession::Provider::copilotVSCode: return isDarkPalette(palette) ? QColor(94, 92, 230) : QColor(88, 86, 214);
    }
    return {};
}

QString ChatProviderIcon::symbolName(ChatSession::Provider provider)
{
    switch (provider) {
    case ChatSession::Provider::claude: return QStringLiteral("sparkles");
    case ChatSession::Provider::codex: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ChatSession::Provider::copilot:
    case ChatSession::Provider::copilotVSCode: return QStringLiteral("bubble.left.and.bubble.right");
    }
    return {};
}

QIcon ChatProviderIcon::applicationIcon(ChatSession::Provider provider)
{
    const char* identifier = applicationIdentifier(provider);
    if (!identifier) return {};
    const auto entry = desktopApplicationWithIdentifier(identifier, Subprocess::currentEnvironment());
    // An entry without an icon counts as no application, and paint falls back to the tile.
    if (!entry || entry->icon.empty()) return {};
    const QString icon = QString::fromStdString(entry->icon);
    // A desktop entry names its icon by absolute path or by theme name: /opt/a/icon.png is loaded
    // as a file, icon is looked up in the current theme.
    return icon.startsWith(QLatin1Char('/')) ? QIcon(icon) : QIcon::fromTheme(icon);
}

void ChatProviderIcon::paint(QPainter& painter, const QRectF& square, ChatSession::Provider provider,
                             const QPalette& palette)
{
    // The painter belongs to the caller, so both ways out of this function restore the hints,
    // clip, font and pen changed here.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = square.width() * 5.0 / 22.0;
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    if (const QIcon application = applicationIcon(provider); !application.isNull()) {
        // Scaled to fit the square, its own proportions kept, inside the rounded clip.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap image = application.pixmap(square.size().toSize(), ratio);
        // An icon can be non-null and still yield no pixmap; drawing then goes on to the tile
        // below.
        if (!image.isNull()) {
            QSizeF size = image.deviceIndependentSize();
            // The pixmap may be smaller than asked for, so it is scaled up too: 16 x 8 in a
            // 22-point square becomes 22 x 11, centred with 5.5 points above and below.
            size.scale(square.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(square.center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(clip, Qt::IntersectClip);
            painter.drawPixmap(target, image, QRectF(image.rect()));
            painter.restore();
            return;
        }
    }
    painter.fillPath(clip, fill(provider, palette));
    // The symbol drawn white: the theme icon's shape used as a mask.
    const int glyph = qMax(8, qRound(square.width() * 0.62));
    // In a 22-point square at the origin the glyph is round(13.64) = 14 points, and its rectangle
    // starts at 11 - 7 = 4 on both axes.
    const QRect glyphRect(qRound(square.center().x() - glyph / 2.0), qRound(square.center().y() - glyph / 2.0), glyph,
                          glyph);
    const QPixmap white = tintedSymbolPixmap(symbolName(provider), glyph, Qt::white,
                                             painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (!white.isNull()) {
        painter.drawPixmap(glyphRect, white);
    } else {
        // No themed glyph: the agent's initial.
        QFont font = painter.font();
        font.setPixelSize(qMax(6, glyph));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, QString::fromStdString(displayName(provider)).left(1));
    }
    painter.restore();
}

void ChatProviderIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), provider_, palette());
}

} // namespace tandril
