/*
 * Lends each store test a scratch directory that lives as long as the object, with a helper that
 * builds paths inside it.
 */
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

namespace tandril::testing {

// A folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tandril-store-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        // A test may have taken write permission off the folder, which would block removing its
        // entries, so the owner's rights come back first. Errors go into the code because a
        // destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace tandril::testing
