#pragma once

// The strip of suggested tools the command library shows while no tool is configured: one
// selectable chip per suggestion and an add button for the selected ones. The selection starts
// as one suggestion per category and is reset whenever the shown applications change.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QAbstractButton>
#include <QWidget>

#include "app/launching/ToolSuggestion.h"


#include <functional>
#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace tandril {

class ToolSuggestionChip : public QAbstractButton {
    Q_OBJECT
public:
    ToolSuggestionChip(ToolSuggestion suggestion, QWidget* parent = nullptr);
    const ToolSuggestion& suggestion() const { return suggestion_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    // A chip is never squeezed: a strip too narrow for all of them scrolls instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolSuggestion suggestion_;
    QIcon icon_;
    bool selected_ = false;
};

class ToolSuggestionsStrip : public QWidget {
    Q_OBJECT
public:
    using AddHandler = std::function<void(const std::vector<ToolSuggestion>&)>;

    ToolSuggestionsStrip(std::vector<ToolSuggestion> suggestions, AddHandler onAdd, QWidget* parent = nullptr);

    // Shows new suggestions; the selection goes back to the default when their ids changed.
    void setSuggestions(std::vector<ToolSuggestion> suggestions);
    const std::vector<ToolSuggestion>& suggestions() const { return suggestions_; }
    const std::set<std::string>& selectedIDs() const { return selectedIDs_; }

    void resetSelection();
    void toggle(const std::string& bundleIdentifier);
    // Hands the selected suggestions, in the strip's order, to the add handler.
    void addSelected();

    QPushButton* addButton() const { return addButton_; }
    std::vector<ToolSuggestionChip*> chips() const { return chips_; }

private:
    void rebuildChips();
    void render();

    std::vector<ToolSuggestion> suggestions_;
    AddHandler onAdd_;
    std::set<std::string> selectedIDs_;
    QHBoxLayout* chipRow_ = nullptr;
    std::vector<ToolSuggestionChip*> chips_;
    QPushButton* addButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

} // namespace tandril
