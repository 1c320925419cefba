/*
 * Shows a repository's Brakel configuration as a box with a title, a button that opens the file, a
 * list of rows and a hint. The header and the hint are built once, while the rows sit in a widget
 * of their own that render empties and fills from the current configuration. That happens at
 * construction and again when setConfiguration brings a different one. Next to the widgets, render
 * records the text of each row, which rowTexts returns. Opening the file checks it in the
 * background first.
 */
#include "app/workspace/repositories/BrakelConfigurationSection.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/NamedColors.h"
#include "app/ui/SecondaryLabel.h"
#include "app/ui/SymbolIcon.h"
#include "core/PathForm.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace tandril {

BrakelConfigurationSection::BrakelConfigurationSection(Repository repository, BrakelConfigurationLoad configuration,
                                                       QWidget* parent)
    : QGroupBox(parent), repository_(std::move(repository)), configuration_(std::move(configuration))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(appText("brakelConfigurationTitle"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto* open = new QPushButton(appText("brakelOpenConfigurationAction"), this);
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    header->addWidget(open);
    layout->addLayout(header);
    open_ = open;
    connect(open, &QPushButton::clicked, this, &BrakelConfigurationSection::openConfigurationFile);
    // A separate container lets render remove every row without touching the header or the hint.
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(10);
    layout->addWidget(rows_);
    auto* hint = secondaryLabel(appText("brakelConfigurationReloadDescription"),
                                this);
    QFont caption = hint->font();
    // Relative to the label's own font: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hint->setFont(caption);
    layout->addWidget(hint);
    // Has to follow the creation of the rows layout, which it fills.
    render();
}

bool BrakelConfigurationSection::isSafeToOpen(const std::string& path)
{
    // Only a plain document: handing the desktop an executable (or a FIFO, a device) to "open"
    // could run it or hang its handler.
    struct stat info {};
    // stat follows symbolic links, so the target is what counts. One execute bit for owner, group
    // or others is enough to refuse: 0644 & 0111 is 0 and passes, 0744 & 0111 is 0100 and does
    // not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0;
}

void BrakelConfigurationSection::openConfigurationFile()
{
    // The file is looked at on the worker pool; nothing is shown when it is missing, is no plain
    // document, or nothing opens it.
    runInBackground<bool>(
        this, [path = configurationFilePath()](std::stop_token) { return isSafeToOpen(path); },
        [path = configurationFilePath()](Outcome<bool> outcome) {
            // An outcome without a value counts as a refusal.
            if (outcome.value.value_or(false)) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
        },
        WorkPriority::userInitiated);
}

// A path set in the repository's location wins. Otherwise the file is .brakelrc in the resolved
// repository folder, so /src/app gives /src/app/.brakelrc. The result is a path to try; whether
// the file exists is not looked at here.
std::string BrakelConfigurationSection::configurationFilePath() const
{
    const auto& brakel = repository_.location.brakel;
    if (brakel && brakel->configurationPath) return *brakel->configurationPath;
    return appendingPath(repository_.resolvedURL().path, ".brakelrc");
}

std::vector<std::pair<QString, QString>> BrakelConfigurationSection::rowTexts() const { return rowTexts_; }

void BrakelConfigurationSection::setConfiguration(const BrakelConfigurationLoad& configuration)
{
    // An equal configuration keeps the present rows, and with them any text the user has selected.
    if (configuration == configuration_) return;
    configuration_ = configuration;
    render();
}

void BrakelConfigurationSection::render()
{
    // Taking an item out of the layout does not delete its widget, so both are deleted here. This
    // happens at once, so render must not be called from an event handler of one of the rows.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rowTexts_.clear();
    // The symbol was a child of a row just deleted, so the old pointer would dangle. It stays null
    // unless the configuration is invalid.
    warningSymbol_ = nullptr;
    auto addRow = [this](const QString& label, const QString& value, bool monospaced) {
        auto* row = new QWidget(rows_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(valueSpacing);
        auto* labelWidget = new QLabel(label, row);
        // The label keeps its natural width, and the value, with the stretch, gets what is left.
        labelWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(labelWidget);
        // On the trailing side, one line: a value wider than the box gives way at its end, and
        // its tooltip holds it whole.
        auto* valueWidget = new ElidedLabel(Qt::ElideRight, value, row);
        valueWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (monospaced) valueWidget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(valueWidget, 1);
        rowsLayout_->addWidget(row);
        // Holds the full value, even where the widget shows it shortened.
        rowTexts_.emplace_back(label, value);
    };
    if (const auto* loaded = configuration_.loaded()) {
        const auto prefix = loaded->configuration.displayBranchPrefix();
        // This row is present for every loaded configuration; without a prefix it shows the text
        // for no value.
        addRow(appText("brakelBranchPrefixLabel"),
               prefix ? QString::fromStdString(*prefix) : appText("noneValue"), false);
        std::int64_t position = 0;
        for (const auto& command : loaded->configuration.bootstrapCommands()) {
            // Incremented before use, so numbering starts at 1: two commands give rows 1 and 2.
            // Without commands the prefix row stands alone.
            addRow(appText("brakelSetupCommandNumber", {++position}),
                   QString::fromStdString(command.displayCommand()), true);
        }
    } else if (const auto* invalid = configuration_.invalid()) {
        // The warning symbol and the message as it came, both in the secondary colour.
        auto* row = new QWidget(rows_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* message = secondaryLabel(QString::fromStdString(invalid->message), row);
        warningSymbol_ = new QLabel(row);
        // Drawn as high as one line of the message, so that, aligned to the top, it sits beside
        // the first line when the message has several.
        warningSymbol_->setPixmap(tintedSymbolPixmap(QStringLiteral("exclamationmark.triangle"),
                                                     message->fontMetrics().height(), SharedColors::secondaryText(),
                                                     devicePixelRatioF()));
        layout->addWidget(warningSymbol_, 0, Qt::AlignTop);
        layout->addWidget(message, 1);
        rowsLayout_->addWidget(row);
        // An empty label marks a row that is a message rather than a label and value pair.
        rowTexts_.emplace_back(QString(), message->text());
    } else {
        // Reached when the configuration is neither loaded nor invalid, so the box always has at
        // least one row.
        const QString text = appText("brakelConfigurationEmptyDescription");
        rowsLayout_->addWidget(secondaryLabel(text, rows_));
        rowTexts_.emplace_back(QString(), text);
    }
}

} // namespace tandril
