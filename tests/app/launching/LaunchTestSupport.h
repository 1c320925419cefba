/*
 * Gives launch tests a throwaway folder, small text and polling helpers, and fakes for the two
 * platform interfaces that start applications and close windows. A test fills a TemporaryFolder
 * with files and shell programs, and its destructor deletes them again. The fakes start and close
 * nothing: they record what they were asked in public fields, and the test sets their other public
 * fields to choose the answers. Work done by a real process is awaited with eventually, usually by
 * polling a file through readFile and lines.
 */
#pragma once

#include "app/platform/ApplicationOpener.h"
#include "app/platform/WindowCloser.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandril::testing {

// A temporary folder removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "tandril-launch-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder()
    {
        // With an error code a failed removal is reported there instead of thrown; an exception
        // leaving a destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }

    // Writes a file (folders made as needed); `mode` 0700 makes it a program.
    std::string write(const std::string& relative, const std::string& content,
                      std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) const
    {
        std::string file = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The temporary stream is flushed and closed at the end of this statement. A program still
        // open for writing could not be executed.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        std::filesystem::permissions(file, mode);
        return file;
    }
    std::string program(const std::string& relative, const std::string& body) const
    {
        return write(relative, "#!/bin/sh\n" + body, std::filesystem::perms::owner_all);
    }

    std::string path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty text, so callers can poll for one that does not
    // exist yet.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // Keeps a last line without a newline: "a\nb" and "a\nb\n" both give two lines, and empty text
    // gives none.
    if (!line.empty()) out.push_back(line);
    return out;
}

// Waits (generously) for a condition that another process brings about.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Records what would have been started; fails when told to.
class RecordingOpener final : public ApplicationOpener {
public:
    void start(const ApplicationLaunchRequest& request) override
    {
        // Recorded before the hook and the failure, so a test can still inspect a request whose
        // start threw.
        requests.push_back(request);
        if (onStart) onStart(request);
        if (failure) throw std::runtime_error(*failure);
    }
    std::vector<ApplicationLaunchRequest> requests;
    std::function<void(const ApplicationLaunchRequest&)> onStart;
    std::optional<std::string> failure;
};

// A desktop whose application keeps a window open for a given number of looks, with a log of
// every step.
class FakeWindowCloser final : public WindowCloser {
public:
    std::vector<RunningProcess> runningProcesses(const std::string& identifier) override
    {
        log.push_back("running " + identifier);
        if (!running) return {};
        return {{4242, "/opt/app/bin/app"}};
    }
    std::size_t requestWindowsClose(const std::vector<RunningProcess>&) override
    {
        log.push_back("close");
        return windowsAsked;
    }
    std::size_t openWindowCount(const std::vector<RunningProcess>& processes) override
    {
        log.push_back("windows of " + std::to_string(processes.size()));
        // With openLooks at 2 the answers are 1, 1, then 0; a negative count is not decremented,
        // so it stays at 1.
        if (openLooks == 0) return 0;
        if (openLooks > 0) --openLooks;
        return 1;
    }

    bool running = false;
    std::size_t windowsAsked = 1;
    int openLooks = 0; // negative: open for ever
    std::vector<std::string> log;
};

} // namespace tandril::testing
