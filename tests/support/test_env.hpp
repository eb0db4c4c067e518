// Per-process test environment: a private temporary LOCALAPPDATA and HOME, removed at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The message of the exception the action throws; empty when it throws none.
std::string error_message(const std::function<void()>& action);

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

// Writes bytes to a file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Runs a shell command line with stdout and stderr captured to files; returns the exit status.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
CommandResult run_command(const std::string& command_line);
std::string shell_quote(const std::string& value);

}  // namespace orvanta::testing
