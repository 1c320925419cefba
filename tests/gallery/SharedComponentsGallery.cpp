/*
 * Builds one sheet of small shared widgets: a row of status badges with a pulsing dot, a grid of
 * named colours and two inline tips, stacked from top to bottom. components() returns the sheet as
 * a unique_ptr that owns everything on it, through the layouts or a parent argument. A Registrar
 * at namespace scope pairs that builder with a name and a size during static initialisation.
 */
#include "gallery/Gallery.h"

#include "app/shell/TandrilTips.h"
#include "app/shell/TipViews.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/StatusBadge.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

GitStatus status(bool known, std::int64_t changed, std::int64_t ahead, std::int64_t behind)
{
    GitStatus made;
    made.isKnown = known;
    made.changedCount = changed;
    made.aheadCount = ahead;
    made.behindCount = behind;
    return made;
}

std::unique_ptr<QWidget> components()
{
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(10);
    // The first and last badge have the same zero counts and differ in isKnown alone, so a clean
    // state can be told from an unknown one.
    for (const GitStatus& s : {status(true, 0, 0, 0), status(true, 3, 0, 0), status(true, 0, 2, 1), status(false, 0, 0, 0)}) {
        badges->addWidget(new StatusBadge(s));
    }
    auto* running = new QHBoxLayout;
    running->addWidget(new PulsingDot);
    running->addWidget(new QLabel(QStringLiteral("feature/login — build running")));
    running->addStretch();
    badges->addSpacing(20);
    badges->addLayout(running);
    badges->addStretch();
    // The badges, dot and label have no parent until this call, which reparents them to view.
    layout->addLayout(badges);

    auto* swatches = new QGridLayout;
    swatches->setSpacing(6);
    int index = 0;
    for (const QString& name : namedColorNames()) {
        auto* swatch = new QLabel(name);
        swatch->setAlignment(Qt::AlignCenter);
        swatch->setMinimumSize(150, 34);
        QColor color = namedColor(name);
        // White text needs a colour that is both dark and fairly opaque: lightness 100 gives white
        // at alpha 255 but black at alpha 60, where the backdrop shows through.
        swatch->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid #999; border-radius: 4px;")
                                  .arg(color.name(QColor::HexArgb),
                                       color.lightness() < 140 && color.alpha() > 128 ? "white" : "black"));
        // Four to a row: index 5 lands in row 1, column 1.
        swatches->addWidget(swatch, index / 4, index % 4);
        ++index;
    }
    layout->addLayout(swatches);

    // Both tips, as the command library would show them (each where its rules hold).
    auto* toolsEngine = new TipEngine(&UserDefaults::open, view.get());
    GlobalToolsSetupTipEligibility{1, 0}.apply(*toolsEngine);
    layout->addWidget(new InlineTipView(*toolsEngine, GlobalToolsSetupTip(), {}));
    // A second engine keeps the values applied here away from the tools tip above.
    auto* worktreeEngine = new TipEngine(&UserDefaults::open, view.get());
    GlobalToolsSetupTipEligibility{1, 1}.apply(*worktreeEngine);
    FirstWorktreeTipEligibility{1}.apply(*worktreeEngine);
    layout->addWidget(new InlineTipView(*worktreeEngine, FirstWorktreeTip(), {}));
    layout->addStretch();
    return view;
}

Registrar sharedComponents("shared-components", [](Context&) -> Rendering { return components(); }, {760, 520});

} // namespace
} // namespace tandril::gallery
