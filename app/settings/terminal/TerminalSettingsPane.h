#pragma once

// The Terminal tab of the settings window: the terminal application, the shell path, whether
// the login-shell environment is captured, the environment overrides, and the effective
// environment. Live: every edit is stored at once through the model; there is no Save button.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QPointer>
#include <QWidget>

#include "app/settings/terminal/EnvironmentVariablesSheet.h"
#include "app/settings/terminal/TerminalSettingsModel.h"


#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandril {

class TerminalSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit TerminalSettingsPane(TerminalSettingsModel* model, QWidget* parent = nullptr);

    QComboBox* applicationPicker() const { return applicationPicker_; }
    QLineEdit* shellPathField() const { return shellPathField_; }
    QPushButton* resetShellPathButton() const { return resetShellPathButton_; }
    QCheckBox* loginShellToggle() const { return loginShellToggle_; }
    QPushButton* addOverrideButton() const { return addOverrideButton_; }
    QPushButton* showEnvironmentButton() const { return showEnvironmentButton_; }
    QPushButton* refreshEnvironmentButton() const { return refreshEnvironmentButton_; }
    QLabel* emptyOverridesLabel() const { return emptyOverridesLabel_; }

    struct OverrideRow {
        Uuid id;
        QWidget* row = nullptr;
        QLineEdit* key = nullptr;
        QLineEdit* value = nullptr;
        QPushButton* remove = nullptr;
        QWidget* divider = nullptr; // below the row; hidden for the last one
    };
    const std::vector<OverrideRow>& overrideRows() const { return rows_; }
    EnvironmentVariablesSheet* environmentSheet() const { return sheet_; }

    // Presents the effective-environment sheet (isShowingEnvironmentVariables).
    void showEnvironmentVariables();

protected:
    // Installed terminals are looked up again (off the main thread) whenever the pane comes into view.
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderOverrides(const TerminalSettings& settings);
    OverrideRow makeOverrideRow(const Uuid& id);

    TerminalSettingsModel* model_;
    QComboBox* applicationPicker_ = nullptr;
    QLineEdit* shellPathField_ = nullptr;
    QPushButton* resetShellPathButton_ = nullptr;
    QCheckBox* loginShellToggle_ = nullptr;
    QVBoxLayout* overridesLayout_ = nullptr;
    QLabel* emptyOverridesLabel_ = nullptr;
    QPushButton* addOverrideButton_ = nullptr;
    QPushButton* showEnvironmentButton_ = nullptr;
    QPushButton* refreshEnvironmentButton_ = nullptr;
    std::vector<OverrideRow> rows_;
    QPointer<EnvironmentVariablesSheet> sheet_;
};

} // namespace tandril
