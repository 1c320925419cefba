// Saves and loads a large workspace (200 repositories, 2,000 commands, 50 tools) through the
// store and writes the same rows with a bare prepared-statement loop in one transaction.

#include "core/store/WorkspaceStateStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace tandril;
using Clock = std::chrono::steady_clock;

namespace {

// Repositories are built first because commands borrow their ids. Ids are random on each call,
// while names, paths and counts stay fixed, so runs differ only in key values.
WorkspaceDatabaseState largeState()
{
    WorkspaceDatabaseState state;
    for (int i = 0; i < 200; ++i) {
        RepositoryLocation location;
        location.gitCommonDirectoryPath = "/home/dev/src/project-" + std::to_string(i) + "/.git";
        location.projectRootPath = "/home/dev/src/project-" + std::to_string(i);
        location.primaryWorktreePath = location.projectRootPath;
        // Indexes 0, 10, 20 up to 190 get the metadata, so 20 of the 200 repositories carry it and
        // both branches in bareWrite are exercised.
        if (i % 10 == 0) location.brakel = BrakelMetadata{location.projectRootPath + "/.brakelrc"};
        state.repositories.emplace_back(Uuid::random(), "project-" + std::to_string(i), location);
    }
    for (int i = 0; i < 2000; ++i) {
        // The modulo spreads ownership evenly: repository 0 owns commands 0, 200, 400 up to 1800,
        // ten in total. Neighbouring commands therefore belong to different repositories.
        state.repositoryCommands.push_back({Uuid::random(), state.repositories[static_cast<std::size_t>(i % 200)].id,
                                            "command " + std::to_string(i), "make target-" + std::to_string(i)});
    }
    for (int i = 0; i < 50; ++i) {
        WorkspaceTool tool;
        tool.id = Uuid::random();
        tool.name = "tool " + std::to_string(i);
        tool.executablePath = "/usr/bin/tool" + std::to_string(i);
        tool.launchStyle = WorkspaceToolLaunchStyle::executable;
        tool.arguments = "--open {path}";
        state.tools.push_back(tool);
    }
    return state;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Keeps the fastest run rather than the mean, so a run slowed by other activity on the machine
// does not distort the result. With zero runs it returns the 1e300 starting value.
template <class F>
double bestOf(int runs, F&& body)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        best = std::min(best, milliseconds(Clock::now() - start));
    }
    return best;
}

// SQLITE_DONE and SQLITE_ROW count as success because sqlite3_step results pass through here as
// well as exec and prepare results. Any other code ends the process, which leaves the temporary
// folder behind.
void check(int result, sqlite3* db)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same rows, one prepared INSERT per table stepped once per row, in one transaction.
void bareWrite(sqlite3* db, const WorkspaceDatabaseState& state)
{
    // Clearing the tables inside the transaction lets each repetition insert the same ids again.
    // Commands go before the repositories they refer to, so no step leaves a command without its
    // owner.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM repositoryCommands; DELETE FROM repositories; "
                           "DELETE FROM workspaceTools;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* repo = nullptr;
    // There is no column list, so the ten placeholders must match the table's columns in number
    // and order. A schema change means revising these bindings too.
    check(sqlite3_prepare_v2(db, "INSERT INTO repositories VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &repo, nullptr), db);
    for (std::size_t i = 0; i < state.repositories.size(); ++i) {
        const auto& r = state.repositories[i];
        std::string id = r.id.toLowerString();
        // The id string dies at the end of each iteration while bindings outlive a reset, so
        // SQLite must take its own copy. The SQLITE_STATIC texts point into state or literals,
        // which outlast the statement.
        sqlite3_bind_text(repo, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(repo, 2, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(repo, 3, r.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(repo, 4, r.location.gitCommonDirectoryPath.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(repo, 5, r.location.projectRootPath.c_str(), -1, SQLITE_STATIC);
        // Dereferenced without a test, so state must set this path for each repository, as
        // largeState does.
        sqlite3_bind_text(repo, 6, r.location.primaryWorktreePath->c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(repo, 7, "standard", -1, SQLITE_STATIC);
        sqlite3_bind_int64(repo, 8, r.location.brakel ? 1 : 0);
        if (r.location.brakel) {
            sqlite3_bind_text(repo, 9, r.location.brakel->configurationPath->c_str(), -1, SQLITE_STATIC);
        } else {
            // Needed because sqlite3_reset keeps old bindings: without it, repository 1 would be
            // written with the configuration path bound for repository 0.
            sqlite3_bind_null(repo, 9);
        }
        sqlite3_bind_null(repo, 10);
        check(sqlite3_step(repo), db);
        sqlite3_reset(repo);
    }
    sqlite3_finalize(repo);
    sqlite3_stmt* command = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO repositoryCommands VALUES (?,?,?,?,?)", -1, &command, nullptr), db);
    // Runs after the repository loop so that each owner row exists before a command refers to it.
    for (std::size_t i = 0; i < state.repositoryCommands.size(); ++i) {
        const auto& c = state.repositoryCommands[i];
        std::string id = c.id.toLowerString();
        std::string owner = c.repositoryID.toLowerString();
        sqlite3_bind_text(command, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(command, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(command, 3, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(command, 4, c.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(command, 5, c.command.c_str(), -1, SQLITE_STATIC);
        check(sqlite3_step(command), db);
        sqlite3_reset(command);
    }
    sqlite3_finalize(command);
    sqlite3_stmt* tool = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO workspaceTools VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &tool, nullptr), db);
    for (std::size_t i = 0; i < state.tools.size(); ++i) {
        const auto& t = state.tools[i];
        std::string id = t.id.toLowerString();
        sqlite3_bind_text(tool, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(tool, 2, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(tool, 3, t.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_null(tool, 4);
        sqlite3_bind_text(tool, 5, t.executablePath.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(tool, 6, "executable", -1, SQLITE_STATIC);
        sqlite3_bind_text(tool, 7, t.arguments.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_null(tool, 8);
        sqlite3_bind_null(tool, 9);
        sqlite3_bind_int64(tool, 10, 0);
        check(sqlite3_step(tool), db);
        sqlite3_reset(tool);
    }
    sqlite3_finalize(tool);
    // One commit covers all 2,250 inserts, so its cost is paid once per run instead of once per
    // row.
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

} // namespace

int main()
{
    // The process id keeps benchmarks running at the same time out of each other's files.
    auto folder = std::filesystem::temp_directory_path() / ("tandril-bench-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto state = largeState();
    constexpr int runs = 15;
    double save = 0, load = 0, bare = 0;
    {
        WorkspaceStateStore store((folder / "WorkspaceState.json").string(), std::nullopt, nullptr);
        store.prepare();
        // Saving comes before loading because the load check expects the 2,000 commands written
        // here. prepare() stays outside both timings.
        save = bestOf(runs, [&] { store.save(state); });
        load = bestOf(runs, [&] {
            if (store.load().repositoryCommands.size() != 2000) std::exit(1);
        });
    }
    {
        // bareWrite creates no tables, so this store is prepared first to set up the database that
        // the raw connection then opens.
        WorkspaceStateStore store((folder / "Bare.json").string(), std::nullopt, nullptr);
        store.prepare();
        sqlite3* db = nullptr;
        sqlite3_open((folder / "Bare.sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        bare = bestOf(runs, [&] { bareWrite(db, state); });
        sqlite3_close(db);
    }
    std::filesystem::remove_all(folder);
    std::printf("workspace of 200 repositories, 2000 commands, 50 tools (best of %d)\n", runs);
    std::printf("  store save            %8.2f ms\n", save);
    std::printf("  store load            %8.2f ms\n", load);
    std::printf("  bare insert loop      %8.2f ms\n", bare);
    // A save of 3 ms against a bare loop of 2 ms prints 1.50. The target is only reported: a
    // higher ratio does not change the exit code.
    std::printf("  save / bare           %8.2f x (target within 2x)\n", save / bare);
    return 0;
}
