#pragma once

// A temporary home folder with the agents' log folders, and the JSON Lines records we write in
// each agent's format.

#include "support/WatchTestSupport.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tandril::testing {

inline void appendFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << content;
}

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines of JSON, each followed by a line feed.
inline std::string jsonLines(const std::vector<nlohmann::json>& records)
{
    std::string text;
    for (const auto& record : records) text += record.dump() + "\n";
    return text;
}

// Sets a file's modification time (seconds since 1970).
inline void setModificationTime(const std::string& path, double seconds)
{
    struct timeval times[2];
    for (auto& time : times) {
        time.tv_sec = static_cast<time_t>(seconds);
        time.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(time.tv_sec)) * 1e6);
    }
    ::utimes(path.c_str(), times);
}

class ChatHome {
public:
    const std::string& path() const { return folder_.path(); }
    std::string operator/(const std::string& relative) const { return folder_ / relative; }

    // Writes a file (making its folders) and returns its path.
    std::string write(const std::string& relative, const std::string& content) const
    {
        const auto full = folder_ / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        writeFile(full, content);
        return full;
    }
    std::string append(const std::string& relative, const std::string& content) const
    {
        const auto full = folder_ / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        appendFile(full, content);
        return full;
    }
    void makeFolder(const std::string& relative) const { std::filesystem::create_directories(folder_ / relative); }
    void remove(const std::string& relative) const { std::filesystem::remove_all(folder_ / relative); }

private:
    TemporaryFolder folder_;
};

// The project folder name Claude files a worktree's transcripts under.
inline std::string claudeFolderName(std::string path)
{
    for (auto& c : path) {
        if (c == '/' || c == '.') c = '-';
    }
    return path;
}

} // namespace tandril::testing
