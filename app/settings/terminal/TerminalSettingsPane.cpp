/*
 * Builds the terminal settings form and keeps it in step with the model. User input goes straight
 * to the model's setters; the model's settingsChanged signal then runs render(), which writes the
 * current settings into the widgets. Updates from render() must not look like user input, so the
 * code either listens to signals sent only for user actions or blocks the widget's signals. Rows
 * for overrides are matched by id and reused, and an open environment sheet gets the new settings
 * from render() too.
 */
#include "app/settings/terminal/TerminalSettingsPane.h"

#include "app/settings/terminal/EnvironmentVariablesSheet.h"
#include "app/ui/AppText.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/SymbolIcon.h"
#include "platform/Subprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tandril {
namespace {

constexpr int labelColumnWidth = 168;
constexpr int sectionMaximumWidth = 780;
// Shared by the header caption and the key fields, so that the columns line up.
constexpr int keyColumnWidth = 220;
// Also the height of the empty text, so the box does not jump when the first row takes its place.
constexpr int overrideRowHeight = 38;

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* rowLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFixedWidth(labelColumnWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame* line(QFrame::Shape shape)
{
    auto* divider = new QFrame;
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Sunken);
    // Callers that need a full-width rule must lift this cap, as makeOverrideRow() does.
    if (shape == QFrame::HLine) divider->setMaximumWidth(sectionMaximumWidth);
    return divider;
}

// setText() moves the cursor to the end, so a field whose text already matches is left alone.
// During typing the model echoes the typed text back, and without this check a letter inserted in
// the middle of a word would throw the cursor to the end.
void setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    if (field->text() != text) field->setText(text);
}

} // namespace

TerminalSettingsPane::TerminalSettingsPane(TerminalSettingsModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // General section.
    applicationPicker_ = new QComboBox;
    applicationPicker_->setObjectName(QStringLiteral("terminalApplicationPicker"));
    applicationPicker_->setAccessibleName(appText("terminalApplicationPickerLabel"));
    applicationPicker_->setFixedWidth(220);
    // activated is sent only when the user picks an entry, so setCurrentIndex() in render() does
    // not store anything.
    connect(applicationPicker_, &QComboBox::activated, this, [this](int index) {
        model_->setChatTerminalApplication(
            static_cast<ChatTerminalApplication>(applicationPicker_->itemData(index).toInt()));
    });

    shellPathField_ = new QLineEdit;
    shellPathField_->setObjectName(QStringLiteral("shellPathField"));
    // What an empty field leaves in use: our SHELL, else the account's login shell.
    shellPathField_->setPlaceholderText(
        QString::fromStdString(TerminalSettings{}.resolvedShellPath(Subprocess::currentEnvironment())));
    shellPathField_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // textEdited is not sent for setText(), so filling the field from render() does not write
    // back.
    connect(shellPathField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setShellPath(text.toStdString()); });
    resetShellPathButton_ = new QPushButton(appText("resetAction"));
    resetShellPathButton_->setObjectName(QStringLiteral("resetShellPath"));
    connect(resetShellPathButton_, &QPushButton::clicked, this, [this] { model_->resetShellPath(); });

    loginShellToggle_ = new QCheckBox(appText("environmentLoadLoginShellToggle"));
    loginShellToggle_->setObjectName(QStringLiteral("loginShellToggle"));
    // Unlike the signals above, toggled is also sent for setChecked(), which is why render()
    // blocks it.
    connect(loginShellToggle_, &QCheckBox::toggled, this,
            [this](bool checked) { model_->setLoadsLoginShellEnvironment(checked); });

    auto* general = new QGridLayout;
    general->setHorizontalSpacing(12);
    general->setVerticalSpacing(12);
    general->addWidget(rowLabel(appText("terminalApplicationRowLabel")), 0, 0);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(applicationPicker_);
    pickerRow->addStretch(1);
    general->addLayout(pickerRow, 0, 1);
    general->addWidget(rowLabel(appText("terminalShellPathLabel")), 1, 0);
    auto* shellRow = new QHBoxLayout;
    shellRow->setSpacing(12);
    shellRow->addWidget(shellPathField_, 1);
    shellRow->addWidget(resetShellPathButton_);
    general->addLayout(shellRow, 1, 1);
    general->addWidget(loginShellToggle_, 2, 1);
    general->setColumnMinimumWidth(0, labelColumnWidth);
    general->setColumnStretch(1, 1);
    auto* generalHost = new QWidget;
    generalHost->setLayout(general);
    generalHost->setMaximumWidth(sectionMaximumWidth);

    // Custom variables: a list box with a header, the rows or the empty state.
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("environmentOverridesBox"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setBackgroundRole(QPalette::Base);
    box->setAutoFillBackground(true);
    box->setMaximumWidth(sectionMaximumWidth);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(30);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto caption = [](const QString& text) {
        auto* label = new QLabel(text);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(10, 0, 10, 0);
        return label;
    };
    auto* keyCaption = caption(appText("environmentKeyLabel"));
    keyCaption->setFixedWidth(keyColumnWidth);
    headerLayout->addWidget(keyCaption);
    headerLayout->addWidget(line(QFrame::VLine));
    headerLayout->addWidget(caption(appText("environmentValueLabel")), 1);
    // Leaves room for the remove button of the rows, which is 32 wide, so the value column ends at
    // the same place.
    headerLayout->addSpacing(32);
    boxLayout->addWidget(header);
    boxLayout->addWidget(line(QFrame::HLine));
    emptyOverridesLabel_ = new QLabel(appText("environmentVariablesEmpty"));
    emptyOverridesLabel_->setObjectName(QStringLiteral("environmentVariablesEmpty"));
    emptyOverridesLabel_->setForegroundRole(QPalette::PlaceholderText);
    emptyOverridesLabel_->setContentsMargins(10, 0, 10, 0);
    emptyOverridesLabel_->setFixedHeight(overrideRowHeight);
    boxLayout->addWidget(emptyOverridesLabel_);
    overridesLayout_ = new QVBoxLayout;
    overridesLayout_->setSpacing(0);
    overridesLayout_->setContentsMargins(0, 0, 0, 0);
    boxLayout->addLayout(overridesLayout_);

    addOverrideButton_ = new QPushButton(symbolIcon(QStringLiteral("plus")), appText("addAction"));
    addOverrideButton_->setObjectName(QStringLiteral("addEnvironmentOverride"));
    // The new row gets the focus only if render() has already built it by the time the model call
    // returns; otherwise no id matches and nothing happens.
    connect(addOverrideButton_, &QPushButton::clicked, this, [this] {
        const Uuid id = model_->addEnvironmentOverride();
        for (const auto& row : rows_) {
            if (row.id == id) row.key->setFocus();
        }
    });

    auto* variables = new QVBoxLayout;
    variables->setSpacing(8);
    variables->addWidget(headline(appText("environmentCustomVariablesTitle")));
    variables->addWidget(box);
    variables->addWidget(addOverrideButton_, 0, Qt::AlignLeft);

    // The effective environment.
    showEnvironmentButton_ = new QPushButton(appText("environmentVariablesMenuItem"));
    showEnvironmentButton_->setObjectName(QStringLiteral("showEnvironmentVariables"));
    connect(showEnvironmentButton_, &QPushButton::clicked, this, &TerminalSettingsPane::showEnvironmentVariables);
    refreshEnvironmentButton_ = new QPushButton(appText("environmentRefreshAction"));
    refreshEnvironmentButton_->setObjectName(QStringLiteral("refreshEnvironment"));
    // An open sheet keeps its content, as the settings and so their cache key do not change.
    connect(refreshEnvironmentButton_, &QPushButton::clicked, this, [this] { model_->refreshEnvironment(); });
    auto* effectiveButtons = new QHBoxLayout;
    effectiveButtons->setSpacing(12);
    effectiveButtons->addWidget(showEnvironmentButton_);
    effectiveButtons->addWidget(refreshEnvironmentButton_);
    effectiveButtons->addStretch(1);
    auto* effective = new QVBoxLayout;
    effective->setSpacing(8);
    effective->addWidget(headline(appText("environmentEffectiveTitle")));
    effective->addLayout(effectiveButtons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addWidget(headline(appText("terminalSettingsTitle")));
    layout->addWidget(generalHost);
    layout->addWidget(line(QFrame::HLine));
    layout->addLayout(variables);
    layout->addWidget(line(QFrame::HLine));
    layout->addLayout(effective);
    layout->addStretch(1);

    connect(model_, &TerminalSettingsModel::settingsChanged, this, &TerminalSettingsPane::render);
    render();
}

// Looks for installed terminals each time the pane is shown, so one installed in the meantime can
// be chosen. The answer arrives later through settingsChanged if it differs from the last one.
void TerminalSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->lookUpInstalledApplications();
}

// Works from one snapshot of the settings, which the fields, the override rows and the sheet all
// share. Running it again with the same settings leaves the texts, the cursor and the rows as they
// are.
void TerminalSettingsPane::render()
{
    const TerminalSettings settings = model_->settings();

    // Terminals this platform cannot have are not offered; not-installed ones stay listed but
    // cannot be chosen; the stored choice is shown whatever it is.
    const auto offered = model_->offeredApplications();
    // The list is read back from the item data and rebuilt only if it differs, so a keystroke
    // elsewhere in the pane does not clear the picker.
    std::vector<ChatTerminalApplication> listed;
    for (int index = 0; index < applicationPicker_->count(); ++index) {
        listed.push_back(static_cast<ChatTerminalApplication>(applicationPicker_->itemData(index).toInt()));
    }
    if (listed != offered) {
        QSignalBlocker blocker(applicationPicker_);
        applicationPicker_->clear();
        for (ChatTerminalApplication application : offered) {
            applicationPicker_->addItem(QString::fromUtf8(displayName(application).data()), static_cast<int>(application));
        }
    }
    // Single entries can be disabled only through this model type; with another one the cast gives
    // null and every entry stays selectable.
    auto* items = qobject_cast<QStandardItemModel*>(applicationPicker_->model());
    for (int index = 0; index < applicationPicker_->count(); ++index) {
        const auto application = static_cast<ChatTerminalApplication>(applicationPicker_->itemData(index).toInt());
        applicationPicker_->setItemText(index, model_->applicationLabel(application));
        if (items) {
            // Until the first look-up has answered, isApplicationInstalled() is false, so every
            // entry starts out disabled.
            if (auto* item = items->item(index)) item->setEnabled(model_->isApplicationInstalled(application));
        }
        // Setting the index works for a disabled entry too, so a stored terminal that is not
        // installed is still shown.
        if (application == settings.chatTerminalApplication) applicationPicker_->setCurrentIndex(index);
    }

    setTextKeepingCursor(shellPathField_, QString::fromStdString(settings.shellPath));
    // Reset goes disabled under its own click: Qt would hand its focus to the login-shell toggle
    // below, and the next Space would store it flipped.
    setEnabledWithoutFocusHandOff(*resetShellPathButton_, !settings.shellPath.empty());
    {
        // Otherwise setChecked() could send toggled and call the model's setter in the middle of a
        // render.
        QSignalBlocker blocker(loginShellToggle_);
        loginShellToggle_->setChecked(settings.loadsLoginShellEnvironment);
    }
    renderOverrides(settings);
    if (sheet_) sheet_->setTerminalSettings(settings);
}

// Makes the widgets without a place in the pane; renderOverrides() adds them to the layout, which
// gives them their parent.
TerminalSettingsPane::OverrideRow TerminalSettingsPane::makeOverrideRow(const Uuid& id)
{
    OverrideRow row;
    row.id = id;
    row.row = new QWidget;
    row.row->setFixedHeight(overrideRowHeight);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto field = [](const QString& placeholder) {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        edit->setFrame(false);
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit->setTextMargins(6, 0, 6, 0);
        return edit;
    };
    row.key = field(appText("environmentKeyLabel"));
    row.key->setFixedWidth(keyColumnWidth);
    row.value = field(appText("environmentValueLabel"));
    // The handlers hold the id and not the row's position, so they still reach the right override
    // after others are added or removed.
    connect(row.key, &QLineEdit::textEdited, this, [this, id](const QString& text) { model_->setOverrideKey(id, text.toStdString()); });
    connect(row.value, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { model_->setOverrideValue(id, text.toStdString()); });
    row.remove = new QPushButton(symbolIcon(QStringLiteral("minus.circle")), QString());
    row.remove->setFlat(true);
    row.remove->setFixedWidth(32);
    row.remove->setToolTip(appText("environmentRemoveVariableAction"));
    connect(row.remove, &QPushButton::clicked, this, [this, id] { model_->removeEnvironmentOverride(id); });
    layout->addWidget(row.key);
    layout->addWidget(line(QFrame::VLine));
    layout->addWidget(row.value, 1);
    layout->addWidget(row.remove);
    row.divider = line(QFrame::HLine);
    row.divider->setMaximumWidth(QWIDGETSIZE_MAX);
    return row;
}

void TerminalSettingsPane::renderOverrides(const TerminalSettings& settings)
{
    // Rows are kept while their ids stay, so focus and the cursor survive each keystroke.
    std::vector<Uuid> ids;
    for (const auto& variable : settings.environmentOverrides) ids.push_back(variable.id);
    std::vector<Uuid> shownIds;
    for (const auto& row : rows_) shownIds.push_back(row.id);
    // Rows are matched only when the ids or their order differ. If A, B and C are shown and the
    // settings hold A, C and D, then A and C are reused, D gets a new row and B is deleted.
    if (ids != shownIds) {
        std::vector<OverrideRow> kept;
        for (const auto& id : ids) {
            auto existing = std::find_if(rows_.begin(), rows_.end(), [&](const OverrideRow& row) { return row.id == id; });
            if (existing != rows_.end()) {
                kept.push_back(*existing);
                // Marks the row as taken over. The copy in kept still has the pointers, and the
                // loop below deletes only rows that were not marked.
                existing->row = nullptr;
            } else {
                kept.push_back(makeOverrideRow(id));
            }
        }
        for (auto& row : rows_) {
            if (!row.row) continue;
            // The removal may come from this row's own button, whose click handler is still
            // running, so the widgets are deleted once control is back in the event loop.
            row.row->deleteLater();
            // The divider is not a child of the row widget and must be deleted on its own.
            row.divider->deleteLater();
        }
        rows_ = std::move(kept);
        for (const auto& row : rows_) {
            // Adding a widget again moves it to the end of the layout, so going through all rows
            // in order also puts the reused ones in place.
            overridesLayout_->addWidget(row.row);
            overridesLayout_->addWidget(row.divider);
        }
    }
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // rows_ now matches the overrides in number and order, so one index serves both.
        const auto& variable = settings.environmentOverrides[index];
        setTextKeepingCursor(rows_[index].key, QString::fromStdString(variable.key));
        setTextKeepingCursor(rows_[index].value, QString::fromStdString(variable.value));
        // Dividers stand only between rows: of three rows, the first two show theirs.
        rows_[index].divider->setVisible(index + 1 < rows_.size());
    }
    emptyOverridesLabel_->setVisible(rows_.empty());
}

void TerminalSettingsPane::showEnvironmentVariables()
{
    if (sheet_) return;
    sheet_ = new EnvironmentVariablesSheet(model_->settings(), model_->services().effectiveEnvironment, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the pane goes on working and render() can pass new settings to
    // the sheet.
    sheet_->open();
}

} // namespace tandril
