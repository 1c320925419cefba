#pragma once

// In-app tips: three parameters that the workspace window keeps current (in memory only), two
// tips whose rules read them, and per tip a display count and an invalidation that outlive the
// process (user defaults). A tip shows while its rules hold, it has not been invalidated and it
// has been displayed fewer times than its maximum.

#include <QObject>
#include <QSettings>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandril {

enum class TipParameter { hasRepositories, hasGlobalTools, selectedRepositoryHasSingleWorktree };
enum class TipInvalidationReason { actionPerformed, tipClosed, displayCountExceeded };

struct TipAction {
    QString identifier;
    QString title;
};

struct TipDefinition {
    QString identifier; // the key of its stored state
    QString title;
    QString message;
    QString symbol;
    std::vector<TipAction> actions;
    std::vector<TipParameter> mustBeTrue;
    std::vector<TipParameter> mustBeFalse;
    int maximumDisplayCount = 1;
};

// A tip as the window and its presenters name it: each tip is its own type (below) over one
// fixed definition. Copies are cheap and compare by identifier.
class Tip {
public:
    const TipDefinition& definition() const { return *definition_; }
    const QString& identifier() const { return definition_->identifier; }
    bool operator==(const Tip& other) const { return identifier() == other.identifier(); }

protected:
    explicit Tip(const TipDefinition& definition) : definition_(&definition) {}

private:
    const TipDefinition* definition_;
};

// Invites the user to set up tools once the workspace has repositories but no tools; shown once.
class GlobalToolsSetupTip : public Tip {
public:
    GlobalToolsSetupTip();
};

// Invites the user to create a worktree once tools exist and the selected repository has only
// one; its "createWorktree" action starts creation; shown up to three times.
class FirstWorktreeTip : public Tip {
public:
    FirstWorktreeTip();
};

// "+hasRepositories", ...: the parameter's identifier with its owner.
QString tipParameterIdentifier(TipParameter parameter);

class TipEngine : public QObject {
    Q_OBJECT
public:
    using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;
    // Counts are read through `storage` (the user defaults) and written with UserDefaults::write.
    explicit TipEngine(SettingsOpener storage, QObject* parent = nullptr);

    void setParameter(TipParameter parameter, bool value);
    bool parameter(TipParameter parameter) const;

    bool rulesHold(const Tip& tip) const;
    bool shouldDisplay(const Tip& tip) const;
    int displayCount(const Tip& tip) const;
    bool isInvalidated(const Tip& tip) const;
    // One showing of the tip; at its maximum the tip is done for good.
    void recordDisplay(const Tip& tip);
    void invalidate(const Tip& tip, TipInvalidationReason reason);

signals:
    // A parameter, a count or an invalidation changed: presenters ask again.
    void tipsChanged();

private:
    SettingsOpener storage_;
    bool parameters_[3] = {false, false, false};
};

// The window's inputs to the parameters; written again exactly when one changes.
struct GlobalToolsSetupTipEligibility {
    std::int64_t repositoryCount = 0;
    std::int64_t toolCount = 0;
    bool operator==(const GlobalToolsSetupTipEligibility&) const = default;
    void apply(TipEngine& engine) const;
};

struct FirstWorktreeTipEligibility {
    std::optional<std::int64_t> selectedRepositoryWorktreeCount;
    bool operator==(const FirstWorktreeTipEligibility&) const = default;
    void apply(TipEngine& engine) const;
};

} // namespace tandril
