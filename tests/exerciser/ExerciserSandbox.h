#pragma once

// Where the window exerciser runs: one temporary root per process that holds HOME, the XDG
// folders, TMPDIR, the working folder, a private session bus without service activation and a
// PATH of a few real programs beside recording stand-ins for everything that would open a
// window outside (terminals, xdg-open, a tool, the agents' command-line programs). Installed
// before the QApplication exists, since Qt and the login-shell environment read these once.

#include <string>
#include <vector>

namespace tandril::exerciser {

class ExerciserSandbox {
public:
    // Makes the root and points this process's environment into it; once per process.
    static ExerciserSandbox& install();
    static ExerciserSandbox& current();
    ~ExerciserSandbox();
    ExerciserSandbox(const ExerciserSandbox&) = delete;
    ExerciserSandbox& operator=(const ExerciserSandbox&) = delete;

    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string bin() const { return root_ + "/bin"; }
    // The stand-in tool the fixture configures (it only records its arguments).
    std::string toolStandIn() const { return bin() + "/fixture-editor"; }

    // What the stand-ins were asked to start, one "program argument…" line each.
    std::vector<std::string> launches() const;

private:
    ExerciserSandbox();
    void writeStandIns() const;
    void startSessionBus();

    std::string root_;
    int busPid_ = 0;
};

} // namespace tandril::exerciser
