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
enum class Tip { globalToolsSetup, firstWorktree };
enum class TipInvalidationReason { actionPerformed, tipClosed, displayCountExceeded };

struct TipAction {
    QString identifier;
    QString title;
};

struct TipDefinition {
    Tip tip;
    QString identifier; // the key of its stored state
    QString title;
    QString message;
    QString symbol;
    std::vector<TipAction> actions;
    std::vector<TipParameter> mustBeTrue;
    std::vector<TipParameter> mustBeFalse;
    int maximumDisplayCount = 1;
};

const TipDefinition& tipDefinition(Tip tip);
// "+hasRepositories", ...: the parameter's identifier with its owner.
QString tipParameterIdentifier(TipParameter parameter);

class TipEngine : public QObject {
    Q_OBJECT
public:
    using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;
    explicit TipEngine(SettingsOpener storage, QObject* parent = nullptr);

    void setParameter(TipParameter parameter, bool value);
    bool parameter(TipParameter parameter) const;

    bool rulesHold(Tip tip) const;
    bool shouldDisplay(Tip tip) const;
    int displayCount(Tip tip) const;
    bool isInvalidated(Tip tip) const;
    // One showing of the tip; at its maximum the tip is done for good.
    void recordDisplay(Tip tip);
    void invalidate(Tip tip, TipInvalidationReason reason);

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
