/*
 * Builds repositories and worktree snapshots for sidebar tests from a few short arguments, and
 * runs the event loop until a condition holds. The builders return plain values and share no
 * state; the random repository identifiers mean two calls with one name still give different
 * repositories.
 */
#pragma once

// Small fixtures for the sidebar tests: repositories, snapshots and inputs by name.

#include "app/workspace/sidebar/SidebarInputs.h"

#include <string>
#include <vector>

namespace tandril::testing {

inline Repository sidebarRepository(const std::string& name, bool brakel = false)
{
    Repository repository(Uuid::random(), name, "/src/" + name);
    // An empty metadata value is enough: its presence marks the repository, whatever it holds.
    if (brakel) repository.location.brakel = BrakelMetadata{};
    return repository;
}

inline WorktreeSnapshot sidebarWorktree(const std::string& path, const std::string& branch, bool primary = false)
{
    GitStatus status;
    status.isKnown = true;
    return WorktreeSnapshot(path, branch, std::string("0123456789abcdef0123456789abcdef01234567"), status, primary);
}

inline std::vector<std::string> paths(const std::vector<WorktreeSnapshot>& worktrees)
{
    std::vector<std::string> result;
    for (const auto& worktree : worktrees) result.push_back(worktree.path);
    return result;
}

} // namespace tandril::testing

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace tandril::testing {

// Runs the event loop until `condition` holds; false after a generous limit.
inline bool sidebarPumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that already holds succeeds without any
    // event being processed.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace tandril::testing
