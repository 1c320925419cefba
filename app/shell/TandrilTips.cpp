/*
 * Defines the two tips and answers whether a tip may show now. The eligibility structs turn the
 * window's counts into parameters, which live in memory, while display counts and invalidations
 * are read from storage at each question. A change to any of these emits tipsChanged, on which
 * presenters ask again.
 */
#include "app/shell/TandrilTips.h"

#include "app/ui/AppText.h"
#include "app/workspace/persistence/PersistenceKeys.h"

#include <algorithm>

namespace tandril {
namespace {

// For example "TandrilTips/FirstWorktreeTip/displayCount". Changing a tip's identifier or a field
// name abandons the stored state, so a retired tip would show again.
QString storageKey(const Tip& tip, const char* field)
{
    return QStringLiteral("TandrilTips/") + tip.identifier() + QLatin1Char('/') + QLatin1String(field);
}

const TipDefinition& globalToolsSetupDefinition()
{
    // Tip keeps only a pointer to its definition, so the definition has to be a static that
    // outlives every copy. Of the two parameter lists, the first must be true and the second
    // false.
    static const TipDefinition tools{
        QStringLiteral("GlobalToolsSetupTip"),
        appText("globalToolsTipTitle"),
        appText("globalToolsTipDescription"),
        QStringLiteral("wrench.and.screwdriver"),
        {},
        {TipParameter::hasRepositories},
        {TipParameter::hasGlobalTools},
        1,
    };
    return tools;
}

const TipDefinition& firstWorktreeDefinition()
{
    static const TipDefinition worktree{
        QStringLiteral("FirstWorktreeTip"),
        appText("firstWorktreeTipTitle"),
        appText("firstWorktreeTipDescription"),
        QStringLiteral("arrow.triangle.branch"),
        {TipAction{QStringLiteral("createWorktree"), appText("worktreeNewMenuItem")}},
        {TipParameter::hasGlobalTools, TipParameter::selectedRepositoryHasSingleWorktree},
        {},
        3,
    };
    return worktree;
}

} // namespace

GlobalToolsSetupTip::GlobalToolsSetupTip() : Tip(globalToolsSetupDefinition()) {}

FirstWorktreeTip::FirstWorktreeTip() : Tip(firstWorktreeDefinition()) {}

QString tipParameterIdentifier(TipParameter parameter)
{
    switch (parameter) {
    case TipParameter::hasRepositories: return QStringLiteral("+hasRepositories");
    case TipParameter::hasGlobalTools: return QStringLiteral("+hasGlobalTools");
    case TipParameter::selectedRepositoryHasSingleWorktree: return QStringLiteral("+selectedRepositoryHasSingleWorktree");
    }
    return {};
}

TipEngine::TipEngine(SettingsOpener storage, QObject* parent) : QObject(parent), storage_(std::move(storage)) {}

void TipEngine::setParameter(TipParameter parameter, bool value)
{
    // The enumerator's value is the index, so the array needs one slot per TipParameter.
    bool& stored = parameters_[static_cast<int>(parameter)];
    if (stored == value) return;
    stored = value;
    emit tipsChanged();
}

bool TipEngine::parameter(TipParameter parameter) const
{
    return parameters_[static_cast<int>(parameter)];
}

bool TipEngine::rulesHold(const Tip& tip) const
{
    const TipDefinition& definition = tip.definition();
    // An empty list passes its half of the test. With repositories but no tools,
    // GlobalToolsSetupTip holds; once a tool exists its mustBeFalse fails.
    return std::all_of(definition.mustBeTrue.begin(), definition.mustBeTrue.end(),
                       [this](TipParameter p) { return parameter(p); }) &&
           std::none_of(definition.mustBeFalse.begin(), definition.mustBeFalse.end(),
                        [this](TipParameter p) { return parameter(p); });
}

int TipEngine::displayCount(const Tip& tip) const
{
    return storage_()->value(storageKey(tip, "displayCount"), 0).toInt();
}

bool TipEngine::isInvalidated(const Tip& tip) const
{
    return storage_()->value(storageKey(tip, "invalidated"), false).toBool();
}

bool TipEngine::shouldDisplay(const Tip& tip) const
{
    // A maximum of 3 allows showings at stored counts 0, 1 and 2. The rules come first because
    // they need no storage access.
    return rulesHold(tip) && !isInvalidated(tip) && displayCount(tip) < tip.definition().maximumDisplayCount;
}

void TipEngine::recordDisplay(const Tip& tip)
{
    // Written as every user default is, never waiting for another program's lock here.
    UserDefaults::write([key = storageKey(tip, "displayCount"), count = displayCount(tip) + 1](QSettings& storage) {
        storage.setValue(key, count);
    });
    // Presenters connected directly refresh inside this call, so a caller must have updated its
    // own state before recording a display.
    emit tipsChanged();
}

void TipEngine::invalidate(const Tip& tip, TipInvalidationReason reason)
{
    // The first reason stays; later invalidations neither write nor signal.
    if (isInvalidated(tip)) return;
    UserDefaults::write([invalidated = storageKey(tip, "invalidated"), why = storageKey(tip, "invalidationReason"),
                         reason](QSettings& storage) {
        storage.setValue(invalidated, true);
        // Stored as the enumerator's number (tipClosed is 1), so reordering the enumeration would
        // change what saved values mean.
        storage.setValue(why, static_cast<int>(reason));
    });
    emit tipsChanged();
}

void GlobalToolsSetupTipEligibility::apply(TipEngine& engine) const
{
    engine.setParameter(TipParameter::hasRepositories, repositoryCount != 0);
    engine.setParameter(TipParameter::hasGlobalTools, toolCount != 0);
}

void FirstWorktreeTipEligibility::apply(TipEngine& engine) const
{
    // No selected repository counts as false, as do 0 and 2 worktrees; only exactly 1 is true.
    engine.setParameter(TipParameter::selectedRepositoryHasSingleWorktree,
                        selectedRepositoryWorktreeCount.has_value() && *selectedRepositoryWorktreeCount == 1);
}

} // namespace tandril
