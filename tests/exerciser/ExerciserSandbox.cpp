#include "exerciser/ExerciserSandbox.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tandril::exerciser {
namespace fs = std::filesystem;

namespace {

std::unique_ptr<ExerciserSandbox>& instance()
{
    static std::unique_ptr<ExerciserSandbox> sandbox;
    return sandbox;
}

void writeFile(const std::string& path, const std::string& text, bool executable = false)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

// The real programs the fixture's commands, tasks, setup steps and git need; nothing else of
// this machine is on the PATH.
const char* const realPrograms[] = {
    "sh",   "bash",  "dash",  "env",      "git",     "make",  "cat",      "echo",  "printf", "sleep", "head",
    "tail", "yes",   "true",  "false",    "ls",      "mkdir", "rm",       "rmdir", "cp",     "mv",    "touch",
    "sed",  "grep",  "awk",   "tr",       "wc",      "dirname", "basename", "uname", "id",   "date",  "tee",
    "sort", "uniq",  "mktemp", "readlink", "realpath", "pwd", "test",     "expr",  "cut",    "xargs", "find",
    "stat", "chmod", "ln",    "timeout",  "kill",    "seq",   "diff",     "cmp",   "which",  "setsid"};

// Programs that would open a window or reach another program outside: each stand-in records
// how it was called and succeeds.
const char* const standIns[] = {
    "xdg-open",  "gio",        "xdg-mime",   "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal",
    "xterm",     "ghostty",    "warp-terminal", "claude",           "codex",          "copilot", "code",
    "fixture-editor", "gh",    "glab",       "open",                "sensible-browser", "x-www-browser"};

} // namespace

ExerciserSandbox& ExerciserSandbox::install()
{
    if (!instance()) instance().reset(new ExerciserSandbox());
    return *instance();
}

ExerciserSandbox& ExerciserSandbox::current()
{
    return *instance();
}

ExerciserSandbox::ExerciserSandbox()
{
    std::string pattern = (fs::temp_directory_path() / "tandril-exerciser-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(pattern).string();
    for (const char* folder : {"home/.config", "home/.local/share/applications", "home/.cache", "home/.local/state",
                               "share/applications", "etc-xdg", "tmp", "bin", "work"}) {
        fs::create_directories(root_ + "/" + folder);
    }
    fs::create_directories(root_ + "/runtime");
    ::chmod((root_ + "/runtime").c_str(), 0700);
    writeFile(home() + "/.gitconfig", "[user]\n\tname = Exerciser\n\temail = exerciser@example.com\n"
                                      "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n"
                                      "[protocol \"file\"]\n\tallow = always\n");
    writeStandIns();
    // The desktop's read-only look (icon themes, file types), without its applications.
    for (const char* data : {"icons", "mime"}) {
        const std::string system = std::string("/usr/share/") + data;
        if (fs::exists(system)) fs::create_directory_symlink(system, root_ + "/share/" + data);
    }

    // Nothing of this machine's environment reaches the application's commands but what runs
    // the tests (the sanitizers', Qt's and the test runners' settings).
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = text.substr(0, equals);
        static const char* const prefixes[] = {"ASAN_", "LSAN_", "UBSAN_", "TSAN_", "QT_", "TANDRIL_", "GTEST_", "CTEST_"};
        static const char* const names[] = {"LANG", "TZ", "USER", "LOGNAME"};
        bool keep = std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
        for (const char* prefix : prefixes) keep = keep || name.rfind(prefix, 0) == 0;
        if (keep) kept.emplace_back(name, text.substr(equals + 1));
    }
    ::clearenv();
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
    auto set = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
    set("HOME", home());
    set("XDG_CONFIG_HOME", home() + "/.config");
    set("XDG_DATA_HOME", home() + "/.local/share");
    set("XDG_CACHE_HOME", home() + "/.cache");
    set("XDG_STATE_HOME", home() + "/.local/state");
    set("XDG_RUNTIME_DIR", root_ + "/runtime");
    set("XDG_DATA_DIRS", root_ + "/share");
    set("XDG_CONFIG_DIRS", root_ + "/etc-xdg");
    set("TMPDIR", root_ + "/tmp");
    set("PATH", bin());
    // The login shell is read with -l -i: the stand-in leaves this machine's profiles unread.
    set("SHELL", bin() + "/sandbox-shell");
    set("GIT_CONFIG_NOSYSTEM", "1");
    set("LC_ALL", "C.UTF-8");
    // No request leaves the machine: every HTTPS client is sent to a port nobody listens on.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        set(proxy, "http://127.0.0.1:9");
    }
    // A relative path typed into a field lands in the sandbox too.
    fs::current_path(root_ + "/work");
    startSessionBus();
}

ExerciserSandbox::~ExerciserSandbox()
{
    if (busPid_ > 0) {
        ::kill(busPid_, SIGTERM);
        ::waitpid(busPid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ExerciserSandbox::writeStandIns() const
{
    for (const char* program : realPrograms) {
        for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
            const std::string real = std::string(folder) + program;
            if (::access(real.c_str(), X_OK) == 0) {
                fs::create_symlink(real, bin() + "/" + program);
                break;
            }
        }
    }
    const std::string record = root_ + "/launches.log";
    for (const char* program : standIns) {
        writeFile(bin() + "/" + program,
                  "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for argument; do printf ' %s' \"$argument\"; done; echo; } >> '" +
                      record + "'\nexit 0\n",
                  true);
    }
    writeFile(bin() + "/sandbox-shell",
              "#!/bin/sh\n# The user's login shell, without the login and interactive start-up files.\n"
              "while [ $# -gt 0 ]; do case \"$1\" in -l|-i|-li|-il|--login) shift ;; *) break ;; esac; done\n"
              "exec /bin/sh \"$@\"\n",
              true);
    // The stand-in tool as an installed application, for the tool suggestions.
    writeFile(home() + "/.local/share/applications/fixture-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=" + toolStandIn() + " %F\n");
}

void ExerciserSandbox::startSessionBus()
{
    // A bus of the sandbox's own that starts no service: nothing on it reaches the desktop.
    const std::string configuration = root_ + "/session-bus.conf";
    writeFile(configuration,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  root_ + "/runtime/bus</listen><auth>EXTERNAL</auth>"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // A child of this process that ends with it, however it ends (a crash included).
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const std::string configArgument = "--config-file=" + configuration;
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(pipe[1], 3);
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=3",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::string address;
    char c = 0;
    while (child > 0 && ::read(pipe[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    ::close(pipe[0]);
    // Without a bus the application runs as it does on a desktop without one.
    if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (child > 0) busPid_ = child;
}

std::vector<std::string> ExerciserSandbox::launches() const
{
    std::vector<std::string> lines;
    std::ifstream file(root_ + "/launches.log");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

} // namespace tandril::exerciser
