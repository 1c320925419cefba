/*
 * Shows the onboarding suggestions as one of three stacked pages: loading, empty or list. Showing
 * the widget starts a load and hiding it stops one still running. Each change in the suggestions
 * model schedules a single deferred render, which picks the page, brings the row model up to date
 * and sets the add button's text and enabled state. The row model keeps its own copy of the
 * suggestions with their computed specs, while ticks are read straight from the suggestions model.
 * The delegate paints from those specs and sends clicks and Space back as toggles, which come
 * round again as a change and a render.
 */
#include "app/workspace/onboarding/RepositorySuggestionsView.h"

#include "app/ui/AppText.h"
#include "app/ui/FocusHandOff.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/inspector/ChatProviderIcon.h"
#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>

namespace tandril {

// The loaded suggestions as rows; the check state mirrors the model's selection.
class RepositorySuggestionListModel : public QAbstractListModel {
public:
    enum Role { SpecRole = Qt::UserRole + 1 };

    explicit RepositorySuggestionListModel(RepositorySuggestionsModel& model, QObject* parent)
        : QAbstractListModel(parent), model_(model), home_(QDir::homePath())
    {
    }

    void setHome(const QString& home)
    {
        home_ = home;
        refresh();
    }

    // Brings the rows in line with the suggestions model, which counts as having no rows unless it
    // is loaded. A full reset makes a view drop its current row and selection, so it happens only
    // when the suggestions themselves differ. After a mere tick the rows are equal and just the
    // check state is announced, which lets someone working with the keyboard stay on the same row.
    void refresh()
    {
        const auto& state = model_.state();
        std::vector<RepositorySuggestion> suggestions;
        if (state.kind == RepositorySuggestionsModel::State::Kind::loaded) suggestions = state.suggestions;
        if (suggestions != suggestions_) {
            beginResetModel();
            suggestions_ = std::move(suggestions);
            // Inside the reset, so that a view asking for rows afterwards finds exactly one spec
            // for each suggestion.
            makeSpecs();
            endResetModel();
        } else if (!suggestions_.empty()) {
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
        }
    }

    // The summaries again, with their activity dates relative to the present moment.
    void refreshDates()
    {
        if (suggestions_.empty()) return;
        makeSpecs();
        // Without a list of roles the signal covers all of them, which makes the view repaint the
        // whole row, summary included.
        emit dataChanged(index(0), index(rowCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(suggestions_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto& suggestion = suggestions_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(suggestion.name);
        case Qt::ToolTipRole: return plainToolTip(QString::fromStdString(suggestion.path));
        // Read from the suggestions model at each call, not stored with the row, so a tick has no
        // second copy that could go stale.
        case Qt::CheckStateRole: return model_.selectedIDs().count(suggestion.id()) ? Qt::Checked : Qt::Unchecked;
        default: return {};
        }
    }

    // Marks the rows as checkable for views and assistive tools. There is no setData here: the
    // delegate's editorEvent does the toggling.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
    }

    // Both accessors index without a bounds check, so the row must come from a current index of
    // this model. The references last only until the next refresh or refreshDates rebuilds the
    // vectors.
    const RepositorySuggestion& suggestion(int row) const { return suggestions_[static_cast<std::size_t>(row)]; }
    const RepositorySuggestionRowSpec& spec(int row) const { return specs_[static_cast<std::size_t>(row)]; }

private:
    // Rebuilds the specs in the order of suggestions_, as the two vectors are read by the same row
    // number. The clock is read once, so that all rows are measured against the same moment.
    void makeSpecs()
    {
        const Date now(std::chrono::system_clock::now());
        specs_.clear();
        for (const auto& suggestion : suggestions_) specs_.push_back(RepositorySuggestionRowSpec::make(suggestion, home_, now));
    }

    // Must outlive the rows. Its state can change before the deferred render runs, which is why
    // the rows below are a copy: row numbers held by the view stay valid until refresh announces
    // the new ones.
    RepositorySuggestionsModel& model_;
    QString home_;
    std::vector<RepositorySuggestion> suggestions_;
    std::vector<RepositorySuggestionRowSpec> specs_;
};

namespace {

constexpr int rowHeight = 36;

// Builds a wrapping label in the placeholder colour. Plain text format keeps Qt from reading
// markup into the string, and a caption is set at 85 percent of the usual size, so 10 points
// become 8.5.
QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

// The list is ideally 280 tall, whatever its number of rows: it shrinks to its minimum only when
// the pane is short.
class SuggestionList : public QListView {
public:
    using QListView::QListView;
    // The width stays the base class's; only the height is replaced. At 36 per row, 280 shows a
    // little under eight rows, and the page's layout may still move it between the minimum of 140
    // and the maximum of 320.
    QSize sizeHint() const override { return {QListView::sizeHint().width(), idealHeight}; }
    static constexpr int idealHeight = 280;
};

// Paints a suggestion row: check box, folder icon, name over path, agent icons over the summary.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    SuggestionDelegate(RepositorySuggestionListModel& rows, RepositorySuggestionsModel& model, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows), model_(model)
    {
    }

    // Same height for every row, which the list relies on when it is told that its item sizes are
    // uniform. A row whose height depended on its content would break that.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, rowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style draws only the row's background and selection here. Text, check indicator and
        // icon are taken out of the option first, otherwise they would appear beneath the ones
        // painted by hand below.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        background.icon = QIcon();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const auto& spec = rows_.spec(index.row());
        const auto& suggestion = rows_.suggestion(index.row());
        // With a row that starts at 0, the check box covers 6 to 21, the folder icon 31 to 54, and
        // the texts begin at 64. QRect::right() is the last pixel inside, so adding 10 to it
        // leaves a gap of 9.
        const QRect rect = option.rect.adjusted(6, 3, -8, -3);
        // Paired with the restore at the end: the painter is shared by all rows, and the font and
        // pen set here would otherwise carry over to the next one.
        painter->save();

        QStyleOptionButton check;
        check.rect = QRect(rect.left(), rect.center().y() - 8, 16, 16);
        check.state = QStyle::State_Enabled |
                      (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

        QFileIconProvider icons;
        const QFileInfo info(QString::fromStdString(suggestion.path));
        // A path that no longer exists still gets an icon, the generic folder one.
        const QIcon folder = info.exists() ? icons.icon(info) : icons.icon(QFileIconProvider::Folder);
        const QRect iconRect(check.rect.right() + 10, rect.center().y() - 12, 24, 24);
        folder.paint(painter, iconRect);

        // The right column first, so the texts on the left get what remains.
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        const QFontMetrics captionMetrics(caption);
        const int summaryWidth = captionMetrics.horizontalAdvance(spec.summary);
        // Each icon takes 16 pixels and a gap of 4. Three icons make 60, so the first starts at
        // right - 56 and the last at right - 16; the 4 added to x below drops the gap after the
        // last icon.
        const int iconsWidth = static_cast<int>(spec.providers.size()) * 20;
        const int rightWidth = qMax(summaryWidth, iconsWidth);
        const int right = rect.right();
        int x = right - iconsWidth + 4;
        for (auto provider : spec.providers) {
            ChatProviderIcon::paint(*painter, QRectF(x, rect.top() + 1, 16, 16), provider, option.palette);
            x += 20;
        }
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        painter->setFont(caption);
        painter->setPen(secondary);
        // The summary is never shortened; the name and path on the left give way to it. The extra
        // pixel in the width makes the rectangle end exactly on the column's right edge.
        painter->drawText(QRect(right - summaryWidth, rect.bottom() - captionMetrics.height(), summaryWidth + 1,
                                captionMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, spec.summary);

        const int textLeft = iconRect.right() + 10;
        // The wider of summary and icons sets the limit, with 8 pixels between the columns. With
        // right at 391, a right column of 120 and texts from 64, 391 - 120 - 8 - 64 leaves 199. In
        // a very narrow row the result would be negative, hence the floor of 0.
        const int textWidth = qMax(0, right - rightWidth - 8 - textLeft);
        QFont nameFont = option.font;
        nameFont.setWeight(QFont::Medium);
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(textLeft, rect.top(), textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(spec.name, Qt::ElideRight, textWidth));
        painter->setFont(caption);
        painter->setPen(secondary);
        // The path is cut in the middle, so that both its start and the folder's own name at the
        // end stay readable, while the name above loses its end.
        painter->drawText(QRect(textLeft, rect.bottom() - captionMetrics.height(), textWidth, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(spec.path, Qt::ElideMiddle, textWidth));
        painter->restore();
    }

    // Toggles on the release of the left button anywhere in the row, not just over the check box,
    // and on Space. Returning true marks the event as handled; other events get false, so the view
    // goes on with its own handling. Nothing is repainted here, as the toggle's change signal
    // leads to a render.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex& index) override
    {
        const bool click = event->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool space = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (!click && !space) return false;
        model_.toggleSelection(rows_.suggestion(index.row()));
        return true;
    }

private:
    RepositorySuggestionListModel& rows_;
    RepositorySuggestionsModel& model_;
};

} // namespace

// Builds all three pages up front and switches between them later. Loading does not start here but
// with the first show event. The suggestions model has to be initialised before the row model,
// which takes a reference to it; the order of the members in the class decides that, not the order
// of this list.
RepositorySuggestionsView::RepositorySuggestionsView(RepositorySuggestionsModel::LoadSuggestions loadSuggestions,
                                                     RepositorySuggestionsModel::RecordSignal recordSignal,
                                                     RepositorySuggestionsModel::AddRepositories onAddRepositories,
                                                     std::function<void()> onChooseFolder, QWidget* parent)
    : QWidget(parent),
      model_(new RepositorySuggestionsModel(std::move(loadSuggestions), std::move(recordSignal), this)),
      onAddRepositories_(std::move(onAddRepositories)), onChooseFolder_(std::move(onChooseFolder)),
      rows_(new RepositorySuggestionListModel(*model_, this))
{
    pages_ = new QStackedLayout(this);

    loadingPage_ = new QWidget(this);
    {
        auto* layout = new QVBoxLayout(loadingPage_);
        layout->setSpacing(12);
        layout->addStretch();
        auto* progress = new QProgressBar(loadingPage_);
        // Equal minimum and maximum turn the bar into a busy indicator, as the load reports no
        // progress.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        auto* loading = secondaryLabel(appText("repositorySuggestionsLoading"), loadingPage_);
        loading->setWordWrap(false);
        layout->addWidget(loading, 0, Qt::AlignHCenter);
        layout->addStretch();
    }

    emptyPage_ = new QWidget(this);
    {
        auto* layout = new QVBoxLayout(emptyPage_);
        layout->setSpacing(8);
        layout->addStretch();
        auto* icon = new QLabel(emptyPage_);
        icon->setPixmap(symbolIcon(QStringLiteral("folder.badge.plus")).pixmap(48, 48));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = new QLabel(appText("repositoriesEmptyTitle"), emptyPage_);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
        titleFont.setBold(true);
        title->setFont(titleFont);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* description = secondaryLabel(
            appText("repositorySuggestionsEmptyDescription"),
            emptyPage_);
        description->setAlignment(Qt::AlignCenter);
        layout->addWidget(description);
        emptyAddButton_ = new QPushButton(escapedMnemonics(appText("repositoryAddAction")), emptyPage_);
        emptyAddButton_->setDefault(true);
        layout->addWidget(emptyAddButton_, 0, Qt::AlignHCenter);
        layout->addStretch();
        connect(emptyAddButton_, &QPushButton::clicked, this, [this] {
            if (onChooseFolder_) onChooseFolder_();
        });
    }

    listPage_ = new QWidget(this);
    {
        auto* outer = new QHBoxLayout(listPage_);
        outer->setContentsMargins(32, 32, 32, 32);
        auto* column = new QWidget(listPage_);
        column->setMaximumWidth(540);
        outer->addStretch();
        // The column has the only stretch factor, so it takes the spare width first. Once it
        // reaches its maximum of 540, the stretches on both sides share the rest and keep it
        // centred.
        outer->addWidget(column, 1);
        outer->addStretch();
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addStretch();

        auto* welcome = new QVBoxLayout;
        welcome->setSpacing(6);
        auto* title = new QLabel(appText("onboardingWelcomeTitle"), column);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        welcome->addWidget(title);
        welcome->addWidget(secondaryLabel(
            appText("onboardingWelcomeDescription"),
            column));
        layout->addLayout(welcome);

        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        auto* header = new QLabel(appText("repositorySuggestionsHeader"), column);
        QFont headerFont = header->font();
        headerFont.setBold(true);
        header->setFont(headerFont);
        group->addWidget(header);
        list_ = new SuggestionList(column);
        list_->setModel(rows_);
        // The delegate gets the concrete row model, since specs and suggestions are read through
        // its accessors rather than through data roles. The list as parent deletes it.
        list_->setItemDelegate(new SuggestionDelegate(*rows_, *model_, list_));
        list_->setAlternatingRowColors(true);
        list_->setUniformItemSizes(true);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setMinimumHeight(140);
        list_->setMaximumHeight(320);
        list_->setAccessibleName(header->text());
        group->addWidget(list_);
        group->addWidget(secondaryLabel(
            appText("repositorySuggestionsPrivacyNote"),
            column, true));
        layout->addLayout(group);

        auto* actions = new QHBoxLayout;
        chooseButton_ = new QPushButton(escapedMnemonics(appText("repositoryChooseFolderAction")), column);
        // Created without text: the render at the end of the constructor sets it from the number
        // of ticks.
        addButton_ = new QPushButton(column);
        addButton_->setDefault(true);
        actions->addWidget(chooseButton_);
        actions->addStretch();
        actions->addWidget(addButton_);
        layout->addLayout(actions);
        layout->addStretch();

        connect(chooseButton_, &QPushButton::clicked, this, [this] {
            if (onChooseFolder_) onChooseFolder_();
        });
        connect(addButton_, &QPushButton::clicked, this, &RepositorySuggestionsView::add);
        // The window's default action: Return adds wherever the focus is (it lands in the
        // sidebar's filter when the window opens), as long as the list shows and nothing in front
        // of the window takes the key. A hidden page's shortcut is off.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), listPage_);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] {
                // A shortcut does not go through the button, so a disabled one has to be checked
                // for here.
                if (addButton_->isEnabled()) add();
            });
        }
    }

    pages_->addWidget(loadingPage_);
    pages_->addWidget(emptyPage_);
    pages_->addWidget(listPage_);
    connect(model_, &RepositorySuggestionsModel::changed, this, &RepositorySuggestionsView::scheduleRender);
    // The first render comes last because it uses the pages, the rows and the add button. It runs
    // directly, so the loading page is in place before anything has changed.
    render();
}

void RepositorySuggestionsView::setHomeFolder(const QString& home)
{
    rows_->setHome(home);
}

void RepositorySuggestionsView::refreshDates()
{
    rows_->refreshDates();
}

// Answers from the page on screen, not from the model's state. The two can differ between a change
// and the deferred render, so a caller has to let the event loop run before it sees a new page.
RepositorySuggestionsView::Display RepositorySuggestionsView::display() const
{
    if (pages_->currentWidget() == emptyPage_) return Display::empty;
    if (pages_->currentWidget() == listPage_) return Display::list;
    return Display::loading;
}

// Runs at every show, yet loads only from idle: a list that was loaded before keeps its
// suggestions and ticks when the view comes back.
void RepositorySuggestionsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->loadIfNeeded();
}

// Affects only a load in progress, which returns the model to idle so that the next show starts
// afresh.
void RepositorySuggestionsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->cancelLoading();
}

// Merges the changes of one turn of the event loop into one render. A finished load, for example,
// can emit twice, for the rows and then for the ticks, and the list is drawn once with both. With
// the view as its context, the timer's call is dropped if the view is destroyed first.
void RepositorySuggestionsView::scheduleRender()
{
    if (renderScheduled_) return;
    renderScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rendering, so a change that arrives during the render schedules another
        // instead of being lost.
        renderScheduled_ = false;
        render();
    });
}

// Derives everything shown from the model's present state, so it can run at any time and any
// number of times. Idle and loading share the loading page, and the empty page appears only after
// a load that found nothing.
void RepositorySuggestionsView::render()
{
    const auto& state = model_->state();
    if (state.kind != RepositorySuggestionsModel::State::Kind::loaded) {
        pages_->setCurrentWidget(loadingPage_);
    } else if (state.suggestions.empty()) {
        pages_->setCurrentWidget(emptyPage_);
    } else {
        pages_->setCurrentWidget(listPage_);
    }
    rows_->refresh();
    const auto count = static_cast<std::int64_t>(model_->selectedIDs().size());
    addButton_->setText(escapedMnemonics(appText("repositorySuggestionsAddAction", {count})));
    // Disabled by its own click while it adds: its focus goes to no other control of the window
    // (the next one is the toolbar's Hide Sidebar, which the next Space would press).
    setEnabledWithoutFocusHandOff(*addButton_, count > 0 && !model_->isAdding());
}

// Shared by the button and both shortcuts. The model itself turns the call down when nothing is
// ticked or an add is running, so a second press before the deferred render disables the button
// starts no second import.
void RepositorySuggestionsView::add()
{
    model_->addSelectedRepositories(onAddRepositories_);
}

} // namespace tandril
