/*
 * Builds a dialog that shows a loading indicator first and then a read-only table of names and
 * values. The constructor puts both on a stack and starts load(), which reads and sorts the
 * environment on a background task, working from copies of the source and settings, and then fills
 * the table. New settings start another load only when their environment cache key differs, and
 * the stored task lets a newer load or the destructor cancel the one before it.
 */
#include "app/settings/terminal/EnvironmentVariablesSheet.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"
#include "core/StandardOrder.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tandril {

EnvironmentVariablesSheet::EnvironmentVariablesSheet(TerminalSettings settings, EnvironmentSource source, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), source_(std::move(source))
{
    setWindowTitle(appText("environmentVariablesTitle"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(720, 540);

    auto* title = new QLabel(appText("environmentVariablesTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);

    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("environmentLoading"));
    // A range of 0 to 0 makes the bar a busy indicator, as the load reports no progress.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    auto* progressHost = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressHost);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);

    table_ = new QTableWidget(0, 2);
    table_->setObjectName(QStringLiteral("environmentTable"));
    table_->setHorizontalHeaderLabels({appText("environmentKeyLabel"), appText("environmentValueLabel")});
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows must stay in the order of entries_; with sorting on, the table could move a row between
    // the setItem() calls that fill it.
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 240);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    content_ = new QStackedWidget;
    content_->setMinimumHeight(420);
    // The order of adding fixes the page numbers load() uses: 0 is the indicator, 1 the table.
    content_->addWidget(progressHost);
    content_->addWidget(table_);

    auto* done = new QPushButton(appText("doneAction"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(content_, 1);
    layout->addLayout(bar);

    // Comes last because load() already switches the pages of content_.
    load();
}

EnvironmentVariablesSheet::~EnvironmentVariablesSheet()
{
    task_.cancel();
}

void EnvironmentVariablesSheet::setTerminalSettings(TerminalSettings settings)
{
    // The keys are compared while settings_ still holds the old settings.
    const bool reload = settings.environmentCacheKey() != settings_.environmentCacheKey();
    settings_ = std::move(settings);
    if (reload) load();
}

std::vector<EnvironmentVariableEntry> EnvironmentVariablesSheet::sortedEntries(const ProcessEnvironment& environment)
{
    std::vector<EnvironmentVariableEntry> entries;
    for (const auto& [key, value] : environment) entries.push_back({key, value});
    // Names that compare equal keep the order in which the environment yields them.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return localizedStandardLess(a.key, b.key);
    });
    return entries;
}

void EnvironmentVariablesSheet::load()
{
    task_.cancel();
    loading_ = true;
    content_->setCurrentIndex(0);
    // The worker gets copies, so a later setTerminalSettings() cannot change what it is reading.
    auto source = source_;
    auto settings = settings_;
    // Each load has a task of its own, held both by task_ and by the result handler, so that
    // cancelling through task_ is seen there.
    Task task;
    task_ = task;
    runInBackground<std::vector<EnvironmentVariableEntry>>(
        this, [source, settings](std::stop_token) { return sortedEntries(source(settings)); },
        [this, task](Outcome<std::vector<EnvironmentVariableEntry>> outcome) {
            // A load replaced by a newer one is dropped.
            if (task.isCancelled() || !outcome.value) return;
            entries_ = std::move(*outcome.value);
            // Cells can only be set in rows that exist, so the count comes first; it also drops
            // surplus rows of an earlier, longer result.
            table_->setRowCount(static_cast<int>(entries_.size()));
            for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
                const auto& entry = entries_[static_cast<std::size_t>(row)];
                for (int column = 0; column < 2; ++column) {
                    const QString text = QString::fromStdString(column == 0 ? entry.key : entry.value);
                    auto* item = new QTableWidgetItem(text);
                    item->setToolTip(plainToolTip(text));
                    table_->setItem(row, column, item);
                }
            }
            // State and page are updated before the signal, so a slot on loaded() sees isLoading()
            // false and the new entries.
            loading_ = false;
            content_->setCurrentIndex(1);
            emit loaded();
        },
        WorkPriority::userInitiated, task);
}

} // namespace tandril
