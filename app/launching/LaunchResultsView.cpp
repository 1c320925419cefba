/*
 * Builds the results sheet once, in the constructor: a scrolling list of rows above a divider and
 * a bar with the Done button. The results are moved into the dialog first and the rows are made
 * from that stored copy, so the list and `results()` agree. Later changes to the caller's data do
 * not reach an open sheet.
 */
#include "app/launching/LaunchResultsView.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandril {
namespace {

// The symbol's shape in one colour, whatever the theme draws it in.
QPixmap tinted(QPixmap pixmap, const QColor& colour)
{
    // SourceIn keeps the alpha already in the pixmap and takes only the colour from the fill, so
    // transparent parts stay transparent.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // `size()` counts device pixels while the painter works in logical ones: an 18-pixel icon at
    // ratio 2 gives a 36 by 36 fill, which is clipped to the pixmap and still covers it.
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), colour);
    return pixmap;
}

} // namespace

LaunchResultsView::LaunchResultsView(std::vector<ToolLaunchResult> results, QWidget* parent)
    : QDialog(parent), results_(std::move(results))
{
    setWindowTitle(appText("launchResultsTitle"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("launchResultsList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    // Iterates the member, since the constructor's parameter has already been moved from.
    for (const auto& result : results_) rows->addWidget(makeRow(result));
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    rows->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    // Lets the list follow the viewport's width; with the horizontal bar off, long messages wrap
    // and grow downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* done = new QPushButton(appText("doneAction"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 10);
    bar->addStretch(1);
    bar->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider);
    layout->addLayout(bar);
}

QWidget* LaunchResultsView::makeRow(const ToolLaunchResult& result)
{
    // Any kind other than failure gets the check mark.
    const bool failed = result.kind == ToolLaunchResult::Kind::failure;
    const QString symbol = failed ? QStringLiteral("xmark.octagon.fill") : QStringLiteral("checkmark.circle.fill");

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("launchResultRow"));
    row->setProperty("symbol", symbol);
    auto* icon = new QLabel;
    const QPixmap image = symbolIcon(symbol).pixmap(QSize(18, 18), devicePixelRatioF());
    // The failure symbol is red in the theme already; the success check is drawn green.
    icon->setPixmap(failed ? image : tinted(image, QColor(0x2e, 0xa0, 0x43)));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setFixedWidth(22);

    auto* name = new QLabel(QString::fromStdString(result.toolName));
    name->setObjectName(QStringLiteral("toolName"));
    // Names and messages come from outside the sheet, so markup in them is shown literally rather
    // than rendered.
    name->setTextFormat(Qt::PlainText);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    auto* message = new QLabel(QString::fromStdString(result.message));
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setForegroundRole(QPalette::PlaceholderText);
    // Shown even when empty, so every row has the same shape.
    message->setMinimumHeight(message->fontMetrics().height());

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(name);
    texts->addWidget(message);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace tandril
