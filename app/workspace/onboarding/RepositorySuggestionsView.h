#pragma once

// The onboarding view of the empty workspace: a welcome, the suggested repositories with check
// boxes, a note on where they came from, and buttons to choose a folder or add the ticked ones.
// All state lives in its RepositorySuggestionsModel, which the view owns for its lifetime.

#include "app/workspace/onboarding/RepositorySuggestionsModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace tandril {

class RepositorySuggestionListModel;

class RepositorySuggestionsView : public QWidget {
    Q_OBJECT
public:
    RepositorySuggestionsView(RepositorySuggestionsModel::LoadSuggestions loadSuggestions,
                              RepositorySuggestionsModel::RecordSignal recordSignal,
                              RepositorySuggestionsModel::AddRepositories onAddRepositories,
                              std::function<void()> onChooseFolder, QWidget* parent = nullptr);

    RepositorySuggestionsModel& model() { return *model_; }

    enum class Display { loading, empty, list };
    Display display() const;
    QPushButton* addButton() const { return addButton_; }
    QPushButton* chooseFolderButton() const { return chooseButton_; }
    QPushButton* emptyAddButton() const { return emptyAddButton_; }
    QListView* listView() const { return list_; }

    // The home folder the rows abbreviate to "~" (the user's by default).
    void setHomeFolder(const QString& home);
    // Redraws the rows' relative activity dates ("yesterday") against the present moment.
    void refreshDates();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRender();
    void render();
    void add();

    RepositorySuggestionsModel* model_;
    RepositorySuggestionsModel::AddRepositories onAddRepositories_;
    std::function<void()> onChooseFolder_;
    RepositorySuggestionListModel* rows_;
    QStackedLayout* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* emptyAddButton_ = nullptr;
    bool renderScheduled_ = false;
};

} // namespace tandril
