/*
 * Declares the widget that edits one ToolEditorModel and hands out its input controls through
 * plain getters. The model comes in through the constructor and is held by raw pointer, so it
 * belongs to the caller; ToolSettingsPane keeps it in its editorModel_. The pane builds another
 * view when the edited tool's id changes and otherwise keeps the present one, so an ordinary save
 * does not rebuild the form.
 */
#pragma once

// The detail side of the Tools pane: a form over one tool's editor model (general, the
// executable or application section, launch options). Every edit goes to the model at once.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QWidget>

#include "app/settings/tools/ToolEditorModel.h"

// Forward declarations are enough because the class only points to these widgets.
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tandril {

class ToolIconView;

class ToolEditorView : public QWidget {
    Q_OBJECT
public:
    explicit ToolEditorView(ToolEditorModel* model, QWidget* parent = nullptr);

    ToolEditorModel* model() const { return model_; }
    QLineEdit* nameField() const { return nameField_; }
    // Buttons are asked for by launch style; they have no field of their own here, only the shared
    // styleGroup_.
    QToolButton* styleButton(WorkspaceTool::LaunchStyle style) const;
    QGroupBox* executableSection() const { return executableSection_; }
    QGroupBox* applicationSection() const { return applicationSection_; }
    QLineEdit* commandField() const { return commandField_; }
    QPushButton* searchButton() const { return searchButton_; }
    QLineEdit* executablePathField() const { return executablePathField_; }
    QLabel* hostApplicationName() const { return hostName_; }
    QPushButton* clearHostButton() const { return clearHostButton_; }
    QPushButton* chooseHostButton() const { return chooseHostButton_; }
    QListWidget* discoveryList() const { return discoveryList_; }
    QLineEdit* applicationPathField() const { return applicationPathField_; }
    QLineEdit* argumentsField() const { return argumentsField_; }
    QLineEdit* bundleIdentifierField() const { return bundleIdentifierField_; }
    QCheckBox* closeWindowsToggle() const { return closeWindowsToggle_; }

private:
    // Tells choose() which of three things is being picked, so one method serves them instead of
    // three.
    enum class Panel { executable, application, hostApplication };
    void render();
    void renderDiscovery();
    void choose(Panel panel);

    ToolEditorModel* model_;
    QGroupBox* generalSection_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QButtonGroup* styleGroup_ = nullptr;
    QGroupBox* executableSection_ = nullptr;
    QLineEdit* commandField_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QProgressBar* searchProgress_ = nullptr;
    QLineEdit* executablePathField_ = nullptr;
    ToolIconView* hostIcon_ = nullptr;
    QLabel* hostName_ = nullptr;
    QPushButton* clearHostButton_ = nullptr;
    QPushButton* chooseHostButton_ = nullptr;
    QListWidget* discoveryList_ = nullptr;
    // Held by value, so ToolDiscoveryResult must be a complete type here, unlike the widgets,
    // which are only pointed to.
    std::vector<ToolDiscoveryResult> shownResults_;
    QGroupBox* applicationSection_ = nullptr;
    QLineEdit* applicationPathField_ = nullptr;
    QLineEdit* argumentsField_ = nullptr;
    QLineEdit* bundleIdentifierField_ = nullptr;
    QCheckBox* closeWindowsToggle_ = nullptr;
};

} // namespace tandril
