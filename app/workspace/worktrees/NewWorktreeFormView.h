#pragma once

// The first phase of the new-worktree sheet: mode, branch name or existing branch, starting
// point, folder, destination, the Brakel setup choice and the current message. Every value
// lives in the model; the form only lays it out, keeps focus, and turns typed spaces into "-".

#include <QWidget>

#include "app/workspace/worktrees/NewWorktreeModel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tandril {

class PathLabel;
class SearchableBranchPicker;

class NewWorktreeFormView : public QWidget {
    Q_OBJECT
public:
    explicit NewWorktreeFormView(NewWorktreeModel* model, QWidget* parent = nullptr);

    // Gives the field named by the destination's initial focus the keyboard (the branch name
    // with its text selected, so typing replaces a generated name).
    void applyInitialFocus();
    void render();

    QLineEdit* branchNameField() const { return branchNameField_; }
    QLineEdit* folderField() const { return folderField_; }
    QToolButton* generateButton() const { return generateButton_; }
    SearchableBranchPicker* startingPointPicker() const { return startingPointPicker_; }
    SearchableBranchPicker* branchPicker() const { return branchPicker_; }
    QLabel* messageLabel() const;
    // The message with its symbol; hidden without a message.
    QWidget* messageRow() const;
    PathLabel* destinationLabel() const { return destinationLabel_; }
    QGroupBox* setupGroup() const { return setupGroup_; }
    QCheckBox* runSetupToggle() const { return runSetupToggle_; }
    QLabel* invalidConfigurationLabel() const;
    QWidget* invalidConfigurationRow() const;
    QPushButton* newBranchModeButton() const { return newBranchButton_; }
    QPushButton* existingBranchModeButton() const { return existingBranchButton_; }
    QWidget* inUseRow() const { return inUseRow_; }
    QPushButton* openExistingButton() const { return openExistingButton_; }

    // Spaces typed into a name become hyphens; other white space is the model's to judge.
    static std::string withHyphensForSpaces(const std::string& text);

private:
    class SymbolLine;

    NewWorktreeModel* model_;
    QPushButton* newBranchButton_;
    QPushButton* existingBranchButton_;
    QWidget* newBranchRows_;
    QLineEdit* branchNameField_;
    QToolButton* generateButton_;
    SearchableBranchPicker* startingPointPicker_;
    QWidget* existingRows_;
    SearchableBranchPicker* branchPicker_;
    QLineEdit* folderField_;
    QWidget* inUseRow_;
    SymbolLine* inUseWarning_;
    QPushButton* openExistingButton_;
    QString inUsePath_;
    PathLabel* destinationLabel_;
    QGroupBox* setupGroup_;
    QCheckBox* runSetupToggle_;
    QWidget* commandRows_;
    QVBoxLayout* commandLayout_;
    std::vector<BrakelBootstrapCommand> shownCommands_;
    SymbolLine* invalidLine_;
    SymbolLine* messageLine_;
};

} // namespace tandril
