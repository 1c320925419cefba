#pragma once

// The worktree's agent chats: a collapsible list, newest first as given, with a rescan button
// and the count. A click resumes a chat that can be resumed and reveals the transcript of one
// that cannot; the card only reports, the inspector content does the work.

#include "app/workspace/inspector/InspectorCard.h"
#include "core/ChatSession.h"

#include <functional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

namespace tandril {

class ChatRowButton;

class ChatsInspectorCard : public InspectorCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> refresh;
        std::function<void(const ChatSession&)> launch;
        std::function<void(const ChatSession&)> reveal;
    };

    ChatsInspectorCard(Actions actions, QWidget* parent = nullptr);

    void setChats(const std::vector<ChatSession>& chats);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

    QToolButton* toggleButton() const { return toggle_; }
    QToolButton* refreshButton() const { return refresh_; }
    QString countText() const;
    QString emptyText() const;
    bool showsEmptySummary() const;
    std::vector<ChatRowButton*> rows() const { return rows_; }

    static QString rowToolTip(const ChatSession& chat);

signals:
    // The user flipped the expansion; the placing view keeps the flag.
    void expansionToggled(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildRows();
    void renderCount();
    void updateExpansion();
    void animateExpansion();

    Actions actions_;
    std::vector<ChatSession> chats_;
    bool expanded_ = true;
    QToolButton* toggle_;
    QToolButton* refresh_;
    QLabel* count_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QLabel* empty_;
    std::vector<ChatRowButton*> rows_;
    QPropertyAnimation* animation_ = nullptr;
};

// One chat: provider icon, title over date, and the symbol of what a click does.
class ChatRowButton : public QWidget {
public:
    ChatRowButton(const ChatSession& chat, const ChatsInspectorCard::Actions& actions, QWidget* parent);

    const ChatSession& chat() const { return chat_; }
    // What a click does: launch when the chat has a target, else reveal.
    void activate();
    // The context menu's item titles, in order.
    QStringList menuTitles() const;
    // The date under the title: abbreviated date and shortened time in the user's locale.
    QString dateText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect titleRect() const;

    ChatSession chat_;
    const ChatsInspectorCard::Actions& actions_;
};

} // namespace tandril
