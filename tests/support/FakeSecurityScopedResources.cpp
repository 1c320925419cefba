/*
 * Answers and records share one mutex, so code under test can call the fake from other threads
 * while the test reads it. Each call consults the configuration as it stands at that moment, so a
 * test sets it up before the call it is meant for. The scoped class puts a fresh fake in place
 * through installSecurityScopedResources and hands back what that returned when it ends.
 */
#include "support/FakeSecurityScopedResources.h"

namespace tandril {

void FakeSecurityScopedResources::setStartAnswer(bool answer)
{
    std::lock_guard lock(mutex_);
    startAnswer_ = answer;
}

void FakeSecurityScopedResources::setResolution(const Bytes& bookmark, FileURL url, bool isStale)
{
    std::lock_guard lock(mutex_);
    // The same bytes given again replace the earlier entry.
    resolutions_[bookmark] = Resolution{std::move(url), isStale};
}

void FakeSecurityScopedResources::setBookmarkToMake(std::optional<Bytes> bookmark)
{
    std::lock_guard lock(mutex_);
    bookmarkToMake_ = std::move(bookmark);
}

std::vector<std::string> FakeSecurityScopedResources::startedPaths() const
{
    std::lock_guard lock(mutex_);
    // Returned as a copy made under the lock, so a test can walk it while calls are still being
    // recorded.
    return started_;
}

std::vector<std::string> FakeSecurityScopedResources::stoppedPaths() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::vector<unsigned> FakeSecurityScopedResources::resolutionOptions() const
{
    std::lock_guard lock(mutex_);
    return resolutionOptions_;
}

std::vector<unsigned> FakeSecurityScopedResources::creationOptions() const
{
    std::lock_guard lock(mutex_);
    return creationOptions_;
}

std::vector<FileURL> FakeSecurityScopedResources::bookmarkedURLs() const
{
    std::lock_guard lock(mutex_);
    return bookmarked_;
}

std::optional<SecurityScopedResources::Resolution> FakeSecurityScopedResources::resolveBookmark(const Bytes& bookmark,
                                                                                                unsigned options)
{
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so a bookmark without a configured resolution still leaves its
    // options here.
    resolutionOptions_.push_back(options);
    auto it = resolutions_.find(bookmark);
    if (it == resolutions_.end()) return std::nullopt;
    return it->second;
}

std::optional<SecurityScopedResources::Bytes> FakeSecurityScopedResources::makeBookmark(const FileURL& url,
                                                                                        unsigned options)
{
    std::lock_guard lock(mutex_);
    creationOptions_.push_back(options);
    bookmarked_.push_back(url);
    // Copied, not used up: later calls get the same bytes until setBookmarkToMake changes them.
    return bookmarkToMake_;
}

bool FakeSecurityScopedResources::startAccessing(const FileURL& url)
{
    std::lock_guard lock(mutex_);
    // Recorded whatever the answer, so a path listed here was asked for, not necessarily granted.
    started_.push_back(url.path);
    return startAnswer_;
}

void FakeSecurityScopedResources::stopAccessing(const FileURL& url)
{
    std::lock_guard lock(mutex_);
    stopped_.push_back(url.path);
}

// fake_ is declared before previous_, so it exists when it is installed. Nested scopes must end in
// reverse order for the right implementation to come back.
ScopedFakeSecurityScopedResources::ScopedFakeSecurityScopedResources()
    : fake_(std::make_shared<FakeSecurityScopedResources>()),
      previous_(installSecurityScopedResources(fake_))
{
}

ScopedFakeSecurityScopedResources::~ScopedFakeSecurityScopedResources()
{
    installSecurityScopedResources(previous_);
}

} // namespace tandril
