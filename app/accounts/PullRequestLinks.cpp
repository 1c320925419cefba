/*
 * Hands a link to the desktop only when it parses strictly as an http or https address with a
 * host, so "https:" alone or a local path is refused.
 */
#include "app/accounts/PullRequestLinks.h"

#include <QDesktopServices>
#include <QUrl>

namespace tandril {

bool isOpenablePullRequestURL(const std::string& url)
{
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool openPullRequestURL(const std::string& url)
{
    if (!isOpenablePullRequestURL(url)) return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace tandril
