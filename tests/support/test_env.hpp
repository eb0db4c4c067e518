// Per-process test environment: a private temporary LOCALAPPDATA and HOME, removed at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Skips the rest of a test on Windows, where what it needs does not exist; the reason is reported.
#ifdef _WIN32
#define ORVANTA_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define ORVANTA_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

namespace orvanta::testing {

// Creates the sandbox and points LOCALAPPDATA, HOME and the resource root into it; clears the proxy
// variables. Called once by a test program's main, before anything reads a path.
void enter_sandbox();
void remove_sandbox();

// The temporary folder of this test process (holds "local" = LOCALAPPDATA and "home" = HOME).
const std::filesystem::path& sandbox();
std::filesystem::path local_app_data();
std::filesystem::path home();
// The resource root of this test process; its "tools" folder starts empty.
std::filesystem::path resources();

// A fresh empty folder inside the sandbox.
std::filesystem::path make_temp_dir(const std::string& name);

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Polls until the condition holds (or a generous limit passes); returns whether it held.
// Threads of this process whose name starts with `prefix` (read from /proc; 0 where there is none).
int threads_named(std::string_view prefix);

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The message of the exception the action throws; empty when it throws none.
std::string error_message(const std::function<void()>& action);

#ifndef _WIN32
// Makes every file this process writes fail beyond `bytes` (RLIMIT_FSIZE, with SIGXFSZ ignored), as a
// full disk does. Permissions cannot stand in for that: the tests may run as root. Restores the old
// limit when destroyed.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uintmax_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uintmax_t previous_;
};
#endif

// Makes `link` a symbolic link to the folder `target`; false where the system cannot (Wine, or
// Windows without the right to make links), and tests then skip what needs one with NO_LINKS.
bool make_directory_link(const std::filesystem::path& target, const std::filesystem::path& link);
inline constexpr const char* NO_LINKS = "this system cannot make symbolic links here";

// True inside Wine, whose file system is Linux's underneath.
bool running_under_wine();

// Writes bytes to a file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program (argv[0]) with its arguments, no shell, stdout and stderr captured; exit status -1
// when it had to be killed after two minutes.
CommandResult run_program(const std::vector<std::string>& argv);
// Runs a POSIX shell command line with stdout and stderr captured to files; returns the exit status.
// On Windows it fails the test: tests that need a shell are skipped there.
CommandResult run_command(const std::string& command_line);
std::string shell_quote(const std::string& value);

}  // namespace orvanta::testing
