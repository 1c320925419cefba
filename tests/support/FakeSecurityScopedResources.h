#pragma once

#include "core/SecurityScopedResources.h"

#include <map>
#include <mutex>

namespace tandril {

// A security scope for tests: answers as configured and records every call, so that the
// bracketing of callers (a stop only after a start that answered true) can be checked.
class FakeSecurityScopedResources final : public SecurityScopedResources {
public:
    // Configuration.
    void setStartAnswer(bool answer);
    void setResolution(const Bytes& bookmark, FileURL url, bool isStale);
    // The bytes the next bookmark creation gives; no value makes creation fail.
    void setBookmarkToMake(std::optional<Bytes> bookmark);

    // Records.
    std::vector<std::string> startedPaths() const;
    std::vector<std::string> stoppedPaths() const;
    std::vector<unsigned> resolutionOptions() const;
    std::vector<unsigned> creationOptions() const;
    std::vector<FileURL> bookmarkedURLs() const;

    std::optional<Resolution> resolveBookmark(const Bytes& bookmark, unsigned options) override;
    std::optional<Bytes> makeBookmark(const FileURL& url, unsigned options) override;
    bool startAccessing(const FileURL& url) override;
    void stopAccessing(const FileURL& url) override;

private:
    mutable std::mutex mutex_;
    bool startAnswer_ = false;
    std::map<Bytes, Resolution> resolutions_;
    std::optional<Bytes> bookmarkToMake_;
    std::vector<std::string> started_;
    std::vector<std::string> stopped_;
    std::vector<unsigned> resolutionOptions_;
    std::vector<unsigned> creationOptions_;
    std::vector<FileURL> bookmarked_;
};

// Installs a fake for its lifetime and restores the previous implementation after.
class ScopedFakeSecurityScopedResources {
public:
    ScopedFakeSecurityScopedResources();
    ~ScopedFakeSecurityScopedResources();
    ScopedFakeSecurityScopedResources(const ScopedFakeSecurityScopedResources&) = delete;
    ScopedFakeSecurityScopedResources& operator=(const ScopedFakeSecurityScopedResources&) = delete;

    FakeSecurityScopedResources& fake() { return *fake_; }
    FakeSecurityScopedResources* operator->() { return fake_.get(); }

private:
    std::shared_ptr<FakeSecurityScopedResources> fake_;
    std::shared_ptr<SecurityScopedResources> previous_;
};

} // namespace tandril
