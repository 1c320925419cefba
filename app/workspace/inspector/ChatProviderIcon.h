#pragma once

#include "core/ChatSession.h"

#include <QIcon>
#include <QWidget>

class QPainter;

namespace tandril {

// A chat agent's icon in a rounded square whose corner radius is 5/22 of its edge: the icon of
// the agent's desktop application when one is installed (Claude, Codex), else the agent's
// colour tile with a white symbol. Used by the chats card and the repository suggestions.
class ChatProviderIcon : public QWidget {
public:
    ChatProviderIcon(ChatSession::Provider provider, int size, QWidget* parent = nullptr);

    void setProvider(ChatSession::Provider provider);
    ChatSession::Provider provider() const { return provider_; }
    QSize sizeHint() const override { return {size_, size_}; }

    // Looks the application up each time it draws, so an application installed or removed
    // meanwhile shows at the next paint.
    static void paint(QPainter& painter, const QRectF& square, ChatSession::Provider provider, const QPalette& palette);
    // The icon of the agent's installed desktop application (found by its desktop entry, as tool
    // icons are); a null icon when there is none or the agent has no application.
    static QIcon applicationIcon(ChatSession::Provider provider);
    static QColor fill(ChatSession::Provider provider, const QPalette& palette);
    static QString symbolName(ChatSession::Provider provider);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatSession::Provider provider_;
    int size_;
};

} // namespace tandril
