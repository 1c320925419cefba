// Times the sidebar with 30 repositories of 20 worktrees each: a full update of every
// snapshot, one worktree's status change (as a new copy of the inputs, and in place as the
// window hands it over), and one filter keystroke, each through the sidebar
// view as the window drives it (groups, sections, stale reasons, outline model and view), and
// again with the visible rows painted. One frame is 16 ms.

#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tandril;
using Clock = std::chrono::steady_clock;

namespace {

// Must be at least 8, because makeInputs() puts an error on the repository at index 7.
constexpr int repositoryCount = 30;
// The narrowing filter looks for "feature-12", which exists only from 13 worktrees up; the fixed
// indexes below need at least 6.
constexpr int worktreesPerRepository = 20;
// Odd, so the median is a real middle sample: 15 / 2 = 7 picks the eighth of the sorted times.
constexpr int rounds = 15;

// Takes a copy because it sorts. The list must not be empty; with an even count the upper of the
// two middle values is returned.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `prepare` runs untimed before each round.
double timeMilliseconds(const std::function<void(int)>& prepare, const std::function<void()>& body)
{
    std::vector<double> samples;
    // Round -1 warms up caches and first-use work: `prepare` and `body` run 16 times, but only 15
    // times are kept.
    for (int round = -1; round < rounds; ++round) {
        prepare(round);
        auto start = Clock::now();
        body();
        if (round >= 0) samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(samples);
}

// Each call draws new random ids, so main() calls it once per pass and derives the later inputs
// from that one result. Otherwise an update would replace all the repositories instead of changing
// them.
SidebarInputs makeInputs()
{
    SidebarInputs inputs;
    inputs.groupAgentWorktreesInSidebar = true;
    for (int r = 0; r < repositoryCount; ++r) {
        Repository repository(Uuid::random(), "repository-" + std::to_string(r), "/src/repository-" + std::to_string(r));
        if (r % 5 == 0) repository.location.brakel = BrakelMetadata{};
        std::vector<WorktreeSnapshot> worktrees;
        for (int w = 0; w < worktreesPerRepository; ++w) {
            GitStatus status;
            status.isKnown = true;
            // Cycles through 0, 1, 2, 3, so a quarter of the worktrees are not behind at all.
            status.behindCount = w % 4;
            const bool primary = w == 0;
            // Worktrees 3, 6, 9, 12, 15 and 18 go under .claude/worktrees and the other 13 linked
            // ones under /wt/. Only the path holds the text "feature-<number>"; the branch has
            // "feature/café-<number>".
            std::string path = primary ? repository.path()
                                       : (w % 3 == 0 ? "/home/u/.claude/worktrees/" : "/wt/") + repository.name + "-feature-" +
                                             std::to_string(w);
            WorktreeSnapshot worktree(path, primary ? "main" : "feature/café-" + std::to_string(w),
                                      std::string("0123456789abcdef0123456789abcdef01234567"), status, primary);
            WorktreeBranchMetadata metadata;
            metadata.lastCommitDate = Date(std::chrono::seconds(1'700'000'000 + w * 86400));
            worktree.branchMetadata = metadata;
            worktrees.push_back(worktree);
        }
        if (r % 2 == 0) inputs.organization.togglePinned(worktrees[1].path, repository.id);
        inputs.runningWorktreeIDs.insert(worktrees[2].path);
        // Stored under the same id that the repository carries in the list; the selection below
        // and main() look worktrees up by it.
        inputs.worktreesByRepositoryID[repository.id] = worktrees;
        inputs.repositories.push_back(repository);
    }
    inputs.errorsByRepositoryID[inputs.repositories[7].id] = "fatal: not a git repository";
    // Worktree 3 has one of the .claude/worktrees paths. The status changes timed in main() touch
    // worktree 4, so the selected row is not the one that changes.
    inputs.selection = {inputs.repositories[0].id, inputs.worktreesByRepositoryID[inputs.repositories[0].id][3].path};
    // Counted, as the window counts them: unchanged groups are kept.
    inputs.health.version = 1;
    return inputs;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which reads it to choose the platform
    // plugin. An empty value counts as unset.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);

    for (bool paint : {false, true}) {
        // A new model and view for each pass, so the painted pass does not start with the filter
        // or rows left by the first. The view refers to the model and so is declared after it, to
        // be destroyed first.
        WorkspaceSidebarModel model;
        WorkspaceSidebarView view(model);
        view.resize(280, 800);
        view.show();
        QApplication::processEvents();
        const SidebarInputs base = makeInputs();
        auto repaint = [&] {
            // repaint() paints at once, inside the timed body; update() would only queue the
            // painting for an event loop that does not run here.
            if (paint) view.outline().viewport()->repaint();
        };
        view.setInputs(base);
        repaint();

        // Every snapshot new (every status changed), the row list the same.
        const double fullUpdate = timeMilliseconds(
            [&](int) {},
            [&, flip = 0]() mutable {
                // The copy of all 600 snapshots is part of the measured time.
                SidebarInputs inputs = base;
                // Kept between rounds by the mutable lambda: it counts from 1 to 16, so no round
                // hands over the same ahead counts as the one before.
                ++flip;
                for (auto& [id, worktrees] : inputs.worktreesByRepositoryID) {
                    for (auto& worktree : worktrees) worktree.status.aheadCount = flip;
                    // Alternates between 1 and 0, so this worktree also switches between behind
                    // and not behind.
                    worktrees[5].status.behindCount = flip % 2;
                }
                view.setInputs(std::move(inputs));
                repaint();
            });

        // From nothing to the whole workspace: the outline reloads.
        const double reload = timeMilliseconds([&](int) { view.setInputs({}); },
                                               [&] {
                                                   view.setInputs(base);
                                                   repaint();
                                               });

        SidebarInputs changing = base;
        // The reference stays valid because `changing` is only modified in place and never moved
        // from. The count starts at 4 % 4 = 0 and is raised before each round, so every call
        // brings one real difference.
        auto& one = changing.worktreesByRepositoryID[changing.repositories[0].id][4];
        const double statusChange = timeMilliseconds([&](int) { one.status.behindCount += 1; },
                                                     [&] {
                                                         view.setInputs(changing);
                                                         repaint();
                                                     });

        // The same change handed over in place, as the window does.
        view.setInputs(base);
        const Uuid first = base.repositories[0].id;
        const double inPlace = timeMilliseconds([&](int) {},
                                                [&] {
                                                    // Nothing has to be prepared: the increments add up
                                                    // in the view's inputs, so each round differs from
                                                    // the last.
                                                    view.updateInputs([&](SidebarInputs& inputs) {
                                                        inputs.worktreesByRepositoryID[first][4].status.behindCount += 1;
                                                    });
                                                    repaint();
                                                });

        // Drops the 16 increments, so that the filter runs start from the original inputs.
        view.setInputs(base);
        // Clearing the filter first makes each round go from "" to "f"; without it, later rounds
        // would set the text already there.
        const double keystroke = timeMilliseconds([&](int) { model.setFilter(""); },
                                                  [&] {
                                                      model.setFilter("f");
                                                      repaint();
                                                  });
        // Per repository, "feature-1" occurs in 11 paths (1 and 10 to 19) and "feature-12" in one,
        // so the timed step narrows an existing result.
        const double narrowing = timeMilliseconds([&](int) { model.setFilter("feature-1"); },
                                                  [&] {
                                                      model.setFilter("feature-12");
                                                      repaint();
                                                  });

        std::printf("%s (%d repositories x %d worktrees, median of %d):\n", paint ? "update and paint" : "update",
                    repositoryCount, worktreesPerRepository, rounds);
        std::printf("  full update of every snapshot     %7.2f ms\n", fullUpdate);
        std::printf("  reload from an empty sidebar      %7.2f ms\n", reload);
        std::printf("  one worktree's status change      %7.2f ms\n", statusChange);
        std::printf("  the same, handed over in place    %7.2f ms\n", inPlace);
        std::printf("  filter keystroke (empty to \"f\")   %7.2f ms\n", keystroke);
        std::printf("  filter keystroke (narrowing)      %7.2f ms\n", narrowing);
    }
    return 0;
}
