/*
 * Builds a window-modal form over a connection model and keeps the two in step in one direction
 * each way. User edits go straight into the model through setters. The model's change signal goes
 * to the render scheduler, and render() then copies the model's state back into the widgets.
 * Starting a connection or a sign-in hands the resulting operation to the model, which is
 * cancelled however the dialog finishes. The model is held through a QPointer, so handlers that
 * find it gone do nothing.
 */
#include "app/accounts/AccountConnectionView.h"

#include "app/accounts/AccountConnectionModel.h"
#include "app/ui/AppText.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/RenderScheduler.h"
#include "app/ui/SecondaryLabel.h"
#include "services/hosting/HostingError.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tandril {

namespace {

constexpr int helpWidth = 300;

// Text is shown as plain text, so markup characters in a host or a program name appear literally.
QLabel* wrappingLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A fixed width, so that the form asks it for the height of exactly the lines it shows.
    label->setFixedWidth(helpWidth);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The duplicate-host text while the typed host is a valid host taken by another account.
std::optional<std::string> duplicateText(const AccountConnectionModel& model)
{
    try {
        // validatedHost throws while the typed text is not yet a valid host. That is normal during
        // typing, so the exception means "no duplicate to report" and is not shown here.
        return model.duplicateHostMessage(HostingClient::validatedHost(model.host()));
    } catch (const HostingError&) {
        return std::nullopt;
    }
}

} // namespace

// Creates every widget once; later changes only alter text, visibility, selection and enabled
// state. The closing render() fills the form directly, without waiting for a first change signal.
AccountConnectionView::AccountConnectionView(AccountConnectionModel* model, QWidget* parent)
    : QDialog(parent), model_(model), renders_(new RenderScheduler([this] { render(); }, this))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    layout->addWidget(title_);

    form_ = new QWidget(this);
    auto* formLayout = formLayout_ = new QFormLayout(form_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    service_ = new QComboBox(form_);
    for (auto service : allHostingServices) {
        // The enum value travels as the item's data, so handlers and render() convert between item
        // and service without relying on the list order.
        service_->addItem(text(std::string(displayName(service))), static_cast<int>(service));
    }
    formLayout->addRow(appText("accountServiceLabel"), service_);
    host_ = new QLineEdit(form_);
    host_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    formLayout->addRow(appText("accountHostLabel"), host_);
    duplicate_ = wrappingLabel(form_);
    setTextColor(duplicate_, SharedColors::failure());
    formLayout->addRow(QString(), duplicate_);
    method_ = new QComboBox(form_);
    // The text stays empty here because it depends on the service; render() fills it in through
    // index 0, so this must remain the first item.
    method_->addItem(QString(), static_cast<int>(HostingAccount::Method::cli));
    method_->addItem(appText("accountTokenMethod"),
                     static_cast<int>(HostingAccount::Method::token));
    formLayout->addRow(appText("accountConnectionMethodLabel"), method_);
    token_ = new QLineEdit(form_);
    token_->setEchoMode(QLineEdit::Password);
    tokenLabel_ = new QLabel(appText("accountTokenLabel"), form_);
    formLayout->addRow(tokenLabel_, token_);
    help_ = wrappingLabel(form_);
    setTextColor(help_, SharedColors::secondaryText());
    formLayout->addRow(QString(), help_);
    signInRow_ = new QWidget(form_);
    auto* signInLayout = new QHBoxLayout(signInRow_);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    signIn_ = new QPushButton(signInRow_);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would then press
    // it when focused. Only Connect is meant to answer Enter from the fields.
    signIn_->setAutoDefault(false);
    signInLayout->addWidget(signIn_);
    signInLayout->addStretch(1);
    formLayout->addRow(QString(), signInRow_);
    layout->addWidget(form_);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    // Equal minimum and maximum make Qt show a busy indicator, as there is no measurable progress
    // to report.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 12);
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(appText("cancelAction"), this);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    connect_ = new QPushButton(appText("accountConnectAction"), this);
    connect_->setDefault(true);
    buttons->addWidget(connect_);
    layout->addLayout(buttons);

    // activated, like textEdited below, fires only for user input. When render() sets an index or
    // a text, no handler runs, so a model change cannot echo back into the model.
    QObject::connect(service_, &QComboBox::activated, this, [this](int index) {
        if (!model_) return;
        auto before = model_->service();
        model_->setService(static_cast<HostingService>(service_->itemData(index).toInt()));
        // The program of the new service is looked up; the old look-up's answer is dropped.
        if (model_->service() != before) model_->refreshExecutable();
    });
    QObject::connect(host_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (model_) model_->setHost(value.toStdString());
    });
    QObject::connect(method_, &QComboBox::activated, this, [this](int index) {
        if (model_) model_->setMethod(static_cast<HostingAccount::Method>(method_->itemData(index).toInt()));
    });
    QObject::connect(token_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (model_) model_->setToken(value.toStdString());
    });
    QObject::connect(signIn_, &QPushButton::clicked, this, &AccountConnectionView::startSignIn);
    QObject::connect(cancel_, &QPushButton::clicked, this, &AccountConnectionView::reject);
    QObject::connect(connect_, &QPushButton::clicked, this, &AccountConnectionView::startConnect);
    // Follows the model only after the widgets exist, since render() dereferences them without
    // checks.
    renders_->follow(model_.data(), &AccountConnectionModel::changed);
    // Whatever closes the sheet, a late result of its operation must change nothing.
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (model_) model_->cancel();
    });
    render();
}

void AccountConnectionView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The look-up starts on the first show, not in the constructor, and the flag keeps later shows
    // from repeating it. Afterwards only a change of service starts another from this view.
    if (!shownOnce_ && model_) {
        shownOnce_ = true;
        model_->refreshExecutable();
    }
}

void AccountConnectionView::closeEvent(QCloseEvent* event)
{
    // The window's own close is an interactive dismissal: not while an operation runs.
    if (model_ && model_->isWorking()) {
        event->ignore();
        return;
    }
    // For a visible dialog, Qt's handler calls the virtual reject(), so an idle close takes the
    // same path as Cancel.
    QDialog::closeEvent(event);
}

// Cancels the model before closing. QDialog::reject() then emits finished, whose handler cancels
// once more, so the model's cancel() has to tolerate a repeated call.
void AccountConnectionView::reject()
{
    // Cancel (and Escape) always work, also while connecting.
    if (model_) model_->cancel();
    QDialog::reject();
}

void AccountConnectionView::startConnect()
{
    // Checks again although the button follows canConnect(), because its enabled state dates from
    // the last render and the model may have moved on since.
    if (!model_ || !model_->canConnect()) return;
    // The callback can outlive the sheet, so it holds a guarded pointer instead of this. A false
    // result leaves the sheet open, with the fields still filled in for another attempt.
    QPointer<AccountConnectionView> self(this);
    model_->setOperation(model_->connect([self](bool stored) {
        if (self && stored) self->accept();
    }));
}

void AccountConnectionView::startSignIn()
{
    // Without a found program there is nothing to launch. The same condition disables the button
    // in render().
    if (!model_ || !model_->executable()) return;
    model_->setOperation(model_->signInWithCLI());
}

// Derives the whole display from the current model state, so it can run at any time and any number
// of times. Nothing is remembered between runs except what the widgets hold.
void AccountConnectionView::render()
{
    if (!model_) return;
    const auto& model = *model_;
    const bool working = model.isWorking();
    const std::string program(cliName(model.service()));
    title_->setText(model.existing() ? appText("accountManageTitle")
                                     : appText("accountConnectTitle"));
    form_->setEnabled(!working);
    service_->setCurrentIndex(service_->findData(static_cast<int>(model.service())));
    // Writes only when the texts differ: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the host. The token field below follows the same rule.
    if (host_->text().toStdString() != model.host()) host_->setText(text(model.host()));
    auto duplicate = duplicateText(model);
    // Hides the whole row, label cell included, so the form keeps no empty space for it.
    formLayout_->setRowVisible(duplicate_, duplicate.has_value());
    duplicate_->setText(duplicate ? text(*duplicate) : QString());

    method_->setItemText(0, appText("hostingCliLabel", {std::string(displayName(model.service()))}));
    method_->setCurrentIndex(method_->findData(static_cast<int>(model.method())));
    const bool usesToken = model.method() == HostingAccount::Method::token;
    formLayout_->setRowVisible(token_, usesToken);
    if (token_->text().toStdString() != model.token()) token_->setText(text(model.token()));
    // A token account gets help for its service. Otherwise the text depends on the look-up: login
    // instructions once the program is found, or a note that it is unavailable.
    if (usesToken) {
        help_->setText(model.service() == HostingService::gitlab
                           ? appText("accountGitLabTokenHelp")
                           : appText("accountGitHubTokenHelp"));
    } else if (model.executable()) {
        help_->setText(appText("accountCliLoginHelp", {program}));
    } else {
        help_->setText(appText("hostingCliUnavailable",
                               {program}));
    }
    formLayout_->setRowVisible(signInRow_, !usesToken);
    // The action text includes an application name, and an ampersand in a button text would
    // otherwise be taken as a shortcut marker.
    signIn_->setText(escapedMnemonics(appText("accountSignInTerminalAction",
                                              {std::string(displayName(model.terminalApplication()))})));
    signIn_->setEnabled(model.executable().has_value());

    // The duplicate-host text already stands under the field; it is not repeated here.
    const bool showMessage = model.message() && (!duplicate || *duplicate != *model.message());
    message_->setVisible(showMessage);
    message_->setText(showMessage ? text(*model.message()) : QString());
    setTextColor(message_, model.messageIsError() ? SharedColors::failure() : SharedColors::primaryText());

    progress_->setVisible(working);
    // Connect goes disabled under its own click: Qt would hand its focus to Cancel, and the next
    // Space would cancel the connection under way.
    setEnabledWithoutFocusHandOff(*connect_, model.canConnect());

    // Wrapped texts and rows come and go: the sheet takes the height its layout needs at its fixed
    // width, growing or shrinking, so no gap is left where a longer text stood.
    formLayout_->invalidate();
    layout()->activate();
    // Word-wrapped labels make the height depend on the width. For example, at width 500 a needed
    // height of 380 shrinks a sheet of 420 to 380, while an equal height causes no resize. A
    // result of zero or less is not usable as a height and leaves the size alone.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > 0 && needed != height()) resize(width(), needed);
}

} // namespace tandril
