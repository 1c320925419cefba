/*
 * Checks how the picker's model splits references into local and remote lists, narrows both by one
 * filter, and signals changes. The first test sets a series of filters on one model, so each
 * result must come from the full set of references and not from the previous match. The second
 * counts signals, since a filter edit and a change in the matches are announced separately.
 */
#include "app/workspace/worktrees/SearchableBranchPickerModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// The third field stays empty because matching is tested on name and kind alone.
WorktreeReference local(const char* name) { return {name, WorktreeReferenceKind::local, {}}; }
WorktreeReference remote(const char* name) { return {name, WorktreeReferenceKind::remote, {}}; }

std::vector<std::string> names(const std::vector<WorktreeReference>& references)
{
    std::vector<std::string> result;
    for (const auto& reference : references) result.push_back(reference.name);
    return result;
}

} // namespace

TEST(SearchableBranchPickerModel, FiltersByNameIgnoringCaseAndAccentsKeepingOrder)
{
    SearchableBranchPickerModel model({remote("origin/main"), local("main"), local("dev"), local("feature/login"),
                                       local("café"), remote("origin/feature/x"), local("localize")});
    using List = std::vector<std::string>;
    EXPECT_EQ(names(model.localReferences()), (List{"main", "dev", "feature/login", "café", "localize"}));
    EXPECT_EQ(names(model.remoteReferences()), (List{"origin/main", "origin/feature/x"}));

    struct Case {
        const char* filter;
        List local;
        List remote;
    };
    // A blank filter keeps everything. Folding works both ways: "CAFE" finds "café", and "é" finds
    // every name with a plain e, such as "dev", but not "origin/main". "local" finds only
    // "localize", so the kind of a reference is not searched.
    const Case cases[] = {
        {" \n ", {"main", "dev", "feature/login", "café", "localize"}, {"origin/main", "origin/feature/x"}},
        {"FEAT", {"feature/login"}, {"origin/feature/x"}},
        {"CAFE", {"café"}, {}},
        {"é", {"dev", "feature/login", "café", "localize"}, {"origin/feature/x"}},
        {"origin/", {}, {"origin/main", "origin/feature/x"}},
        {"local", {"localize"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        model.setFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(names(model.localReferences()), c.local) << c.filter;
        EXPECT_EQ(names(model.remoteReferences()), c.remote) << c.filter;
    }
}

TEST(SearchableBranchPickerModel, AnnouncesOnlyRealChanges)
{
    SearchableBranchPickerModel model({local("main"), local("dev")});
    QSignalSpy filterSpy(&model, &SearchableBranchPickerModel::filterChanged);
    QSignalSpy listSpy(&model, &SearchableBranchPickerModel::referencesChanged);
    // "ma" drops "dev" from the list, so both signals fire; setting the same text again must fire
    // neither.
    model.setFilter("ma");
    EXPECT_EQ(filterSpy.count(), 1);
    EXPECT_EQ(listSpy.count(), 1);
    model.setFilter("ma");
    EXPECT_EQ(filterSpy.count(), 1);
    model.setFilter("mai"); // same matches
    EXPECT_EQ(filterSpy.count(), 2);
    EXPECT_EQ(listSpy.count(), 1);

    // With no references at all, filtering must still leave two empty lists.
    SearchableBranchPickerModel empty({});
    empty.setFilter("x");
    EXPECT_TRUE(empty.localReferences().empty());
    EXPECT_TRUE(empty.remoteReferences().empty());
}
