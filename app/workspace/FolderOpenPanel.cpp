/*
 * Builds a directory chooser from a request and, when there is a message, rearranges the dialog's
 * own grid to put it on top. The static open wraps this in a window-modal panel that reports its
 * result through one callback and then deletes itself.
 */
#include "app/workspace/FolderOpenPanel.h"

#include "app/settings/FolderPicker.h"

#include <QGridLayout>
#include <QLabel>

#include <memory>
#include <utility>
#include <vector>

namespace tandril {

FolderOpenPanel::FolderOpenPanel(const OpenPanelRequest& request, QWidget* parent) : QFileDialog(parent)
{
    // Qt's own dialog: its body can carry the message, which a desktop's dialog cannot.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // Named by its purpose, never Qt's "Find Directory".
    setWindowTitle(openPanelTitle(QString::fromStdString(request.prompt)));
    if (request.directory) setDirectory(QString::fromStdString(*request.directory));
    // Without a message Qt's layout is left untouched and message_ stays null.
    if (!request.message) return;
    message_ = new QLabel(QString::fromStdString(*request.message), this);
    message_->setObjectName(QStringLiteral("folderOpenPanelMessage"));
    // Plain text keeps characters such as < and & in a path or name from being read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) {
        layout()->addWidget(message_);
        return;
    }
    // Every item moves one row down, so the message heads the body.
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    // Taking item 0 shifts the rest down, so index 0 is the next one each time. Its position must
    // be read before takeAt, which forgets it and hands over ownership until addItem gives the
    // item back.
    while (grid->count() > 0) {
        Placed entry{nullptr, 0, 0, 1, 1};
        grid->getItemPosition(0, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        entry.item = grid->takeAt(0);
        placed.push_back(entry);
    }
    const int columns = std::max(1, grid->columnCount());
    grid->addWidget(message_, 0, 0, 1, columns);
    for (const auto& entry : placed) {
        // An item from row 0 lands in row 1, with its column and spans unchanged.
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan);
    }
}

FolderOpenPanel* FolderOpenPanel::open(const OpenPanelRequest& request, QWidget* parent,
                                       std::function<void(std::optional<std::string>)> done)
{
    auto* panel = new FolderOpenPanel(request, parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    // Shared so that the handler, whose own captures are const, can still empty the function it
    // points to.
    auto callback = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    connect(panel, &QFileDialog::finished, panel, [panel, callback](int result) {
        std::optional<std::string> folder;
        if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty()) {
            folder = panel->selectedFiles().front().toStdString();
        }
        // The callback is emptied before it is called, so a repeated finished signal finds nothing
        // to call. An empty `done` is skipped.
        if (*callback) std::exchange(*callback, nullptr)(folder);
    });
    // Qualified because the static open of this class hides the inherited one.
    panel->QFileDialog::open();
    return panel;
}

} // namespace tandril
