// The chat index over a synthetic home: 4 agents' logs, 2,000 sessions, about 500 MB. Measures
// the first full index beside a plain chunked read and JSON parse of the same bytes, the
// incremental update after 1 MB was appended to 20 sessions, and the peak memory of the index.

#include "services/chats/IncrementalChatIndex.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tandril;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int sessionsPerAgent = 500;
// A minimum for each file: 4 agents x 500 sessions x 250,000 bytes gives the 500 MB.
constexpr std::size_t sessionBytes = 250'000;
constexpr int worktreeCount = 10;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A field of /proc/self/status (kB) or /proc/self/io (bytes).
long long procField(const char* file, const char* name)
{
    // Matches the line by its prefix, so `name` must include the colon. stoll skips the padding
    // and stops at the unit: "VmRSS:   1234 kB" gives 1234. A missing field or unreadable file
    // gives -1.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) == 0) return std::stoll(line.substr(std::strlen(name)));
    }
    return -1;
}

// Wraps around, so session 13 belongs to "/bench/src/app-3" and each worktree gets 50 sessions of
// each agent. The folders are only named in the logs and never created.
std::string worktree(int i)
{
    return "/bench/src/app-" + std::to_string(i % worktreeCount);
}

// Returns at least `length` bytes and overshoots by less than one word and its space. Only whole
// words are added, so the accented ones stay valid UTF-8.
std::string words(std::mt19937& random, std::size_t length)
{
    static const char* vocabulary[] = {"refactor", "the", "build", "café", "test", "flaky", "index", "worktree",
                                       "résumé", "chat", "merge", "branch", "fix", "cache", "parse", "stream"};
    std::string text;
    while (text.size() < length) {
        // The modulus must equal the number of words in the table.
        text += vocabulary[random() % 16];
        text += ' ';
    }
    return text;
}

// Records of about a kilobyte until the file holds `bytes`.
std::string fill(std::mt19937& random, std::size_t bytes, const std::function<nlohmann::json(int, const std::string&)>& record)
{
    std::string text;
    // The size is tested before each record, so a file ends with a complete line and exceeds
    // `bytes` by less than one record. The words are drawn even for header records that ignore
    // them.
    for (int i = 0; text.size() < bytes; ++i) text += record(i, words(random, 900)).dump() + "\n";
    return text;
}

void write(const std::string& path, const std::string& content, bool append = false)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is closed on return, so sizes and reads taken afterwards see the whole content.
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << content;
}

// The working directory is repeated on every line here. The Codex and Copilot logs give it once,
// in record 0, and the VS Code log not at all: there it comes from the workspace.json of the
// storage folder.
nlohmann::json claudeRecord(int i, const std::string& text, const std::string& cwd)
{
    return {{"type", i % 2 ? "assistant" : "user"},
            {"cwd", cwd},
            {"message", {{"role", i % 2 ? "assistant" : "user"}, {"content", text}}},
            {"uuid", "u" + std::to_string(i)}};
}
nlohmann::json codexRecord(int i, const std::string& text, const std::string& cwd)
{
    // Record 0 is the session header; any other index gives a message, which is why later appends
    // pass 1.
    if (i == 0) return {{"type", "session_meta"}, {"payload", {{"cwd", cwd}, {"id", "x"}}}};
    return {{"type", "response_item"}, {"payload", {{"type", "message"}, {"content", text}}}};
}
nlohmann::json copilotRecord(int i, const std::string& text, const std::string& cwd, const std::string& id)
{
    if (i == 0) return {{"type", "session.start"}, {"data", {{"sessionId", id}, {"context", {{"cwd", cwd}}}}}};
    return {{"type", i % 2 ? "assistant.message" : "user.message"},
            {"data", {{"content", text}}},
            {"timestamp", "2025-01-02T03:04:05.678Z"}};
}
nlohmann::json vscodeRecord(int i, const std::string& text, const std::string& id)
{
    if (i == 0) return {{"kind", 0}, {"v", {{"sessionId", id}, {"creationDate", 1700000000000}, {"requests", nlohmann::json::array()}}}};
    // Cuts the request text at the last space at or before byte 200. A cut at a fixed byte could
    // split an "é", and dump() throws on invalid UTF-8.
    return {{"kind", 2},
            {"k", {"requests"}},
            {"v", {{{"message", {{"text", text.substr(0, text.rfind(' ', 200))}}},
                    {"timestamp", 1700000000000 + i},
                    {"response", {{{"value", text}}}},
                    {"agent", {{"extensionId", {{"value", "GitHub.copilot-chat"}}}}}}}}};
}

struct Home {
    std::string root;
    std::vector<std::string> files;
    std::vector<std::string> samples[4]; // per agent, the files that later grow
};

Home makeHome()
{
    Home home;
    std::string pattern = (fs::temp_directory_path() / "tandril-bench-chats-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, so it needs a writable buffer. The canonical
    // form removes symbolic links from the root that all later paths are built on.
    home.root = fs::canonical(::mkdtemp(pattern.data())).string();
    // The fixed seed gives the same words on every run, so figures from different runs compare the
    // same content.
    std::mt19937 random(7);
    for (int i = 0; i < sessionsPerAgent; ++i) {
        const auto cwd = worktree(i);
        const auto id = "0199aa00-1111-2222-3333-" + std::to_string(100000000000 + i);
        std::string folder = cwd;
        // Flattens the path into one folder name: "/bench/src/app-3" becomes "-bench-src-app-3".
        for (auto& c : folder) c = (c == '/' || c == '.') ? '-' : c;
        // The order of the agents here is the index used for `samples` and for choosing the record
        // type when the files grow.
        const std::string paths[4] = {
            home.root + "/.claude/projects/" + folder + "/" + id + ".jsonl",
            home.root + "/.codex/sessions/2025/01/" + std::to_string(i % 28 + 1) + "/rollout-" + id + ".jsonl",
            home.root + "/.copilot/session-state/" + id + "/events.jsonl",
            home.root + "/.config/" + IncrementalChatIndex::vscodeStorageRelativePaths().front() + "/ws" + std::to_string(i % worktreeCount) +
                "/chatSessions/" + id + ".jsonl"};
        write(paths[0], fill(random, sessionBytes, [&](int n, const std::string& t) { return claudeRecord(n, t, cwd); }));
        write(paths[1], fill(random, sessionBytes, [&](int n, const std::string& t) { return codexRecord(n, t, cwd); }));
        write(paths[2], fill(random, sessionBytes, [&](int n, const std::string& t) { return copilotRecord(n, t, cwd, id); }));
        write(paths[3], fill(random, sessionBytes, [&](int n, const std::string& t) { return vscodeRecord(n, t, id); }));
        for (int agent = 0; agent < 4; ++agent) {
            home.files.push_back(paths[agent]);
            // Takes sessions 0, 100, 200, 300 and 400, five for each agent. All are multiples of
            // 10, so they belong to worktree 0, the directory used when they grow.
            if (i % 100 == 0) home.samples[agent].push_back(paths[agent]);
        }
    }
    for (int w = 0; w < worktreeCount; ++w) {
        write(home.root + "/.config/" + IncrementalChatIndex::vscodeStorageRelativePaths().front() + "/ws" + std::to_string(w) + "/workspace.json",
              "{\"folder\": \"file://" + worktree(w) + "\"}");
    }
    return home;
}

// A plain chunked read with every line parsed as JSON: the floor any reader of the logs pays.
std::size_t plainReadAndParse(const std::vector<std::string>& files)
{
    std::size_t objects = 0;
    std::vector<char> chunk(65'536);
    // Holds the start of a line that a chunk boundary has split, until a later chunk brings its
    // newline.
    std::string pending;
    for (const auto& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        pending.clear();
        while (true) {
            const auto count = ::read(fd, chunk.data(), chunk.size());
            // Ends the file at its end and on an error; a failed open also lands here, since
            // reading from -1 fails.
            if (count <= 0) break;
            const char* begin = chunk.data();
            const char* end = begin + count;
            while (const char* newline = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)))) {
                pending.append(begin, newline);
                // With exceptions off, a malformed line gives a discarded value, which is no
                // object and adds nothing to the count.
                auto value = nlohmann::json::parse(pending, nullptr, false);
                objects += value.is_object();
                pending.clear();
                begin = newline + 1;
            }
            pending.append(begin, end);
        }
        ::close(fd);
    }
    return objects;
}

} // namespace

int main()
{
    std::printf("building the synthetic home...\n");
    auto home = makeHome();
    std::uint64_t totalBytes = 0;
    // Summed before the files grow, so the throughput figures refer to the home as first indexed.
    for (const auto& file : home.files) totalBytes += fs::file_size(file);
    std::set<std::string> worktrees;
    for (int w = 0; w < worktreeCount; ++w) worktrees.insert(worktree(w));

    const auto rssBefore = procField("/proc/self/status", "VmRSS:");
    IncrementalChatIndex index(home.root);
    // rchar counts the bytes the process got from read calls, including those served from the page
    // cache, so the difference shows how much the index asked for rather than disk traffic.
    auto readBefore = procField("/proc/self/io", "rchar:");
    auto start = Clock::now();
    auto answer = index.chats(worktrees, {}, false);
    const double first = milliseconds(Clock::now() - start);
    const auto firstRead = procField("/proc/self/io", "rchar:") - readBefore;
    std::size_t sessions = 0;
    for (const auto& [path, list] : *answer) sessions += list.size();
    // VmHWM is the highest resident size of the process so far and never falls, so it is read
    // before the JSON parse below can raise it.
    const auto peakIndex = procField("/proc/self/status", "VmHWM:");

    // 1 MB appended to 20 sessions, five of each agent.
    std::mt19937 random(11);
    std::set<std::string> changed;
    std::uint64_t appended = 0;
    for (int agent = 0; agent < 4; ++agent) {
        for (const auto& path : home.samples[agent]) {
            std::string text;
            const auto cwd = worktree(0);
            // Each file grows by at least 50,000 bytes, and 20 files make the 1 MB.
            while (text.size() < 50'000) {
                const auto t = words(random, 900);
                nlohmann::json record = agent == 0   ? claudeRecord(1, t, cwd)
                                        : agent == 1 ? codexRecord(1, t, cwd)
                                        : agent == 2 ? copilotRecord(1, t, cwd, "x")
                                                     : vscodeRecord(1, t, "x");
                text += record.dump() + "\n";
            }
            appended += text.size();
            write(path, text, true);
            changed.insert(path);
        }
    }
    readBefore = procField("/proc/self/io", "rchar:");
    start = Clock::now();
    // Must be the same index object as in the first call, with exactly the grown files named as
    // changed; the answer itself is not needed.
    index.chats(worktrees, changed, false);
    const double incremental = milliseconds(Clock::now() - start);
    const auto incrementalRead = procField("/proc/self/io", "rchar:") - readBefore;

    start = Clock::now();
    const auto objects = plainReadAndParse(home.files);
    const double plain = milliseconds(Clock::now() - start);

    std::error_code ignored;
    fs::remove_all(home.root, ignored);

    const double mb = static_cast<double>(totalBytes) / 1e6;
    std::printf("synthetic home: %zu sessions, %.0f MB, %zu chats attached\n", home.files.size(), mb, sessions);
    // Times are in milliseconds: 500 MB in 2,000 ms prints as 250 MB/s.
    std::printf("  first full index          %9.1f ms  %7.1f MB/s  (read %.0f MB)\n", first, mb / (first / 1000),
                static_cast<double>(firstRead) / 1e6);
    std::printf("  plain read + JSON parse   %9.1f ms  %7.1f MB/s  (%zu objects)\n", plain, mb / (plain / 1000), objects);
    // For the same bytes the throughput ratio is the inverse of the time ratio: 3,000 ms plain
    // against 4,000 ms for the index gives 75 %.
    std::printf("  index / plain throughput  %9.0f %%    (target at least 50 %%)\n", 100 * plain / first);
    std::printf("  incremental, 1 MB in 20   %9.1f ms  %7.2f %% of the first index (target under 5 %%)\n", incremental,
                100 * incremental / first);
    std::printf("  bytes read incrementally  %9.2f MB  for %.2f MB appended\n", static_cast<double>(incrementalRead) / 1e6,
                static_cast<double>(appended) / 1e6);
    // The fields are in kB, so dividing by 1024 turns 153,600 into 150.0.
    std::printf("  peak RSS of the index     %9.1f MB  (%.1f MB before it; target under 150 MB)\n", peakIndex / 1024.0,
                rssBefore / 1024.0);
    return 0;
}
