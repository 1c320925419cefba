#pragma once

#include "app/shell/BundleInfo.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

namespace tandril {

// The size of the open workspace by counts alone: never a name, a path or chat text.
struct WorkspaceSupportDiagnostics {
    std::int64_t repositoryCount = 0;
    std::vector<std::int64_t> worktreeCountsByRepository;
    std::vector<std::int64_t> chatCountsByWorktree;

    bool operator==(const WorkspaceSupportDiagnostics&) const = default;

    // What is reported when no workspace window publishes its counts.
    static const WorkspaceSupportDiagnostics& empty();
};

// The plain-text body of a support message: room for the user's words, "--", then the
// identification and diagnostics lines. A pure function of its arguments.
QString makeSupportReport(const WorkspaceSupportDiagnostics& diagnostics, const BundleInfo& bundle,
                          const QString& operatingSystemVersion, const QString& localeIdentifier,
                          const QString& timeZoneIdentifier, const QDateTime& date);

// The support address of this build.
QString supportEmailAddress();
// A mailto: link to the support address with the subject and body percent-encoded whole, so a
// report can never add recipients or headers.
QUrl supportEmailLink(const QString& subject, const QString& body);

// Hands an address to the desktop and waits for its answer: false when nothing could open it.
// Called off the main thread.
using UrlOpener = std::function<bool(const QUrl&)>;
// Opens a new message to support with `body`; false when no mail handler could.
bool composeSupportEmail(const QString& body, const UrlOpener& open);
// The Help menu's command: the report of `diagnostics` now, in the user's locale and zone;
// false when no mail handler could open it.
bool contactSupport(const WorkspaceSupportDiagnostics& diagnostics, const UrlOpener& open);

} // namespace tandril
