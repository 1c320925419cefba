#pragma once

// Opening a pull or merge request's page. Links come from the service's answers, so only web
// links are handed to the desktop: anything but http and https could start another program.

#include <string>

namespace tandril {

bool isOpenablePullRequestURL(const std::string& url);
// Opens the page in the default browser; false (and nothing opened) for any other link.
bool openPullRequestURL(const std::string& url);

} // namespace tandril
