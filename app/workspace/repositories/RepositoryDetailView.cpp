/*
 * Draws the repository page from the detail model and sends the user's actions back to it. Every
 * change of the model leads, through a zero timer, to one render() that rewrites the header, the
 * filter buttons and the table cells in place; rendering_ keeps those writes from being taken for
 * the user's ticks. Column widths are fitted to the viewport on each resize, with fittingColumns_
 * guarding against the resizes the code makes itself. The removal button opens the cleanup sheet,
 * whose run goes through cleanup, refresh, closing the sheet and showing the results, in that
 * order.
 */
#include "app/workspace/repositories/RepositoryDetailView.h"

#include "app/platform/FileViewer.h"
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PathLabel.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"
#include "app/workspace/repositories/BrakelConfigurationSection.h"
#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/WorktreeStatusBadgeView.h"
#include "app/workspace/repositories/WorktreeTableDelegate.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QDesktopServices>
#include <QLocale>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace tandril {

namespace {

// Stored on the check cell, so that a changed box can be traced back to its worktree without
// relying on the row number.
constexpr int pathRole = Qt::UserRole + 1;
constexpr int urlRole = WorktreeTableDelegate::linkRole;

} // namespace

RepositoryDetailView::RepositoryDetailView(RepositoryDetailModel* model, BrakelConfigurationLoad configuration,
                                           std::function<Task()> onRefresh, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , configuration_(std::move(configuration))
    , onRefresh_(std::move(onRefresh))
    , revealer_(&revealInFileViewer)
{
    auto* layout = new QVBoxLayout(this);
    layout_ = layout;
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // Header; its contents follow the repository's fields (renderHeader).
    auto* headerBox = new QGroupBox(this);
    auto* header = new QHBoxLayout(headerBox);
    header->setSpacing(14);
    icon_ = new QLabel(headerBox);
    icon_->setObjectName(QStringLiteral("repositorySymbol"));
    header->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    name_ = new QLabel(headerBox);
    name_->setTextFormat(Qt::PlainText);
    QFont nameFont = name_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    name_->setFont(nameFont);
    nameRow->addWidget(name_);
    // The mark the sidebar gives a Brakel repository, in the same badge.
    badge_ = new WorktreeStatusBadgeView(headerBox);
    badge_->setObjectName(QStringLiteral("brakelBadge"));
    nameRow->addWidget(badge_);
    nameRow->addStretch(1);
    titles->addLayout(nameRow);
    path_ = new PathLabel(headerBox);
    makeSecondary(path_);
    titles->addWidget(path_);
    header->addLayout(titles, 1);
    reveal_ = new QPushButton(appText("finderRevealAction"), headerBox);
    header->addWidget(reveal_);
    // The path is taken from the model at the click, so it follows a repository that was replaced
    // since.
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // Revealed and selected in its parent folder, not opened.
        if (revealer_) revealer_(QString::fromStdString(model_->repository().resolvedURL().path));
    });
    layout->addWidget(headerBox);

    // Table header.
    auto* tableHeader = new QHBoxLayout;
    auto* worktreesTitle = new QLabel(appText("worktreesTitle"), this);
    QFont headline = worktreesTitle->font();
    headline.setBold(true);
    worktreesTitle->setFont(headline);
    tableHeader->addWidget(worktreesTitle);
    tableHeader->addStretch(1);
    allFilter_ = new QPushButton(appText("cleanupAllFilter"), this);
    staleFilter_ = new QPushButton(appText("cleanupStaleFilter"), this);
    // A QButtonGroup is exclusive by default: checking one filter unchecks the other, and one of
    // them stays pressed.
    auto* filter = new QButtonGroup(this);
    for (auto* button : {allFilter_, staleFilter_}) {
        button->setCheckable(true);
        button->setAccessibleDescription(appText("cleanupFilterLabel"));
        filter->addButton(button);
        tableHeader->addWidget(button);
    }
    // Bound to clicked, which setChecked() does not emit, so render() can set the buttons without
    // calling back into the model.
    connect(allFilter_, &QPushButton::clicked, this, [this] { model_->setStaleOnly(false); });
    connect(staleFilter_, &QPushButton::clicked, this, [this] { model_->setStaleOnly(true); });
    remove_ = new QPushButton(this);
    tableHeader->addWidget(remove_);
    connect(remove_, &QPushButton::clicked, this, &RepositoryDetailView::presentCleanup);
    layout->addLayout(tableHeader);

    // Table.
    table_ = new QTreeView(this);
    tableModel_ = new QStandardItemModel(0, 6, this);
    // The whole titles are kept here because the header may hold shortened ones; each fit starts
    // again from these.
    columnTitles_ = {QString(), appText("cleanupWorktreeColumn"), appText("cleanupSectionColumn"),
                     appText("cleanupLastCommitColumn"), appText("cleanupRequestColumn"),
                     appText("statusLabel")};
    tableModel_->setHorizontalHeaderLabels(columnTitles_);
    table_->setModel(tableModel_);
    table_->setItemDelegate(new WorktreeTableDelegate(table_));
    table_->setRootIsDecorated(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setSortingEnabled(false);
    table_->setMinimumHeight(150);
    table_->setWordWrap(true);
    table_->setUniformRowHeights(false);
    // entered() and viewportEntered() arrive without a pressed button only while mouse tracking is
    // on; the pointer's shape below depends on them.
    table_->setMouseTracking(true);
    // The columns share the table's width between their minimum and ideal widths (fitColumns),
    // so the status column, which explains a blocker, shows whole whenever the minimums fit.
    table_->header()->setStretchLastSection(false);
    // The header has a single minimum for all its sections, so it gets the check column's width.
    // The other columns' own minimums are held by the sectionResized handler below.
    table_->header()->setMinimumSectionSize(checkColumnWidth);
    table_->header()->setSectionResizeMode(checkColumn, QHeaderView::Fixed);
    // Starting widths, in force until the first resize of the viewport fits the columns.
    for (int column = 0; column < columnCount; ++column) table_->setColumnWidth(column, columnWidths[column].ideal);
    // The viewport is watched rather than the table, since its width is what the columns can use
    // and it also changes when a vertical scroll bar comes or goes.
    table_->viewport()->installEventFilter(this);
    connect(table_->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // The user may widen a column, or narrow it down to its minimum.
        if (column < 0 || column >= columnCount) return;
        // Resizing the section here emits sectionResized again, so the flag makes the nested call
        // skip this clamp. With a minimum of 80, a drag to 50 is set back to 80. Widths set by
        // fitColumns() pass unclamped, as they are never below the minimum.
        if (!fittingColumns_ && size < columnWidths[column].minimum) {
            fittingColumns_ = true;
            table_->header()->resizeSection(column, columnWidths[column].minimum);
            fittingColumns_ = false;
        }
        elideColumnTitle(column);
    });
    layout->addWidget(table_, 1);
    connect(tableModel_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // itemChanged also fires for the cells that render() writes; without the flag, drawing a
        // row would set ticks in the model. Only a checkable check cell carries a user's choice.
        if (rendering_ || item->column() != checkColumn || !item->isCheckable()) return;
        model_->setChecked(item->data(pathRole).toString().toStdString(), item->checkState() == Qt::Checked);
        render(); // a refused tick springs back
    });
    // A request opens with one click, as a link does; the pointer says where one is.
    connect(table_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const QString url = index.data(urlRole).toString();
        if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
    });
    connect(table_, &QTreeView::entered, this, [this](const QModelIndex& index) {
        table_->viewport()->setCursor(index.data(urlRole).toString().isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    });
    // entered() is not sent over the empty area, so without this the hand would stay after leaving
    // a link for it.
    connect(table_, &QTreeView::viewportEntered, this, [this] { table_->viewport()->unsetCursor(); });

    auto* safety = secondaryLabel(appText("cleanupSafetyDescription"),
                                  this);
    layout->addWidget(safety);
    // The fetch failure: its message as it came, after the warning symbol, in the caption size.
    refreshErrorRow_ = new QWidget(this);
    auto* errorRow = new QHBoxLayout(refreshErrorRow_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(4);
    refreshErrorSymbol_ = new QLabel(refreshErrorRow_);
    refreshErrorSymbol_->setObjectName(QStringLiteral("refreshErrorSymbol"));
    errorRow->addWidget(refreshErrorSymbol_, 0, Qt::AlignTop);
    refreshError_ = secondaryLabel(QString(), refreshErrorRow_);
    QFont caption = refreshError_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    refreshError_->setFont(caption);
    refreshError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(refreshError_, 1);
    // Sized to the caption font's height, so the symbol matches the first line of the message
    // beside it.
    refreshErrorSymbol_->setPixmap(tintedSymbolPixmap(QStringLiteral("exclamationmark.triangle"),
                                                      QFontMetrics(caption).height(), SharedColors::secondaryText(),
                                                      devicePixelRatioF()));
    refreshErrorRow_->hide();
    layout->addWidget(refreshErrorRow_);

    connect(model_, &RepositoryDetailModel::changed, this, [this] {
        // Several changes in one turn give one render.
        if (renderPending_) return;
        // Stays set until render() runs, so further signals before then add no timer. Setting
        // worktrees and organization in one go therefore costs one pass over the table.
        renderPending_ = true;
        QPointer<RepositoryDetailView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->render();
        });
    });
    // Drawn at once, so the page has its contents before the event loop runs.
    render();
}

// The load is stored even when there is no section yet: renderHeader() hands it over when it
// creates one.
void RepositoryDetailView::setConfiguration(const BrakelConfigurationLoad& configuration)
{
    configuration_ = configuration;
    if (section_) section_->setConfiguration(configuration);
}

// Widths for a given viewport width, in three cases. With room for all ideals, each column gets
// its ideal and the surplus is shared out. Between the minimums and the ideals, each column gets
// the same share of the way to its ideal. Below the minimums, the columns stay at them and the
// table is wider than its viewport. At least one column needs an ideal above its minimum, because
// the difference of the sums is a divisor.
std::array<int, RepositoryDetailView::columnCount> RepositoryDetailView::fittedColumnWidths(int available)
{
    std::array<int, columnCount> widths{};
    int minimums = 0;
    int ideals = 0;
    for (int column = 0; column < columnCount; ++column) {
        minimums += columnWidths[column].minimum;
        ideals += columnWidths[column].ideal;
    }
    if (available >= ideals) {
        for (int column = 0; column < columnCount; ++column) widths[column] = columnWidths[column].ideal;
        // The surplus goes to the worktree and status columns only. Subtracting the first half
        // keeps an odd pixel: 31 gives 15 and 16.
        const int extra = available - ideals;
        widths[worktreeColumn] += extra / 2;
        widths[statusColumn] += extra - extra / 2;
        return widths;
    }
    // Zero when even the minimums do not fit, which makes the formula below return the plain
    // minimums.
    const int room = std::max(0, available - minimums);
    const int give = ideals - minimums;
    int used = 0;
    for (int column = 0; column < columnCount; ++column) {
        const auto [minimum, ideal] = columnWidths[column];
        // With a minimum of 80, an ideal of 120, a room of 50 and a give of 100 this is 80 + 40 *
        // 50 / 100 = 100. The product must come before the division: 50 / 100 alone is 0 in
        // integers. The division rounds down, so the sum can fall short of the available width but
        // not exceed it.
        widths[column] = minimum + (ideal - minimum) * room / give;
        used += widths[column];
    }
    // What rounding left over goes to the last column, so that they fill the width exactly.
    if (room > 0) widths[statusColumn] += available - used;
    return widths;
}

// Runs on each resize of the viewport, so a width the user dragged lasts until the next one.
// Sections that already fit are left alone, which spares their signals; for the others the
// sectionResized handler also shortens the title anew.
void RepositoryDetailView::fitColumns()
{
    const auto widths = fittedColumnWidths(table_->viewport()->width());
    fittingColumns_ = true;
    for (int column = 0; column < columnCount; ++column) {
        if (table_->header()->sectionSize(column) != widths[column]) table_->header()->resizeSection(column, widths[column]);
    }
    fittingColumns_ = false;
}

void RepositoryDetailView::elideColumnTitle(int column)
{
    // The header draws a title wider than its column cut off under the next one; it ends in an
    // ellipsis instead, with the whole title as its tooltip.
    QHeaderView* header = table_->header();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString& title = columnTitles_.value(column);
    // The text may use the section less the style's margin on both sides and 2 pixels more: a
    // section of 100 with a margin of 4 leaves 90.
    const QString shown = header->fontMetrics().elidedText(title, Qt::ElideRight, header->sectionSize(column) - 2 * margin - 2);
    // The header is written only when the visible text differs, since this runs for each step of a
    // drag. A title that fits loses its tooltip again.
    if (tableModel_->headerData(column, Qt::Horizontal).toString() != shown) {
        tableModel_->setHeaderData(column, Qt::Horizontal, shown);
        tableModel_->setHeaderData(column, Qt::Horizontal, shown == title ? QString() : title, Qt::ToolTipRole);
    }
}

bool RepositoryDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed; it goes on to the base class, so the viewport still handles its
    // own resize.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

void RepositoryDetailView::renderHeader()
{
    const Repository& repository = model_->repository();
    const bool brakel = repository.isBrakel();
    // The symbol is drawn again only when the repository turns into a Brakel one or stops being
    // one, not on each render.
    if (iconIsBrakel_ != brakel) {
        iconIsBrakel_ = brakel;
        // Green for a Brakel repository, else in the secondary style.
        icon_->setPixmap(tintedSymbolPixmap(QStringLiteral("book.closed.fill"), 32,
                                            brakel ? SystemColors::green(palette()) : SharedColors::secondaryText(),
                                            devicePixelRatioF()));
    }
    const QString name = QString::fromStdString(repository.name);
    if (name_->text() != name) name_->setText(name);
    badge_->setBadge(QStringLiteral("Brakel"), SystemColors::green(palette()));
    badge_->setVisible(brakel);
    path_->setPath(QString::fromStdString(repository.location.projectRootPath));
    // The section is made the first time it is needed and kept from then on; a repository that
    // stops being a Brakel one only hides it. Index 1 places it between the header box at 0 and
    // the table's title row.
    if (brakel && !section_) {
        // Below the header.
        section_ = new BrakelConfigurationSection(repository, configuration_, this);
        layout_->insertWidget(1, section_);
    }
    if (section_) {
        section_->setRepository(repository);
        section_->setVisible(brakel);
    }
}

void RepositoryDetailView::render()
{
    // Cleared first, so a change that arrives during this pass schedules another one instead of
    // being lost.
    renderPending_ = false;
    // From here to the end of the method the itemChanged handler ignores the table. A return added
    // in between would have to reset the flag, or the user's ticks would no longer reach the
    // model.
    rendering_ = true;
    renderHeader();
    allFilter_->setChecked(!model_->staleOnly());
    staleFilter_->setChecked(model_->staleOnly());
    remove_->setText(model_->removeButtonTitle());
    remove_->setEnabled(model_->removeButtonEnabled());

    const auto rows = model_->rows();
    // Rows are matched by position, and their cells are reused. After a filter change a cell may
    // show another worktree, so values the former one left, such as an icon or a tooltip, have to
    // be overwritten or emptied below.
    if (tableModel_->rowCount() != static_cast<int>(rows.size())) tableModel_->setRowCount(static_cast<int>(rows.size()));
    // Read once, so that all relative dates in this pass count from the same moment.
    const Date now = model_->now();
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const auto& row = rows[index];
        // Fetches the cell or creates it on first use; the model owns it after setItem(). New rows
        // start without cells, hence the null check.
        auto item = [this, index](int column) {
            QStandardItem* cell = tableModel_->item(index, column);
            if (!cell) {
                cell = new QStandardItem;
                cell->setEditable(false);
                tableModel_->setItem(index, column, cell);
            }
            return cell;
        };
        QStandardItem* check = item(checkColumn);
        check->setData(QString::fromStdString(row.path), pathRole);
        check->setToolTip(row.statusText);
        switch (row.checkKind) {
        case RepositoryWorktreeRowSpec::CheckKind::pinned:
            check->setCheckable(false);
            // setCheckable(false) alone keeps the stored check state, and the view would go on
            // drawing a box; an empty value removes it. The pin takes the place of the box.
            check->setData(QVariant(), Qt::CheckStateRole);
            check->setIcon(symbolIcon(QStringLiteral("pin.fill")));
            check->setAccessibleText(appText("worktreePinnedSection"));
            break;
        case RepositoryWorktreeRowSpec::CheckKind::primary:
            check->setCheckable(false);
            check->setData(QVariant(), Qt::CheckStateRole);
            check->setIcon(symbolIcon(QStringLiteral("house.fill")));
            check->setAccessibleText(appText("cleanupBlockedPrimary"));
            break;
        case RepositoryWorktreeRowSpec::CheckKind::box:
            check->setIcon(QIcon());
            // Comes before the state: the itemChanged handler and the view both tell a box from
            // the pin and house cells by this.
            check->setCheckable(true);
            check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
            check->setEnabled(row.checkEnabled);
            check->setAccessibleText(appText("cleanupSelectWorktree", {row.folderName.toStdString()}));
            break;
        }
        QStandardItem* worktree = item(worktreeColumn);
        worktree->setText(row.folderName);
        worktree->setData(row.branchLine, WorktreeTableDelegate::branchLineRole);
        worktree->setAccessibleText(row.folderName + QLatin1Char(' ') + row.branchLine);
        worktree->setToolTip(QString::fromStdString(row.path));
        item(sectionColumn)->setText(row.sectionTitle);
        QStandardItem* lastCommit = item(lastCommitColumn);
        if (row.lastCommitDate) {
            lastCommit->setText(relativeDateText(*row.lastCommitDate, now));
            // The date's count is used as seconds since the epoch, so Date must keep that unit.
            // The cell shows the relative age, the tooltip the moment itself in the user's locale.
            lastCommit->setToolTip(QLocale().toString(
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(row.lastCommitDate->time_since_epoch().count())),
                QLocale::ShortFormat));
        } else {
            lastCommit->setText(appText("unknownValue"));
            lastCommit->setToolTip(QString());
        }
        QStandardItem* request = item(requestColumn);
        request->setText(row.requestText);
        // An empty URL is stored as well: it clears the link of a row drawn here before, and the
        // click and pointer handlers take it as no link.
        request->setData(row.requestURL, urlRole);
        request->setForeground(row.requestURL.isEmpty() ? SharedColors::secondaryText() : SharedColors::accent());
        QStandardItem* status = item(statusColumn);
        // A capsule badge for the stale reason, the blocker in caption text below it.
        status->setData(row.staleTitle.value_or(QString()), WorktreeTableDelegate::staleTitleRole);
        status->setData(row.staleColor, WorktreeTableDelegate::staleColorRole);
        status->setData(row.blockerText, WorktreeTableDelegate::blockerTextRole);
        // The status cell has its content in the delegate's roles and no display text, so a screen
        // reader gets the same two parts joined here. With neither part the text is empty.
        QStringList statusLines;
        if (row.staleTitle) statusLines << *row.staleTitle;
        if (!row.blockerText.isEmpty()) statusLines << row.blockerText;
        status->setAccessibleText(statusLines.join(QLatin1Char('\n')));
        status->setToolTip(row.statusText);
    }
    const auto error = model_->refreshError();
    const QString errorText = error ? QString::fromStdString(*error) : QString();
    // Compared first, so an unchanged message is not set again and a selection the user made in it
    // survives the render.
    if (refreshError_->text() != errorText) refreshError_->setText(errorText);
    refreshErrorRow_->setVisible(error.has_value());
    rendering_ = false;
}

// Opens the sheet for the ticked worktrees. The selection is copied here and used both for the
// list and for the run, so ticks that change while the sheet is open do not alter what it removes.
// Nothing opens for an empty selection, during a run or while a cleanup sheet is already there.
void RepositoryDetailView::presentCleanup()
{
    const auto selection = model_->selectedWorktrees();
    if (selection.empty() || model_->healthModel()->isCleaning() || cleanupSheet_) return;
    // The run and the refresh may outlast the page, so the callbacks below hold this guarded
    // pointer and test it before each use.
    QPointer<RepositoryDetailView> self(this);
    auto* sheet = new RepositoryCleanupSheet(
        selection, model_->healthModel(),
        [self, selection](bool deleteBranches) {
            // The task the sheet waits for. It spans cleanup and refresh, so it is finished by
            // hand in the last callback, and also on each early exit; a path that left it open
            // would keep the sheet busy for good.
            Task done;
            if (!self) {
                done.finish();
                return done;
            }
            const Task run = self->model_->healthModel()->cleanup(selection, self->model_->repository(), deleteBranches);
            run.whenFinished([self, done] {
                if (!self) {
                    done.finish();
                    return;
                }
                // The refresh starts only after the cleanup has ended, so it sees the worktrees
                // that are left. Without a refresh function a finished task takes its place and
                // the same steps follow.
                const Task refresh = self->onRefresh_ ? self->onRefresh_() : Task::finished();
                refresh.whenFinished([self, done] {
                    done.finish(); // the sheet may close now
                    if (!self) return;
                    // The ticks go once the refresh is over; they stood for worktrees that this
                    // run has dealt with.
                    self->model_->clearChecked();
                    // Uses done() because reject() refuses while the sheet is busy. The finished
                    // handler below then resets cleanupSheet_, which frees the button for the next
                    // selection.
                    if (self->cleanupSheet_) self->cleanupSheet_->done(QDialog::Accepted);
                    auto* results = new CleanupResultsSheet(self->model_->healthModel()->cleanupResults(), self);
                    // Closing the results deletes them, so the handler below drops the page's
                    // pointer when they finish. It compares first, so that a late signal from an
                    // older dialog does not clear the pointer to a newer one.
                    results->setAttribute(Qt::WA_DeleteOnClose);
                    self->resultsSheet_ = results;
                    connect(results, &QDialog::finished, self, [self, results] {
                        if (self && self->resultsSheet_ == results) self->resultsSheet_ = nullptr;
                    });
                    results->open();
                });
            });
            return done;
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Recorded before open(), so a second press of the button finds the sheet and returns.
    cleanupSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (cleanupSheet_ == sheet) cleanupSheet_ = nullptr;
    });
    sheet->open();
}

} // namespace tandril
