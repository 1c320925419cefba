/*
 * Pins down the text of the support report, the mail link that carries such text and the hub that
 * holds the command actions of the leading window. The report tests go mostly through report(),
 * which fixes system, locale, time zone and date, so that only the diagnostics and bundle values
 * vary. The link tests parse the URL back into its parts, and the hub test publishes and withdraws
 * values for two windows.
 */
#include "app/shell/SupportReport.h"
#include "app/shell/WorkspaceCommandActions.h"

#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

BundleInfo bundle(QVariantMap dictionary)
{
    BundleInfo info;
    info.dictionary = std::move(dictionary);
    return info;
}

const QDateTime date = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

QString report(const WorkspaceSupportDiagnostics& diagnostics, const BundleInfo& info)
{
    return makeSupportReport(diagnostics, info, QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                             QStringLiteral("de_CH"), QStringLiteral("Europe/Zurich"), date);
}

} // namespace

TEST(SupportReport, GoldenText)
{
    // The values are the repository count, the loaded worktrees per repository and the chats per
    // loaded worktree. The report derives the totals: 3+0+2 gives 5 loaded worktrees, and
    // 1+0+0+4+0 gives 5 chats. The chat list has five numbers, one for each loaded worktree.
    WorkspaceSupportDiagnostics diagnostics{3, {3, 0, 2}, {1, 0, 0, 4, 0}};
    QString text = report(diagnostics, bundle({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "142"}}));
    EXPECT_EQ(text.toStdString(),
              "\n\n--\n"
              "Please write to us in English or German if you can.\n"
              "\n"
              "Tandril for Linux 1.4.2 (142, de_CH, Debian GNU/Linux 12 (bookworm))\n"
              "\n"
              "Tandril Diagnostics Report\n"
              "Generated: 2026-03-04T05:06:07Z\n"
              "System Version: Debian GNU/Linux 12 (bookworm)\n"
              "Locale: de_CH\n"
              "Time Zone: Europe/Zurich\n"
              "\n"
              "Workspace\n"
              "Repositories: 3\n"
              "Loaded Worktrees: 5\n"
              "Loaded Worktrees per Repository: 3, 0, 2\n"
              "Indexed Chats: 5\n"
              "Indexed Chats per Loaded Worktree: 1, 0, 0, 4, 0");
}

TEST(SupportReport, EmptyDiagnosticsAndMissingVersionKeys)
{
    QString text = report(WorkspaceSupportDiagnostics::empty(), bundle({}));
    // Version and build fall back to "Unknown" separately.
    EXPECT_TRUE(text.contains(QStringLiteral("Tandril for Linux Unknown (Unknown, de_CH, ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Repositories: 0\nLoaded Worktrees: 0\nLoaded Worktrees per Repository: "
                                             "None\nIndexed Chats: 0\nIndexed Chats per Loaded Worktree: None")));
    // A version of the wrong kind counts as missing; the build is read on its own.
    text = report({2, {0, 0}, {}}, bundle({{"CFBundleShortVersionString", 14}, {"CFBundleVersion", "7"}}));
    EXPECT_TRUE(text.contains(QStringLiteral("Tandril for Linux Unknown (7, ")));
    // Zeros in a list are printed as they are; "None" stands only for an empty list.
    EXPECT_TRUE(text.contains(QStringLiteral("Repositories: 2\nLoaded Worktrees: 0\nLoaded Worktrees per Repository: 0, 0")));
    // The timestamp is UTC whatever the zone of the date given.
    QDateTime zoned = date.toTimeZone(QTimeZone("America/New_York"));
    // The same instant reads 00:06:07 in New York, five hours behind UTC on that day, so a report
    // that printed local time would fail here.
    EXPECT_TRUE(makeSupportReport({}, bundle({}), "x", "en_US", "America/New_York", zoned)
                    .contains(QStringLiteral("Generated: 2026-03-04T05:06:07Z")));
}

TEST(SupportReport, TheMailLinkCannotBeSteeredByTheReport)
{
    // Every special character must arrive as plain text. A raw & would start new cc and bcc
    // fields, a raw # would start a fragment, and the literal %20 must not come back as a space.
    QString body = QStringLiteral("a&cc=attacker@example.invalid&bcc=x\n?subject=Other%20#frag");
    QUrl link = supportEmailLink(QStringLiteral("Tandril Support & more"), body);
    EXPECT_EQ(link.scheme(), "mailto");
    EXPECT_EQ(link.path(), supportEmailAddress());
    QUrlQuery query(link);
    // Exactly subject and body; a split body would add items.
    EXPECT_EQ(query.queryItems().size(), 2);
    // FullyDecoded is needed because the default form may keep some characters percent-encoded.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), "Tandril Support & more");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    EXPECT_TRUE(link.fragment().isEmpty());

    std::vector<QUrl> opened;
    // The opener is passed in, so no mail program starts, and its result becomes the result of
    // composeSupportEmail.
    EXPECT_FALSE(composeSupportEmail(QStringLiteral("first"), [&](const QUrl& url) {
        opened.push_back(url);
        return false; // no mail handler: the caller says so
    }));
    EXPECT_TRUE(composeSupportEmail(QStringLiteral("second"), [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    }));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue(QStringLiteral("body")), "second");
}

TEST(WorkspaceCommandActions, TheFocusedValueBelongsToTheWindowThatPublishedIt)
{
    FocusedWorkspaceCommandActions focused;
    EXPECT_FALSE(focused.current());
    EXPECT_EQ(focused.supportDiagnostics(), WorkspaceSupportDiagnostics::empty());
    int first = 0;
    int second = 0;
    // The two integers only lend their addresses, which tell the hub who published.
    int windowA = 0;
    int windowB = 0;
    WorkspaceCommandActions a;
    a.refresh = [&] { ++first; };
    a.supportDiagnostics = {1, {2}, {0, 3}};
    focused.publish(&windowA, a);
    WorkspaceCommandActions b;
    b.refresh = [&] { ++second; };
    focused.publish(&windowB, b);
    focused.withdraw(&windowA); // a window that no longer leads withdraws nothing
    ASSERT_TRUE(focused.current());
    focused.current()->refresh();
    // Publishing for the second window replaced the first value, and the late withdrawal by the
    // first window left it in place.
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    focused.withdraw(&windowB);
    EXPECT_FALSE(focused.current());
}
