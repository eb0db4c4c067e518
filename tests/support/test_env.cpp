// The per-process test environment shared by the test programs: sandbox folders, environment
// variables, files and shell commands.
#include "support/test_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#endif

#include "config/paths.hpp"
#include "platform/process.hpp"
#include "platform/win32_text.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta::testing {

namespace fs = std::filesystem;

namespace {

// Draws up to 100 random names. create_directory returns false without an error when the name is
// taken, so the loop simply draws another; a real error is retried the same way and ends in the
// abort below.
fs::path create_sandbox() {
    // create_directory() fails on an existing folder: nobody else's folder is ever taken over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("orvanta-test-" + new_token().substr(0, 12));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
#ifndef _WIN32
            // The system's temporary directory is usually shared between users, so the folder is
            // narrowed to its owner.
            fs::permissions(candidate, fs::perms::owner_all, ec);
#endif
            return candidate;
        }
    }
    std::abort();
}

}  // namespace

// The static is initialised once, on the first call and thread-safely, so every caller in the
// process gets the same folder.
const fs::path& sandbox() {
    static const fs::path path = create_sandbox();
    return path;
}

// This and the two functions below only compose paths; enter_sandbox() creates the folders.
fs::path local_app_data() {
    return sandbox() / "local";
}
fs::path home() {
    return sandbox() / "home";
}
fs::path resources() {
    return sandbox() / "resources";
}

// The random suffix lets one test ask for the same name repeatedly: "pick" gives tmp/pick- plus
// eight characters. The shared "tmp" parent is created on first use.
fs::path make_temp_dir(const std::string& name) {
    const fs::path dir = sandbox() / "tmp" / (name + "-" + new_token().substr(0, 8));
    fs::create_directories(dir);
    return dir;
}

#ifdef _WIN32
// Both the process environment (what the program reads) and the C runtime's copy (what libraries
// reading getenv() see).
void set_env(const std::string& name, const std::string& value) {
    const std::wstring key = platform::win32::widen(name);
    const std::wstring wide = platform::win32::widen(value);
    SetEnvironmentVariableW(key.c_str(), wide.c_str());
    _wputenv_s(key.c_str(), wide.c_str());
}
// A null value removes the variable from the process environment, while the C runtime takes an
// empty string as the request to remove its copy.
void unset_env(const std::string& name) {
    const std::wstring key = platform::win32::widen(name);
    SetEnvironmentVariableW(key.c_str(), nullptr);
    _wputenv_s(key.c_str(), L"");
}
#else
void set_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}
void unset_env(const std::string& name) {
    ::unsetenv(name.c_str());
}
#endif

// Binary mode keeps line breaks byte for byte on Windows, and old content is replaced. A bare file
// name has no parent, and creating an empty path would be an error.
void write_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A missing file reads as an empty string, just like an empty one.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool make_directory_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

// Wine's ntdll exports wine_get_version, which the real Windows library does not have.
bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Catches what derives from std::exception; anything else thrown passes through to the caller.
std::string error_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Inside single quotes a POSIX shell takes every character literally, except the quote itself,
// which has to close the string, be escaped and reopen it: it's becomes 'it'\''s'. An empty value
// becomes '' and so remains an argument.
std::string shell_quote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

CommandResult run_program(const std::vector<std::string>& argv) {
    platform::ProcessOptions options;
    options.argv = argv;
    const platform::ProcessResult run = platform::run_process(options, std::chrono::minutes(2));
    return CommandResult{run.timed_out ? -1 : run.exit_code, run.out, run.err};
}

#ifdef _WIN32
// ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with the
// default status -1 and empty output.
CommandResult run_command(const std::string& command_line) {
    ADD_FAILURE() << "no POSIX shell on Windows for: " << command_line;
    return {};
}
#else
CommandResult run_command(const std::string& command_line) {
    const fs::path dir = make_temp_dir("command");
    const fs::path out = dir / "stdout";
    const fs::path err = dir / "stderr";
    // The parentheses make both redirections cover the whole command line, such as both halves of
    // "a; b".
    const std::string full =
        "(" + command_line + ") >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int raw = std::system(full.c_str());
    CommandResult result;
    // std::system returns a wait status, not an exit code, so it must be unpacked; a shell ended
    // by a signal gives -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}
#endif

void enter_sandbox() {
    fs::create_directories(local_app_data());
    fs::create_directories(home());
    // Tools come from the sandbox, never from the developer's tools/ folder.
    fs::create_directories(resources() / "tools");
    set_resource_root_for_tests(resources());
    set_env("LOCALAPPDATA", text::from_path(local_app_data()));
    set_env("HOME", text::from_path(home()));
#ifdef _WIN32
    set_env("USERPROFILE", text::from_path(home()));
#endif
    // A value set on the machine could otherwise lead data paths out of the sandbox.
    unset_env("XDG_DATA_HOME");
    // The program in its source language whatever the machine's locale: the tests compare its
    // Chinese texts ("C" follows the sources; see ui/translations.hpp).
    set_env("LC_ALL", "C.UTF-8");
    unset_env("LANGUAGE");
    // A yt-dlp installed on the machine running the tests is never one the program chooses, in this
    // process or in the programs it starts.
    set_env("ORVANTA_SYSTEM_YTDLP", text::from_path(sandbox() / "no-system-yt-dlp"));
    // Variable names are case-sensitive on POSIX systems and programs differ in the spelling they
    // read, so both are cleared.
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"})
        unset_env(name);
}

// The error code keeps a failed clean-up from throwing after the tests have their result.
void remove_sandbox() {
    std::error_code ec;
    fs::remove_all(sandbox(), ec);
}

// The condition is checked about every 20 ms and once more after the limit, so a change during the
// last sleep still counts and a zero limit still checks once. It may run many times and must bear
// that.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

#ifndef _WIN32
// Only the soft limit is lowered: the hard limit read here is written back unchanged, because an
// unprivileged process could not raise it again in the destructor.
FileSizeLimit::FileSizeLimit(std::uintmax_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // tested code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previous_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

#endif

// Each thread has a folder under /proc/self/task. Linux keeps at most 15 characters of a thread
// name in comm, so a longer prefix never matches. Without /proc the error code leaves the loop
// empty and the count 0.
int threads_named(std::string_view prefix) {
    int count = 0;
#ifndef _WIN32
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) ++count;
    }
#else
    static_cast<void>(prefix);
#endif
    return count;
}

}  // namespace orvanta::testing
