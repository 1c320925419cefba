// The command library laid out at the detail pane's real widths: nothing covers anything else,
// and a text that does not fit is cut with an ellipsis or wrapped, never clipped.

#include "app/dock/DockJobStatusController.h"
#include "app/ui/NamedColors.h"
#include "app/workspace/commands/CommandLibraryView.h"
#include "app/workspace/commands/LibraryText.h"
#include "app/workspace/commands/ToolButtonsLayout.h"
#include "app/workspace/commands/ToolLaunchIcon.h"

#include "app/workspace/AppTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// The detail pane's width in a window of the default 1120 points, of the smallest 980, and the
// narrowest the pane gets.
constexpr int defaultPaneWidth = 602;
constexpr int smallestWindowPaneWidth = 460;
constexpr int narrowestPaneWidth = 400;
const QChar ellipsis(0x2026);

// Both rectangles of a comparison must be taken in the same ancestor's coordinates. The ancestor
// has to be a parent, near or far, of the widget, as mapTo requires.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// The colour of an image's most opaque pixel.
QColor strongestInk(const QImage& source)
{
    // ARGB32 keeps the colour channels unmultiplied by alpha, so a faint pixel still tells its
    // true colour.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // The search starts at alpha 0 and takes only a strictly stronger pixel. A fully transparent
    // image therefore gives a transparent result, and of equally strong pixels the first one found
    // counts.
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > strongest.alpha()) strongest = pixel;
        }
    }
    return strongest;
}

// Alpha is left out: two colours of the same channels but different strength count as equal. A
// test that cares about strength has to compare alpha itself.
bool sameHue(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// A one-line text that shows either the whole `full` text or its beginning and an ellipsis,
// inside its label.
void expectCutAtTheEnd(const QLabel* label, const QString& full, const char* what)
{
    // The label holds the cut text itself, so text() shows where the cut fell. For a full text
    // "Visual Studio Code" a label reading "Visual St…" passes: chopped(1) drops the ellipsis and
    // leaves "Visual St", a true beginning of the name.
    const QString shown = label->text();
    EXPECT_TRUE(shown.endsWith(ellipsis)) << what << ": " << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << what << ": " << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << what;
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << what << ": one line";
}

// Gives the tests one shown library view at a chosen width. A test changes `inputs` first and then
// calls show(), which builds a new view from them. The folder is declared before the controller
// because the controller's settings file lies in it, and members are initialised in order of
// declaration.
struct LibraryLayout : ::testing::Test {
    QTemporaryDir folder;
    DockJobStatusController controller{
        std::make_shared<FakeScheduler>(), DockJobRenderer::testValue(),
        [](const RunnableCommand& c, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
           const CommandRunModel::OutputHandler&, std::stop_token) {
            // A launch would end at once with success. The layout tests start no command, so the
            // runner needs no output and no waiting.
            return ToolLaunchResult(c.name, ToolLaunchResult::Kind::success, "");
        },
        std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat)};
    CommandLibraryView::Inputs inputs = [] {
        CommandLibraryView::Inputs made;
        made.repository = Repository(Uuid::random(), "shop", "/w/shop");
        made.worktree = WorktreeSnapshot("/w/shop/main", "main", std::nullopt, {}, true);
        made.tasksAreLoaded = true;
        return made;
    }();

    // Waits until the window is exposed, so that the layouts have placed the children before a
    // test reads their geometry. The check is an EXPECT because a function that returns a value
    // cannot use ASSERT.
    std::unique_ptr<CommandLibraryView> show(int width, int height = 600)
    {
        auto view = std::make_unique<CommandLibraryView>(controller, nullptr, inputs);
        view->resize(width, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    RepositoryCommand saved(const std::string& name, const std::string& command) const
    {
        return {Uuid::random(), inputs.repository.id, name, command};
    }
    // Static so that a plain TEST without this fixture can make a tool too, as the one for the
    // launch icon does.
    static WorkspaceTool tool(const std::string& name)
    {
        WorkspaceTool made;
        made.id = Uuid::random();
        made.name = name;
        return made;
    }
};

TEST_F(LibraryLayout, ToolButtonsNeverCoverOneAnotherOrConfigureAndCutTheirNames)
{
    struct Case {
        const char* what;
        int width;
        std::vector<std::string> names;
        std::optional<bool> cut; // none: either
    };
    std::vector<std::string> many;
    // Nine names are too many for one row at the narrowest width, which forces the strip to wrap.
    for (int i = 1; i <= 9; ++i) many.push_back("Editor " + std::to_string(i));
    const Case cases[] = {
        {"four tools at the default width", defaultPaneWidth,
         {"Visual Studio Code", "IntelliJ IDEA Ultimate", "GitHub Desktop", "Terminal"}, true},
        {"two tools in the smallest window", smallestWindowPaneWidth, {"Visual Studio Code", "IntelliJ IDEA Ultimate"}, true},
        {"names with room to spare", defaultPaneWidth, {"Editor", "Files"}, false},
        {"more tools than a row holds", narrowestPaneWidth, many, std::nullopt},
    };
    for (const auto& c : cases) {
        // The inputs are shared by the cases, so the tools of the case before have to go first.
        inputs.tools.clear();
        for (const auto& name : c.names) inputs.tools.push_back(tool(name));
        inputs.commands = {saved("Build", "make")};
        auto view = show(c.width);
        const QWidget* strip = view->toolsStrip();
        const auto buttons = view->toolButtons();
        // Stops the test on a mismatch, because the loops below use one index for both the buttons
        // and their names.
        ASSERT_EQ(buttons.size(), c.names.size()) << c.what;
        std::vector<std::pair<std::string, QRect>> shown;
        for (std::size_t i = 0; i < buttons.size(); ++i) shown.emplace_back(c.names[i], rectIn(buttons[i], strip));
        // The configure button joins the list, so the pair check below covers it like a tool
        // button.
        shown.emplace_back("Configure", rectIn(view->configureButton(), strip));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(strip->rect().contains(shown[i].second)) << c.what << ": " << shown[i].first << " leaves the strip";
            // Starting at i + 1 compares each pair once and never a rectangle with itself.
            // Rectangles that merely touch do not intersect, so buttons side by side pass.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                    << c.what << ": " << shown[i].first << " covers " << shown[j].first;
            }
        }
        // Nothing below is covered by a strip of several rows.
        EXPECT_LE(rectIn(strip, view.get()).bottom(), rectIn(view->commands().header(), view.get()).top()) << c.what;

        bool anyCut = false;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const auto* name = buttons[i]->findChild<QLabel*>(QStringLiteral("ToolName"));
            ASSERT_TRUE(name) << c.what;
            EXPECT_TRUE(buttons[i]->rect().contains(rectIn(name, buttons[i]))) << c.what << ": " << c.names[i];
            const QString full = QString::fromStdString(c.names[i]);
            // A name is either whole, and then has to fit its label, or it differs from the full
            // name and has to be a proper cut. A whole name that is wider than its label would be
            // clipped without an ellipsis.
            if (name->text() == full) {
                EXPECT_LE(name->fontMetrics().horizontalAdvance(full), name->contentsRect().width()) << c.names[i];
                continue;
            }
            anyCut = true;
            expectCutAtTheEnd(name, full, c.names[i].c_str());
        }
        if (c.cut) {
            EXPECT_EQ(anyCut, *c.cut) << c.what;
        }
    }
}

// Names give way evenly from the longest, and a row wraps only when even ellipses do not fit.
TEST(ToolButtonsLayout, ArrangesRowsOfButtonsThatNeverOverlap)
{
    // Builds sizes from widths alone. The common height of 24 is what makes the expected rows
    // below start at 0, 30 and 60, with 6 between them.
    const auto sizes = [](std::initializer_list<int> widths) {
        std::vector<QSize> made;
        for (int width : widths) made.emplace_back(width, 24);
        return made;
    };
    struct Case {
        const char* what;
        std::vector<QSize> hints, minimums;
        int width;
        std::vector<QRect> expected;
    };
    // Buttons stand 10 apart. With hints 50 and 200 in 200, 190 is left to share: the short one
    // keeps 50 and the long one gets 140. Hints 150 and 200 both exceed half of 190, so each gets
    // 95. Minimums decide the wrapping: 60 + 10 + 60 = 130 does not fit in 120, while 40 + 10 + 40
    // = 90 fits in 100. A button alone on its row is narrowed to the row even below its minimum,
    // as 120 becomes 100.
    const Case cases[] = {
        {"all fit", sizes({50, 80}), sizes({30, 30}), 200, {QRect(0, 0, 50, 24), QRect(60, 0, 80, 24)}},
        {"the longest gives way first", sizes({50, 200}), sizes({30, 30}), 200, {QRect(0, 0, 50, 24), QRect(60, 0, 140, 24)}},
        {"both give way to one width", sizes({150, 200}), sizes({30, 30}), 200, {QRect(0, 0, 95, 24), QRect(105, 0, 95, 24)}},
        {"each on a row of its own", sizes({100, 100, 100}), sizes({60, 60, 60}), 120,
         {QRect(0, 0, 100, 24), QRect(0, 30, 100, 24), QRect(0, 60, 100, 24)}},
        {"a row of two, then one", sizes({100, 100, 100}), sizes({40, 40, 40}), 100,
         {QRect(0, 0, 45, 24), QRect(55, 0, 45, 24), QRect(0, 30, 100, 24)}},
        {"one wider than the row is narrowed to it", sizes({300}), sizes({120}), 100, {QRect(0, 0, 100, 24)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolButtonsLayout::arrange(c.hints, c.minimums, c.width), c.expected) << c.what;
    }
}

TEST_F(LibraryLayout, LongTitlesAndCommandsAreCutWithAnEllipsisBeforeTheActionButton)
{
    const auto command = saved("Rebuild the search index for every storefront and warm the product caches",
                               "docker compose run --rm indexer bundle exec rake search:reindex[all] cache:warm");
    const DiscoveredTask task{"verify-and-publish-the-storefront-bundle-to-the-staging-bucket", TaskRunner::npm,
                              "npm run verify-and-publish", std::string("node scripts/publish.js"), std::nullopt};
    inputs.commands = {command};
    inputs.tasks = {task};
    auto view = show(defaultPaneWidth);
    auto* commandCard = view->commands().card(command.id);
    auto* taskCard = view->tasksSection()->card(task.id());
    ASSERT_TRUE(commandCard && taskCard);

    struct Shown {
        const char* what;
        CommandRunCard* card;
        const QLabel* label;
        std::string full;
    };
    const Shown shown[] = {
        {"the command's title", commandCard, commandCard->titleLabel(), command.name},
        {"the command beside it", commandCard, commandCard->besideDetailLabel(), command.command},
        {"the task's title", taskCard, taskCard->titleLabel(), task.name},
    };
    for (const auto& s : shown) {
        ASSERT_TRUE(s.label->isVisible()) << s.what;
        // The card is the common ancestor for both sides. right() is the last column inside a
        // rectangle, so a strict "less than" the button's left edge means that no column is
        // shared.
        const int actionLeft = rectIn(s.card->actionButton(), s.card).left();
        EXPECT_LT(rectIn(s.label, s.card).right(), actionLeft) << s.what;
        expectCutAtTheEnd(s.label, QString::fromStdString(s.full), s.what);
    }
    // The title gives way, not the badge: it stays visible beside a title that had to be cut.
    ASSERT_TRUE(taskCard->badgeLabel()->isVisible());
    EXPECT_LT(rectIn(taskCard->badgeLabel(), taskCard).right(), rectIn(taskCard->actionButton(), taskCard).left());
}

TEST_F(LibraryLayout, ALongTaskCommandWrapsOverAsManyLinesAsItNeeds)
{
    const std::string script =
        "node scripts/check-env.js && tsc -p tsconfig.build.json --noEmit && eslint --max-warnings=0 "
        "\"src/**/*.{ts,tsx}\" && vitest run --coverage --reporter=dot && vite build --mode production "
        "--outDir dist/app && node scripts/compress-assets.js dist/app && node scripts/upload.js --bucket staging "
        "--dry-run --verbose";
    ASSERT_GE(script.size(), 300u);
    // The short and the long title check that the room for the wrapped command does not depend on
    // the header above it.
    for (const std::string name : {"publish", "verify-and-publish-the-storefront-bundle-to-the-staging-bucket"}) {
        const DiscoveredTask task{name, TaskRunner::npm, "npm run " + name, script, std::nullopt};
        // A second task gives the first card a neighbour below, to show that the taller card
        // pushes it down and does not run into it.
        const DiscoveredTask next{"lint", TaskRunner::npm, "npm run lint", std::string("eslint ."), std::nullopt};
        inputs.tasks = {task, next};
        auto view = show(defaultPaneWidth, 700);
        auto* card = view->tasksSection()->card(task.id());
        const QLabel* detail = card->detailLabel();
        ASSERT_TRUE(detail->isVisible()) << name;
        // The height is asked for the width the label really got, since fewer columns need more
        // lines.
        const int needed = detail->heightForWidth(detail->width());
        ASSERT_GE(needed, 4 * detail->fontMetrics().lineSpacing()) << name << ": the script takes several lines";
        EXPECT_GE(detail->height(), needed) << name;
        EXPECT_LE(rectIn(detail, card).bottom(), card->height()) << name;
        EXPECT_LE(rectIn(card, view.get()).bottom(), rectIn(view->tasksSection()->card(next.id()), view.get()).top())
            << name;
    }
}

TEST_F(LibraryLayout, TheToolsTitleAndTheDragHandleAreInTheTertiaryStyle)
{
    inputs.tools = {tool("Editor")};
    inputs.commands = {saved("Build", "make")};
    inputs.isEditingCommands = true;
    auto view = show(defaultPaneWidth);
    const QColor tertiary = tertiaryTextColor();
    // The tertiary colour is the fainter one. The two differ in alpha, which sameHue does not look
    // at.
    EXPECT_LT(tertiary.alpha(), SharedColors::secondaryText().alpha());
    EXPECT_EQ(view->toolsTitle()->palette().color(QPalette::WindowText), tertiary);

    ASSERT_EQ(view->commands().rows().size(), 1u);
    const QLabel* handle = view->commands().rows().at(0)->dragHandle();
    EXPECT_TRUE(handle->text().isEmpty()) << handle->text().toStdString();
    const QImage drawn = handle->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull());
    const QColor ink = strongestInk(drawn);
    EXPECT_TRUE(sameHue(ink, tertiary)) << ink.name(QColor::HexArgb).toStdString();
    // The strength is checked on its own because sameHue ignores alpha. The 2 leaves room for
    // rounding when the bars are drawn.
    EXPECT_LE(ink.alpha(), tertiary.alpha() + 2);
    // Three bars: three runs of inked rows down the middle column.
    int bars = 0;
    bool inBar = false;
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const bool inked = image.pixelColor(image.width() / 2, y).alpha() > 0;
        // A bar is counted where ink begins after an empty row, so its thickness does not matter:
        // rows of ink 0 1 1 0 1 1 0 1 1 0 count as three.
        if (inked && !inBar) ++bars;
        inBar = inked;
    }
    EXPECT_EQ(bars, 3);
}

// A running launch shows a turning spinner in its square, where a grey bar used to stand; it
// turns only while shown and stops with the launch.
TEST(ToolLaunchIcon, ARunningLaunchShowsASpinnerThatTurnsWhileShown)
{
    WorkspaceTool editor = LibraryLayout::tool("Editor");
    QWidget host;
    // The host is the parent and deletes the icon. Hiding and showing the host below is also what
    // hides and shows the icon.
    auto* icon = new ToolLaunchIcon(editor, ToolLaunchSnapshot::Running{}, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* shown = qobject_cast<QLabel*>(icon->findChild<QStackedLayout*>()->currentWidget());
    ASSERT_TRUE(shown) << "a spinner, not a progress bar";
    const QImage spinner = shown->pixmap().toImage();
    ASSERT_FALSE(spinner.isNull());
    EXPECT_TRUE(sameHue(strongestInk(spinner), SharedColors::secondaryText()));
    EXPECT_TRUE(icon->isSpinning());
    host.hide();
    EXPECT_FALSE(icon->isSpinning());
    host.show();
    EXPECT_TRUE(icon->isSpinning());
    // The host is still visible here, so it is the new state alone that stops the spinner.
    icon->setInputs(editor, ToolLaunchSnapshot::Succeeded{});
    EXPECT_FALSE(icon->isSpinning());
    EXPECT_EQ(icon->size(), QSize(ToolLaunchIcon::side, ToolLaunchIcon::side));
}

} // namespace
} // namespace tandril
