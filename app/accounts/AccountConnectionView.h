#pragma once

// The sheet in which the user connects a GitHub or GitLab account or manages one. Every field
// is bound to the model and every action calls it; the sheet only decides when to close (after
// a successful connect, and on Cancel). Window-modal; open it with open().

#include <QDialog>
#include <QPointer>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tandril {

class RenderScheduler;
class AccountConnectionModel;

class AccountConnectionView : public QDialog {
    Q_OBJECT
public:
    // The model must outlive the sheet (the pane owns both).
    explicit AccountConnectionView(AccountConnectionModel* model, QWidget* parent = nullptr);

    // Widgets the tests drive.
    QLabel* titleLabel() const { return title_; }
    QComboBox* serviceBox() const { return service_; }
    QLineEdit* hostField() const { return host_; }
    QLabel* duplicateLabel() const { return duplicate_; }
    QComboBox* methodBox() const { return method_; }
    QLineEdit* tokenField() const { return token_; }
    QLabel* helpLabel() const { return help_; }
    QPushButton* signInButton() const { return signIn_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* connectButton() const { return connect_; }
    QProgressBar* progress() const { return progress_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void startConnect();
    void startSignIn();

    QPointer<AccountConnectionModel> model_;
    QWidget* form_;
    QFormLayout* formLayout_;
    QWidget* signInRow_;
    QLabel* title_;
    QComboBox* service_;
    QLineEdit* host_;
    QLabel* duplicate_;
    QComboBox* method_;
    QLabel* tokenLabel_;
    QLineEdit* token_;
    QLabel* help_;
    QPushButton* signIn_;
    QLabel* message_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* connect_;
    RenderScheduler* renders_;
    bool shownOnce_ = false;
};

} // namespace tandril
