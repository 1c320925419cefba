/*
 * Turns the workspace's counts and the build, system, locale and zone names into a plain-text
 * report, and hands that to the desktop as the body of a mailto: link. contactSupport reads the
 * values of the moment and passes them to makeSupportReport, then composeSupportEmail adds the
 * subject and gives the finished link to the opener. The opener's answer travels back unchanged as
 * the result.
 */
#include "app/shell/SupportReport.h"

#include "app/ui/AppText.h"

#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

#include <numeric>

namespace tandril {
namespace {

// Keeps the order of the list: {3, 0, 5} gives "3, 0, 5". An empty list gives "None", which sets
// it apart from a single zero.
QString counts(const std::vector<std::int64_t>& values)
{
    if (values.empty()) return QStringLiteral("None");
    QStringList parts;
    for (std::int64_t value : values) parts << QString::number(value);
    return parts.join(QStringLiteral(", "));
}

QString sum(const std::vector<std::int64_t>& values)
{
    // The 64-bit zero sets the type of the whole sum; a plain 0 would add up in int. An empty list
    // gives "0".
    return QString::number(std::accumulate(values.begin(), values.end(), std::int64_t{0}));
}

} // namespace

const WorkspaceSupportDiagnostics& WorkspaceSupportDiagnostics::empty()
{
    // Built at the first call and kept until the process ends, so callers may hold the reference.
    static const WorkspaceSupportDiagnostics value;
    return value;
}

QString makeSupportReport(const WorkspaceSupportDiagnostics& diagnostics, const BundleInfo& bundle,
                          const QString& operatingSystemVersion, const QString& localeIdentifier,
                          const QString& timeZoneIdentifier, const QDateTime& date)
{
    // A missing version or build number is reported as "Unknown" and does not hold up the report.
    QString version = bundle.text(BundleInfo::shortVersionKey).value_or(QStringLiteral("Unknown"));
    QString build = bundle.text(BundleInfo::buildKey).value_or(QStringLiteral("Unknown"));
    QString report;
    report.reserve(284);
    report += QStringLiteral("\n\n--\n");
    report += appText("supportLanguageNotice");
    report += QStringLiteral("\n\nTandril for Linux ") + version + QStringLiteral(" (") + build + QStringLiteral(", ") +
              localeIdentifier + QStringLiteral(", ") + operatingSystemVersion + QStringLiteral(")");
    // The Z in the format is quoted text and converts nothing, so the date has to be turned to UTC
    // first: 14:05 at +02:00 is written as 12:05:00Z.
    report += QStringLiteral("\n\nTandril Diagnostics Report\nGenerated: ") +
              date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    report += QStringLiteral("\nSystem Version: ") + operatingSystemVersion;
    report += QStringLiteral("\nLocale: ") + localeIdentifier;
    report += QStringLiteral("\nTime Zone: ") + timeZoneIdentifier;
    report += QStringLiteral("\n\nWorkspace\nRepositories: ") + QString::number(diagnostics.repositoryCount);
    report += QStringLiteral("\nLoaded Worktrees: ") + sum(diagnostics.worktreeCountsByRepository);
    report += QStringLiteral("\nLoaded Worktrees per Repository: ") + counts(diagnostics.worktreeCountsByRepository);
    report += QStringLiteral("\nIndexed Chats: ") + sum(diagnostics.chatCountsByWorktree);
    report += QStringLiteral("\nIndexed Chats per Loaded Worktree: ") + counts(diagnostics.chatCountsByWorktree);
    return report;
}

QString supportEmailAddress()
{
    return QStringLiteral(TANDRIL_SUPPORT_ADDRESS);
}

QUrl supportEmailLink(const QString& subject, const QString& body)
{
    // Every reserved character is encoded ("&", "?", "=", "%" included), so nothing in the
    // subject or the report can start another field of the link.
    QByteArray link = "mailto:" + QUrl::toPercentEncoding(supportEmailAddress(), "@") +
                      "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    // The bytes are already encoded, so they are read as such and not encoded again: the subject
    // "A & B" stays "A%20%26%20B". StrictMode accepts only a well-formed link and repairs nothing.
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

bool composeSupportEmail(const QString& body, const UrlOpener& open)
{
    // Looked up once per process, the first time a message is composed.
    static const QString subject = appText("supportEmailSubject");
    // An exception from the opener passes through to the caller.
    return open(supportEmailLink(subject, body));
}

bool contactSupport(const WorkspaceSupportDiagnostics& diagnostics, const UrlOpener& open)
{
    QString report = makeSupportReport(diagnostics, BundleInfo::main(), QSysInfo::prettyProductName(),
                                       QLocale().name(), QString::fromUtf8(QTimeZone::systemTimeZoneId()),
                                       QDateTime::currentDateTimeUtc());
    return composeSupportEmail(report, open);
}

} // namespace tandril
