#pragma once

// Lists of long-lived child widgets kept in step with their items: a widget per distinct key,
// reused while its key stays (so focus, scroll and console positions survive), placed in the
// items' order, and the widgets of vanished keys discarded.

#include <QBoxLayout>
#include <QWidget>

#include <unordered_map>
#include <vector>

namespace tandril {

template <class Key, class Widget, class Item, class KeyOf, class Make, class Update, class Discard>
std::unordered_map<Key, Widget*> reconcileKeyedWidgets(QBoxLayout& layout, std::unordered_map<Key, Widget*>& current,
                                                       const std::vector<Item>& items, KeyOf keyOf, Make make,
                                                       Update update, Discard discard)
{
    std::unordered_map<Key, Widget*> kept;
    for (const auto& item : items) {
        const Key key = keyOf(item);
        if (kept.contains(key)) continue;
        Widget* widget = nullptr;
        if (auto found = current.find(key); found != current.end()) {
            widget = found->second;
            current.erase(found);
            update(widget, item);
        } else {
            widget = make(item);
        }
        layout.removeWidget(widget);
        layout.insertWidget(static_cast<int>(kept.size()), widget);
        kept.emplace(key, widget);
    }
    for (auto& [key, widget] : current) discard(widget);
    return kept;
}

} // namespace tandril
