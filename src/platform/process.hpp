// Child processes: an argument list (never a shell), joined or separate output pipes or discarded
// output, no console window, optional new process group, line-by-line reading, collecting both
// outputs, wait with a time limit, termination, and a detached start that inherits no handles.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::platform {

enum class OutputMode {
    Separate,  // stdout and stderr each through its own pipe
    Merged,    // stderr joins stdout in one pipe (one stream, in the order the child wrote it)
    Discard,   // both go to the null device
};

struct ProcessOptions {
    // argv[0] is the program: an absolute path, or a bare name looked up on PATH.
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> working_directory;
    OutputMode output = OutputMode::Separate;
    // Windows: CREATE_NO_WINDOW. No effect elsewhere.
    bool no_window = true;
    // Start the child as the leader of a new process group so that terminate() reaches its children
    // too (Windows: CREATE_NEW_PROCESS_GROUP).
    bool new_process_group = false;
};

// The result of a run to completion.
struct ProcessResult {
    int exit_code = -1;      // the child's exit status; -1 when it was killed or ended by a signal
    bool timed_out = false;  // the time limit passed and the child was killed
    std::string out;         // UTF-8 with undecodable bytes replaced by U+FFFD
    std::string err;         // empty for OutputMode::Merged and Discard
};

// The most of stderr that read_line() keeps for a later communicate(): its last bytes, where error
// messages are.
inline constexpr std::size_t STDERR_TAIL_LIMIT = 1024 * 1024;

class Process {
  public:
    // Starts the child. Throws AppError (with the system's reason) when it cannot be started, for
    // example because the program does not exist. Stdin is the null device. Its output pipes must be
    // read (read_line(), communicate()), or a child writing more than a pipe holds stalls; finish
    // with communicate() rather than wait() when the child may keep writing to stderr after stdout.
    static std::unique_ptr<Process> start(const ProcessOptions& options);

    virtual ~Process();  // terminates a child still running and reaps it: never leaves a zombie

    // The next line of stdout (the merged stream for OutputMode::Merged), without its line break.
    // Lines end at LF, CR LF or a lone CR; undecodable bytes become U+FFFD. nullopt at end of output.
    // Blocks until a line is complete or the output ends; terminate() from another thread ends it.
    // With OutputMode::Separate it drains stderr meanwhile, so that a child writing lots there never
    // stalls, and keeps the last STDERR_TAIL_LIMIT bytes of it for communicate().
    virtual std::optional<std::string> read_line() = 0;

    // Reads stdout and (OutputMode::Separate) stderr concurrently to their end, then waits for the child.
    // Neither pipe can fill up and stall the child. terminate() from another thread ends it early (the
    // result then holds what was read so far and exit_code -1). Outputs sanitized to UTF-8 like run_process.
    // After read_line(), `out` starts with what no returned line held yet and `err` with the kept tail.
    // Not timed_out; a later call returns empty outputs and the same exit code.
    virtual ProcessResult communicate() = 0;

    // Waits up to `limit` for the child to end; its exit code (-1 when killed), nullopt on time-out.
    virtual std::optional<int> wait_for(std::chrono::milliseconds limit) = 0;
    virtual int wait() = 0;

    // Ends the child at once (its whole group when one was made). Safe from any thread, repeatable,
    // harmless after the child has ended.
    virtual void terminate() = 0;

    virtual long pid() const = 0;
};

// Runs to completion, collecting stdout and stderr concurrently (neither pipe can fill up and stall
// the child). After `limit` the child is killed and reaped, and timed_out is set.
ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds limit);

// Starts a child that outlives us: output discarded, no handles of ours inherited, not waited for.
// Throws AppError when it cannot be started.
void start_detached(const ProcessOptions& options);

}  // namespace orvanta::platform
