#pragma once

// The Tools tab of the settings window: the configured tools on the left with an add button,
// and on the right the editor of the selected tool, of a tool being created, or an empty
// state. Edits are stored as they happen; there is no Save button.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/settings/tools/ToolSettingsModel.h"

#include <memory>
#include <optional>

class QListView;
class QPushButton;
class QStackedWidget;

namespace tandril {

class ToolEditorView;
class ToolListModel;

class ToolSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit ToolSettingsPane(ToolSettingsModel* model, QWidget* parent = nullptr);
    ~ToolSettingsPane() override;

    QListView* toolList() const { return list_; }
    QPushButton* addButton() const { return addButton_; }
    // The editor shown, or nullptr while the empty state shows.
    ToolEditorView* editor() const;
    QWidget* emptyState() const { return emptyState_; }
    // The open delete confirmation, if any.
    QMessageBox* deleteConfirmation() const { return confirmation_; }

    // The row's delete button: asks first, then deletes.
    void confirmDeletion(int row);

protected:
    // Presses on a row's delete button never reach the list, so they do not select the row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderTools();
    void renderSelection();

    ToolSettingsModel* model_;
    ToolListModel* listModel_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QWidget* emptyState_ = nullptr;
    std::unique_ptr<ToolEditorModel> editorModel_;
    ToolEditorView* editorView_ = nullptr;
    std::optional<Uuid> editorToolID_;
    QPointer<QMessageBox> confirmation_;
    bool syncingSelection_ = false;
};

} // namespace tandril
