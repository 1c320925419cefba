#pragma once

#include "core/ChatSession.h"

#include <QWidget>

class QPainter;

namespace tandril {

// A chat agent's icon: the agent's colour tile with a white symbol, in a rounded square whose
// corner radius is 5/22 of its edge. Used by the chats card and the repository suggestions.
class ChatProviderIcon : public QWidget {
public:
    ChatProviderIcon(ChatSession::Provider provider, int size, QWidget* parent = nullptr);

    void setProvider(ChatSession::Provider provider);
    ChatSession::Provider provider() const { return provider_; }
    QSize sizeHint() const override { return {size_, size_}; }

    static void paint(QPainter& painter, const QRectF& square, ChatSession::Provider provider, const QPalette& palette);
    static QColor fill(ChatSession::Provider provider, const QPalette& palette);
    static QString symbolName(ChatSession::Provider provider);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatSession::Provider provider_;
    int size_;
};

} // namespace tandril
