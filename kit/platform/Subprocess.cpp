/*
 * Runs a child process to its end and carries its output to strings or handlers. `run` finds the
 * program, spawns it as the leader of its own process group, and then sits in one poll loop over
 * the output pipes, the child's exit, stop requests and chunks that workers have finished.
 * Handlers run on the calling thread or, if asked for, on a `ChunkWorker`. Cancelling, time limits
 * and failures end the whole group, and the leader is reaped only after the loop, so its pid stays
 * valid for signals until then. Pipes that descendants still hold may pass to a process-wide
 * background reader.
 */
#include "platform/Subprocess.h"

#include "platform/ChildArguments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace tandril {

namespace {

using Clock = std::chrono::steady_clock;

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    void release() { fd_ = -1; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Both ends are close-on-exec, so a child started meanwhile by another thread does not hold a
// write end open and delay the end of the output. Throws `launchFailed` with the errno.
void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd, const std::string& executable)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw SubprocessError(SubprocessError::Kind::launchFailed, executable, errno);
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}


// Asks without blocking and without reaping: `WNOWAIT` leaves the child a zombie, so its pid
// cannot be reused before `reap`. With nothing to report, `waitid` also returns 0 but leaves
// `si_pid` at 0, hence the comparison.
bool hasExited(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0) return info.si_pid == pid;
        if (errno != EINTR) return true; // not our child any more: nothing to wait for
    }
}

// Blocks until the child ends, so callers have either killed the group or seen the leader exit
// before.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    return status;
}

// Owns a spawned child until it is reaped: whatever leaves `run` early (an exception from a
// handler, a failed allocation) kills the group and reaps the leader, so no zombie is left.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            reap(pid_);
        }
    }
    // The negated pid addresses the group, whose id equals the leader's pid under both groupings
    // that `run` sets up. Call it only before `reapNow`: afterwards the pid is -1 and its negation
    // would name process 1.
    void signalGroup(int signal) const { ::kill(-pid_, signal); }
    int reapNow()
    {
        int status = reap(pid_);
        // Keeps the destructor from signalling a pid that the system may have given to another
        // process since.
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// Hands one stream's chunks, one at a time, to its handler on a thread of its own, and tells
// the run loop through `handedBack` when a chunk is done; the loop leaves that pipe unread
// meanwhile, so a slow handler holds back its own stream and nothing else.
class ChunkWorker {
public:
    ChunkWorker(const SubprocessOutput::ChunkHandler& handler, int handedBack)
        : handler_(handler), handedBack_(handedBack), thread_([this] { work(); })
    {
    }
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;
    // Waits for a handler that is running; a chunk handed over but not yet started is dropped,
    // because `work` looks at `stopping_` first.
    ~ChunkWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool busy() const
    {
        std::lock_guard lock(mutex_);
        return busy_;
    }
    // Only while not busy.
    void hand(std::string_view chunk)
    {
        {
            std::lock_guard lock(mutex_);
            // Copied, because the caller's buffer is overwritten by its next read.
            chunk_.assign(chunk);
            busy_ = true;
        }
        changed_.notify_all();
    }
    // Returns once the handler is done with the last chunk. A failure is recorded before `busy_`
    // is cleared, so `takeFailure` sees it right after this.
    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
    }
    std::exception_ptr takeFailure()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(failure_, nullptr);
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || busy_; });
            if (stopping_) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                // Runs without the lock, so `busy` can be asked meanwhile. `chunk_` stays
                // untouched because `hand` is not called while `busy_` is set.
                if (handler_) handler_(chunk_);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !failure_) failure_ = failure;
            busy_ = false;
            changed_.notify_all();
            char byte = 1;
            // Written after `busy_` is cleared, so the loop this wakes finds the stream ready to
            // be polled again. The pipe is non-blocking; if it is full, the bytes already in it
            // wake the loop just as well.
            [[maybe_unused]] auto written = ::write(handedBack_, &byte, 1);
        }
    }

    // A reference into the request's output, which has to outlive this worker.
    const SubprocessOutput::ChunkHandler& handler_;
    const int handedBack_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string chunk_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    // Declared last: members are initialised in this order, and the thread uses the others as soon
    // as it starts.
    std::thread thread_;
};

// One output stream during a run. `output` points into the request, and `worker` is borrowed from
// the `workers` array in `run`; it is null unless the stream has a handler thread of its own.
// `name` goes into the message when the size limit is exceeded.
struct StreamState {
    const char* name;
    const SubprocessOutput* output;
    FileDescriptor fd;
    std::string captured;
    ChunkWorker* worker = nullptr;
};

// Reads and drops what descendants keep writing into the pipes of a child that has exited,
// closing each pipe at its end. One thread for the whole process, started on first use.
class LeftOverOutput {
public:
    static LeftOverOutput& shared()
    {
        static LeftOverOutput drain;
        return drain;
    }

    // Takes the descriptor over, leaving `fd` closed for its owner. If the wake pipe cannot be
    // made, `fd` is left as it was.
    void adopt(FileDescriptor& fd)
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return; // fd closes with its owner
            wakeRead_ = fds[0];
            wakeWrite_ = fds[1];
            thread_ = std::thread([this] { run(); });
        }
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
        // Stored before it is released: if the insertion throws, the caller still owns the
        // descriptor and closes it.
        adopted_.push_back(fd.get());
        fd.release();
        // The thread may be inside `poll` with a list that lacks the new descriptor; the byte
        // makes it build a new one.
        wake();
    }

    ~LeftOverOutput()
    {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
            wake();
        }
        // The remaining descriptors are closed only after the thread has ended, as it may still be
        // reading from them.
        thread_.join();
        for (int fd : adopted_) ::close(fd);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

private:
    LeftOverOutput() = default;

    void wake() const
    {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
    }

    void run()
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            // Slot 0 is the wake pipe and the adopted pipes follow, which is why the scan below
            // starts at 1. The list is a copy, so `poll` can wait without the lock; its
            // descriptors stay valid because, until this thread ends, only this thread closes
            // them.
            std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                for (int fd : adopted_) fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
            std::vector<int> ended;
            for (std::size_t index = 1; index < fds.size(); ++index) {
                if (fds[index].revents == 0) continue;
                const ssize_t got = ::read(fds[index].fd, buffer.data(), buffer.size());
                // An end of file or a real error finishes a pipe; an interrupted or empty read
                // leaves it for the next round.
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) ended.push_back(fds[index].fd);
            }
            if (ended.empty()) continue;
            std::lock_guard lock(mutex_);
            // Removal and close share one lock, so `adopt` cannot add a reused descriptor number
            // between them and have it erased here.
            for (int fd : ended) {
                std::erase(adopted_, fd);
                ::close(fd);
            }
        }
    }

    std::mutex mutex_;
    std::vector<int> adopted_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool stopping_ = false;
    std::thread thread_;
};

std::string defaultSearchPath()
{
    std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin:/usr/sbin:/sbin";
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    // `confstr` counts the terminating null: for "/bin:/usr/bin" it returns 14, and the string is
    // cut to its 13 characters.
    path.resize(size - 1);
    return path;
}

// The type is checked as well as the permission, since a folder that may be searched also passes
// `X_OK`.
bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// Returns a descriptor that becomes readable when the process exits, so `run` can wait for the
// exit and the output in one `poll`. The caller closes it. On -1 `run` falls back to asking
// `hasExited` at short intervals.
int Subprocess::openProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

SubprocessOutput SubprocessOutput::capture(std::size_t limit)
{
    SubprocessOutput output;
    output.mode = Mode::capture;
    output.limit = limit;
    return output;
}

SubprocessOutput SubprocessOutput::discard()
{
    SubprocessOutput output;
    output.mode = Mode::discard;
    return output;
}

SubprocessOutput SubprocessOutput::streamConcurrently(ChunkHandler handler)
{
    SubprocessOutput output = stream(std::move(handler));
    output.ownThread = true;
    return output;
}

SubprocessOutput SubprocessOutput::stream(ChunkHandler handler)
{
    SubprocessOutput output;
    output.mode = Mode::stream;
    output.handler = std::move(handler);
    return output;
}

// The base class is initialised first, so `describe` reads both strings before they are moved into
// the members.
SubprocessError::SubprocessError(Kind kind, std::string executable, int errorNumber, std::string streamName)
    : std::runtime_error(describe(kind, executable, errorNumber, streamName)),
      kind_(kind),
      executable_(std::move(executable)),
      errorNumber_(errorNumber),
      streamName_(std::move(streamName))
{
}

// The errno is added only for launch and read failures, and only when it is not 0; the stream name
// matters only for the size limit.
std::string SubprocessError::describe(Kind kind, const std::string& executable, int errorNumber,
                                      const std::string& streamName)
{
    auto withErrno = [&](std::string text) {
        if (errorNumber != 0) text += ": " + std::string(std::strerror(errorNumber));
        return text;
    };
    switch (kind) {
    case Kind::executableNotFound: return "Could not find the program " + executable + ".";
    case Kind::workingDirectoryNotFound: return "The working folder of " + executable + " does not exist.";
    case Kind::launchFailed: return withErrno("Could not start " + executable);
    case Kind::readFailed: return withErrno("Could not read the output of " + executable);
    case Kind::outputLimitExceeded: return "The " + streamName + " of " + executable + " exceeded its size limit.";
    case Kind::timedOut: return executable + " did not finish in time.";
    case Kind::cancelled: return executable + " was cancelled.";
    }
    return "Process error.";
}

ProcessEnvironment Subprocess::currentEnvironment()
{
    ProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Entries without a name are skipped. The split is at the first equals sign, so "A=b=c"
        // gives the name "A" and the value "b=c".
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::string> Subprocess::lookUpExecutable(std::string_view name, const ProcessEnvironment& environment)
{
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path and is returned unchecked; if nothing is there, the spawn
    // reports it.
    if (name.find('/') != std::string_view::npos) return std::string(name);
    // The child's PATH; without one, ours; without that either, the system's default.
    std::string searchPath;
    if (auto pathVariable = environment.find("PATH"); pathVariable != environment.end()) {
        searchPath = pathVariable->second;
    } else if (const char* ownPath = ::getenv("PATH")) {
        searchPath = ownPath;
    } else {
        searchPath = defaultSearchPath();
    }
    std::size_t start = 0;
    // The first match wins. The bound includes the size itself, so a trailing colon yields one
    // last empty folder, which is skipped below; for "/bin" the next start is 5, past the size of
    // 4, and the loop ends.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string folder = searchPath.substr(start, end - start);
        // Empty and relative entries would make the result depend on some current folder.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Blocks the calling thread until the child is done. A non-zero exit code or a death by signal
// that `run` did not cause is a normal result. Exceptions are kept for a run that could not start,
// was ended from here or had a failing handler.
SubprocessResult Subprocess::run(const SubprocessRequest& request, std::stop_token stopToken)
{
    using Kind = SubprocessError::Kind;
    const std::string& executable = request.executable;

    if (stopToken.stop_requested()) throw SubprocessError(Kind::cancelled, executable);
    auto resolved = lookUpExecutable(executable, request.environment);
    if (!resolved) throw SubprocessError(Kind::executableNotFound, executable);
    if (request.workingDirectory) {
        struct stat info {};
        if (::stat(request.workingDirectory->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw SubprocessError(Kind::workingDirectoryNotFound, executable);
        }
    }

    ChildArguments childArguments(executable, request.arguments, request.environment);

    std::array<StreamState, 2> streams{StreamState{"standardOutput", &request.standardOutput, {}, {}, nullptr},
                                       StreamState{"standardError", &request.standardError, {}, {}, nullptr}};
    std::array<FileDescriptor, 2> writeEnds;
    FileDescriptor wakeRead, wakeWrite;
    // Made before the spawn, so a failure here leaves no child behind.
    makePipe(wakeRead, wakeWrite, executable);
    ::fcntl(wakeRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(wakeWrite.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    struct SpawnCleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~SpawnCleanup()
        {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } spawnCleanup{&actions, &attributes};

    // The child sees an immediate end of file on its input instead of sharing the caller's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (std::size_t index = 0; index < streams.size(); ++index) {
        int target = index == 0 ? STDOUT_FILENO : STDERR_FILENO;
        if (streams[index].output->mode == SubprocessOutput::Mode::discard) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        } else {
            makePipe(streams[index].fd, writeEnds[index], executable);
            // The duplicate lacks the close-on-exec flag, so it survives into the program while
            // the original closes at the exec.
            posix_spawn_file_actions_adddup2(&actions, writeEnds[index].get(), target);
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that others opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    if (request.workingDirectory) {
        // Changes the folder in the child only. The exec comes after the file actions, so a
        // relative program path containing a slash is resolved from this folder.
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());
    }

    // Either flag makes the child's pid its group id, which `signalGroup` relies on. A new session
    // also parts the child from the caller's terminal.
    short flags = 0;
    if (request.grouping == SubprocessRequest::Grouping::newSession) {
        flags = POSIX_SPAWN_SETSID;
    } else {
        flags = POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    resetChildSignals(attributes, flags);

    pid_t pid = -1;
    // `posix_spawn` returns the error number instead of setting errno.
    int spawnError = ::posix_spawn(&pid, resolved->c_str(), &actions, &attributes, childArguments.argv(), childArguments.envp());
    if (spawnError != 0) {
        if (spawnError == ENOENT) {
            // The folder may have gone since it was checked; tell which one is missing.
            struct stat info {};
            if (request.workingDirectory && ::stat(request.workingDirectory->c_str(), &info) != 0) {
                throw SubprocessError(Kind::workingDirectoryNotFound, executable);
            }
            throw SubprocessError(Kind::executableNotFound, executable);
        }
        throw SubprocessError(Kind::launchFailed, executable, spawnError);
    }
    ChildGuard child(pid);
    // With a write end still open here, the pipes would not report their end after the child has
    // closed its own.
    for (auto& writeEnd : writeEnds) writeEnd.reset();

    // Declared after the child, so that leaving early joins the workers before the group dies.
    FileDescriptor handedBackRead, handedBackWrite;
    // Declared after the handed-back pipe, so the workers are joined before the pipe they write to
    // is closed.
    std::array<std::unique_ptr<ChunkWorker>, 2> workers;
    for (std::size_t index = 0; index < streams.size(); ++index) {
        const auto& output = *streams[index].output;
        if (output.mode != SubprocessOutput::Mode::stream || !output.ownThread) continue;
        if (!handedBackRead.isOpen()) {
            makePipe(handedBackRead, handedBackWrite, executable);
            ::fcntl(handedBackRead.get(), F_SETFL, O_NONBLOCK);
            ::fcntl(handedBackWrite.get(), F_SETFL, O_NONBLOCK);
        }
        workers[index] = std::make_unique<ChunkWorker>(output.handler, handedBackWrite.get());
        streams[index].worker = workers[index].get();
    }
    std::exception_ptr handlerFailure;

    FileDescriptor processDescriptor(Subprocess::openProcessDescriptor(pid));
    // Runs on the thread that requests the stop, or right here if that has already happened. It
    // only interrupts `poll`; the loop itself acts on the request. Its destructor waits for a
    // callback in progress, and `wakeWrite` outlives it.
    std::stop_callback wakeOnStop(stopToken, [fd = wakeWrite.get()] {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    });

    // Moves only forward. While `terminating`, output is still delivered during the grace period;
    // once `killed`, it is read and thrown away until the leader is gone.
    enum class Ending { none, terminating, killed };
    Ending ending = Ending::none;
    std::optional<Kind> failure;
    std::string failedStream;
    int readError = 0;
    bool leaderExited = false;
    Clock::time_point killDeadline{};
    std::optional<Clock::time_point> timeLimitDeadline;
    if (request.timeLimit) timeLimitDeadline = Clock::now() + *request.timeLimit;

    auto killGroup = [&] {
        child.signalGroup(SIGKILL);
        ending = Ending::killed;
    };
    auto fail = [&](Kind kind) {
        // The first cause is kept: output that passes its limit during the grace period of a
        // cancelled run still reports `cancelled`.
        if (!failure) failure = kind;
        killGroup();
    };
    // A handler that threw on its own thread ends the group, as one on ours would.
    auto collectHandlerFailures = [&] {
        for (auto& worker : workers) {
            if (!worker) continue;
            if (auto thrown = worker->takeFailure()) {
                if (!handlerFailure) handlerFailure = thrown;
                killGroup();
            }
        }
    };

    std::vector<char> buffer(64 * 1024);
    auto deliver = [&](StreamState& stream, std::string_view chunk) {
        const auto& output = *stream.output;
        if (output.mode == SubprocessOutput::Mode::stream) {
            if (stream.worker) {
                stream.worker->hand(chunk);
            } else if (output.handler) {
                // Runs on the calling thread, so the loop, both streams and the deadlines wait for
                // it. The view points into `buffer` and is valid only during the call.
                output.handler(chunk);
            }
        } else if (output.mode == SubprocessOutput::Mode::capture) {
            // A chunk that does not fit is refused whole. With a limit of 10 and 8 bytes captured,
            // 2 more bytes fit, while 3 end the run.
            if (stream.captured.size() + chunk.size() > output.limit) {
                failedStream = stream.name;
                fail(Kind::outputLimitExceeded);
            } else {
                stream.captured.append(chunk);
            }
        }
    };
    // The child has exited: what it wrote is in the pipe (at most the pipe's size); anything
    // after that belongs to descendants, whose pipes go to the background reader.
    auto finishAtExit = [&] {
        for (auto& stream : streams) {
            if (!stream.fd.isOpen()) continue;
            ::fcntl(stream.fd.get(), F_SETFL, ::fcntl(stream.fd.get(), F_GETFL) | O_NONBLOCK);
            const int pipeSize = ::fcntl(stream.fd.get(), F_GETPIPE_SZ);
            std::size_t left = pipeSize > 0 ? static_cast<std::size_t>(pipeSize) : buffer.size();
            // The bound keeps a descendant that writes without pause from holding the loop here.
            // An empty pipe gives EAGAIN and ends the loop with the descriptor still open.
            while (left > 0 && ending != Ending::killed) {
                const ssize_t got = ::read(stream.fd.get(), buffer.data(), std::min(left, buffer.size()));
                if (got < 0 && errno == EINTR) continue;
                if (got == 0) stream.fd.reset();
                if (got <= 0) break;
                left -= static_cast<std::size_t>(got);
                if (stream.worker) {
                    // `hand` needs an idle worker, and here no `poll` skips the busy ones.
                    stream.worker->waitUntilIdle();
                    collectHandlerFailures();
                    if (ending == Ending::killed) break;
                }
                deliver(stream, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            }
            // Closing the read end instead would hit descendants that still write with SIGPIPE.
            if (stream.fd.isOpen()) LeftOverOutput::shared().adopt(stream.fd);
        }
    };
    for (;;) {
        if (ending == Ending::none && stopToken.stop_requested()) {
            failure = Kind::cancelled;
            if (request.ending == SubprocessRequest::Ending::killGroup || request.terminationGrace.count() <= 0) {
                killGroup();
            } else {
                child.signalGroup(SIGTERM);
                ending = Ending::terminating;
                killDeadline = Clock::now() + request.terminationGrace;
            }
        }
        auto now = Clock::now();
        if (ending == Ending::none && timeLimitDeadline && now >= *timeLimitDeadline) fail(Kind::timedOut);
        if (ending == Ending::terminating && now >= killDeadline) killGroup();

        bool pipesOpen = streams[0].fd.isOpen() || streams[1].fd.isOpen();
        // With a process descriptor the exit is noticed through its poll slot further down.
        if (!leaderExited && processDescriptor.get() < 0) leaderExited = hasExited(pid);
        if (leaderExited) {
            // Once the group has been killed, a descendant that escaped it must not keep us
            // reading; otherwise the output is read to its end, or up to the exit.
            if (!pipesOpen || ending == Ending::killed) {
                if (ending == Ending::terminating) child.signalGroup(SIGKILL); // stragglers
                break;
            }
            // Not taken during a grace period: then the loop goes on until the pipes close or the
            // deadline kills the group. With another completion, descendants that hold a pipe open
            // keep the run going.
            if (request.completion == SubprocessRequest::Completion::childExit && ending == Ending::none) {
                finishAtExit();
                break;
            }
        }

        // Room for the largest set: two streams, the handed-back pipe, the wake pipe and the
        // process descriptor. The slot variables stay -1 for what is left out of this round.
        std::array<pollfd, 5> fds{};
        nfds_t count = 0;
        int streamSlot[2] = {-1, -1};
        for (std::size_t index = 0; index < streams.size(); ++index) {
            if (!streams[index].fd.isOpen()) continue;
            // Left unread, the pipe fills up and the child blocks in its writes, so a slow handler
            // sets the pace without chunks piling up in memory.
            if (streams[index].worker && streams[index].worker->busy()) continue;
            streamSlot[index] = static_cast<int>(count);
            fds[count++] = {streams[index].fd.get(), POLLIN, 0};
        }
        int wakeSlot = -1, processSlot = -1, handedBackSlot = -1;
        if (handedBackRead.isOpen()) {
            handedBackSlot = static_cast<int>(count);
            fds[count++] = {handedBackRead.get(), POLLIN, 0};
        }
        if (ending == Ending::none) {
            wakeSlot = static_cast<int>(count);
            fds[count++] = {wakeRead.get(), POLLIN, 0};
        }
        // After the exit the descriptor would stay readable and make each `poll` return at once.
        if (!leaderExited && processDescriptor.get() >= 0) {
            processSlot = static_cast<int>(count);
            fds[count++] = {processDescriptor.get(), POLLIN, 0};
        }

        int timeout = -1;
        auto limitTimeout = [&](Clock::time_point deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning with a timeout of 0 until
            // the deadline. A deadline already passed gives 0, and the nearest one wins.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            left = std::max<long long>(left, 0);
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        };
        if (ending == Ending::none && timeLimitDeadline) limitTimeout(*timeLimitDeadline);
        if (ending == Ending::terminating) limitTimeout(killDeadline);
        if (processDescriptor.get() < 0 && !leaderExited) {
            // Nothing signals the exit without a process descriptor, so the loop comes round at
            // least every 10 ms to ask.
            if (timeout < 0 || timeout > 10) timeout = 10;
        }

        int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            readError = errno;
            fail(Kind::readFailed);
            continue;
        }
        if (processSlot >= 0 && fds[processSlot].revents != 0) leaderExited = true;
        if (handedBackSlot >= 0 && fds[handedBackSlot].revents != 0) {
            char drain[16];
            while (::read(handedBackRead.get(), drain, sizeof drain) > 0) {
            }
            // Runs after the pipe is emptied, so a worker that finishes later leaves a new byte
            // and is seen in the next round.
            collectHandlerFailures();
        }
        if (wakeSlot >= 0 && fds[wakeSlot].revents != 0) {
            char drain[16];
            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
            }
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            // A hang-up also sets `revents`; the read then returns what is left in the pipe, and 0
            // once it is empty.
            if (streamSlot[index] < 0 || fds[streamSlot[index]].revents == 0) continue;
            auto& stream = streams[index];
            ssize_t got = ::read(stream.fd.get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                readError = errno;
                stream.fd.reset();
                fail(Kind::readFailed);
                continue;
            }
            if (got == 0) {
                stream.fd.reset();
                continue;
            }
            if (ending == Ending::killed) continue; // drained, not delivered
            deliver(stream, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }

    // The loop can end while handlers still work on their last chunks. Failures are collected
    // before the reaping, because `killGroup` needs the pid to be still valid.
    for (auto& worker : workers) {
        if (worker) worker->waitUntilIdle();
    }
    collectHandlerFailures();
    int status = child.reapNow();
    // A handler's own exception takes precedence over a failure recorded in the same run.
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (failure) throw SubprocessError(*failure, executable, readError, failedStream);

    SubprocessResult result;
    // The status is the signal number after a death by signal, such as 9 for SIGKILL, and
    // otherwise the exit code.
    if (WIFSIGNALED(status)) {
        result.terminationReason = SubprocessResult::TerminationReason::uncaughtSignal;
        result.terminationStatus = WTERMSIG(status);
    } else {
        result.terminationReason = SubprocessResult::TerminationReason::exit;
        result.terminationStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    result.standardOutput = std::move(streams[0].captured);
    result.standardError = std::move(streams[1].captured);
    return result;
}

} // namespace tandril
