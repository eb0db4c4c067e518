// Child processes on Linux and other POSIX systems: posix_spawn with pipes, a poll loop that
// terminate() can wake, reaping under a lock so a signal never reaches a recycled process id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_output.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

extern char** environ;

namespace orvanta::platform {

Process::~Process() = default;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes read from a pipe per read().
constexpr std::size_t CHUNK = 64 * 1024;
// The most kept from each pipe after terminate() (see drain).
constexpr std::size_t DRAIN_AFTER_STOP = 1024 * 1024;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

std::string reason(int error) {
    return std::system_category().message(error);
}

std::string program_of(const ProcessOptions& options) {
    return options.argv.empty() ? std::string() : options.argv.front();
}

[[noreturn]] void fail_start(const ProcessOptions& options, const std::string& why) {
    throw AppError(text::arg(text::translate("Platform", "无法启动程序 %1：%2"), program_of(options), why));
}

void check_options(const ProcessOptions& options) {
    if (options.argv.empty() || options.argv.front().empty())
        throw AppError(text::translate("Platform", "无法启动程序：没有指定程序。"));
    for (const std::string& arg : options.argv)
        if (arg.find('\0') != std::string::npos)
            fail_start(options, text::translate("Platform", "参数中含有空字符。"));
    if (options.working_directory) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*options.working_directory, ec))
            fail_start(options, text::arg(text::translate("Platform", "工作目录不存在：%1"),
                                          text::from_path(*options.working_directory)));
    }
}

// Moves a descriptor above 0/1/2, so that setting up the child's standard streams can never
// overwrite it (that happens when our own process runs with a standard stream closed).
Fd above_std_streams(Fd fd) {
    if (fd.get() > 2) return fd;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fd;
    return Fd(moved);
}

// Both ends close on exec, so a child started by another thread at the same moment inherits neither.
Pipe make_pipe(const ProcessOptions& options, bool nonblocking_read) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail_start(options, reason(errno));
    Pipe pipe{above_std_streams(Fd(fds[0])), above_std_streams(Fd(fds[1]))};
    // Only our end: the child's end stays blocking, as programs expect of their output.
    if (nonblocking_read) ::fcntl(pipe.read.get(), F_SETFL, ::fcntl(pipe.read.get(), F_GETFL) | O_NONBLOCK);
    return pipe;
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { posix_spawn_file_actions_init(&value); }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

struct Spawned {
    pid_t pid = -1;
    Fd out;  // stdout, or the merged stream; closed for OutputMode::Discard
    Fd err;  // only for OutputMode::Separate
};

Spawned spawn(const ProcessOptions& options) {
    check_options(options);
    Spawned spawned;
    Pipe out;
    Pipe err;
    FileActions actions;
    int rc = posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    if (options.output == OutputMode::Discard) {
        if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.value, 1, 2);
    } else {
        out = make_pipe(options, true);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.value, out.write.get(), 1);
        if (options.output == OutputMode::Merged) {
            if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.value, 1, 2);
        } else {
            err = make_pipe(options, true);
            if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.value, err.write.get(), 2);
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors opened without O_CLOEXEC elsewhere in the program (libraries do that) stay ours too.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);
#endif
    const std::string directory =
        options.working_directory ? options.working_directory->string() : std::string();
    if (rc == 0 && options.working_directory)
        rc = posix_spawn_file_actions_addchdir_np(&actions.value, directory.c_str());

    SpawnAttributes attributes;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    // Ignored signals survive exec; a child must not start with SIGPIPE ignored just because we do.
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes.value, flags);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes.value, &no_signals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes.value, &all_signals);
    if (rc == 0 && options.new_process_group) rc = posix_spawnattr_setpgroup(&attributes.value, 0);
    if (rc != 0) fail_start(options, reason(rc));

    std::vector<char*> argv = c_argv(options.argv);
    // glibc reports a failed exec (missing program, no permission, bad format) as the return value.
    rc = ::posix_spawnp(&spawned.pid, argv[0], &actions.value, &attributes.value, argv.data(), environ);
    if (rc != 0) fail_start(options, reason(rc));
    spawned.out = std::move(out.read);
    spawned.err = std::move(err.read);
    return spawned;
}

Fd open_pidfd([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return Fd(static_cast<int>(fd));
#endif
    return Fd();  // an older kernel: waits fall back to polling
}

// Saturates instead of overflowing for limits like milliseconds::max().
Clock::time_point deadline_after(milliseconds limit) {
    const auto now = Clock::now();
    if (limit <= milliseconds::zero()) return now;
    if (limit >= std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + limit;
}

int poll_timeout(Clock::duration left) {
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// 0 also for EINTR: every caller loops, recomputing what is left of its time. -1 only for a failure
// that would repeat (out of memory).
int poll_once(pollfd* fds, nfds_t count, int timeout) {
    const int rc = ::poll(fds, count, timeout);
    return rc < 0 && errno == EINTR ? 0 : rc;
}

enum class ReadResult { Data, Nothing, End };

ReadResult read_into(int fd, std::string& sink) {
    char chunk[CHUNK];
    ssize_t n;
    do {
        n = ::read(fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
        return ReadResult::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
    return ReadResult::End;  // end of file, or an error that will not go away
}

// Once the child is gone, keeps what already sits in a pipe but never waits for more, since a
// grandchild may hold the pipe open for as long as it likes. Closes the pipe.
void drain(Fd& fd, std::string& sink) {
    const std::size_t start = sink.size();
    while (fd && sink.size() - start < DRAIN_AFTER_STOP && read_into(fd.get(), sink) == ReadResult::Data) {
    }
    fd.reset();
}

// The child's id and its reaping. The id is only signalled while the child is unreaped (a zombie
// still holds its id and its process group), and reaping happens under the same lock, so kill()
// can never reach an unrelated process that was given the recycled id.
class Child {
  public:
    Child(pid_t pid, bool group) : pid_(pid), group_(group), pidfd_(open_pidfd(pid)) {}

    pid_t pid() const { return pid_; }

    void kill() {
        std::lock_guard lock(mutex_);
        if (!reaped_) ::kill(group_ ? -pid_ : pid_, SIGKILL);
    }

    // Ended, whether reaped yet or not.
    bool has_ended() {
        std::lock_guard lock(mutex_);
        if (reaped_) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        return info.si_pid != 0;
    }

    // The exit code once the child has ended; nullopt when `deadline` passes first.
    std::optional<int> wait_until(std::optional<Clock::time_point> deadline) {
        milliseconds pause(1);
        for (;;) {
            if (auto code = try_reap()) return code;
            int timeout = -1;
            if (deadline) {
                const auto left = *deadline - Clock::now();
                if (left <= Clock::duration::zero()) return std::nullopt;
                timeout = poll_timeout(left);
            }
            pollfd p{pidfd_.get(), POLLIN, 0};
            if (pidfd_ && poll_once(&p, 1, timeout) >= 0) continue;
            if (timeout < 0) {
                // Waits without reaping, so that reaping stays under the lock.
                siginfo_t info{};
                ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
            } else {
                const milliseconds nap = std::min(pause, milliseconds(timeout));
                ::usleep(static_cast<useconds_t>(nap.count() * 1000));
                pause = std::min(pause * 2, milliseconds(50));
            }
        }
    }

  private:
    std::optional<int> try_reap() {
        std::lock_guard lock(mutex_);
        if (reaped_) return code_;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return std::nullopt;
        reaped_ = true;
        // r < 0 (ECHILD): something else reaped it, e.g. SIGCHLD set to SIG_IGN; the status is lost.
        code_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

    const pid_t pid_;
    const bool group_;
    const Fd pidfd_;
    std::mutex mutex_;
    bool reaped_ = false;
    int code_ = -1;
};

using detail::LineSplitter;
using detail::Tail;

class PosixProcess final : public Process {
  public:
    PosixProcess(Spawned spawned, bool group, Pipe wake)
        : child_(spawned.pid, group),
          out_(std::move(spawned.out)),
          err_(std::move(spawned.err)),
          wake_read_(std::move(wake.read)),
          wake_write_(std::move(wake.write)) {}

    ~PosixProcess() override {
        terminate();
        child_.wait_until(std::nullopt);
        // A reader woken by terminate() leaves read_line() before the descriptors close.
        std::lock_guard lock(read_mutex_);
    }

    std::optional<std::string> read_line() override {
        std::lock_guard lock(read_mutex_);
        for (;;) {
            if (auto line = lines_.take(!out_)) return line;
            if (!out_) return std::nullopt;
            if (stopping_.load()) {
                drain(out_, lines_.buffer());
                continue;
            }
            // stderr too, or a child blocked writing to it would never send the line we wait for. (poll
            // skips the entry once err_ is closed: its descriptor is then -1.)
            pollfd fds[3] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
            const int ready = poll_once(fds, 3, -1);
            if (ready < 0) out_.reset();
            if (ready <= 0 || fds[2].revents != 0) continue;
            if (fds[1].revents != 0) {
                if (read_into(err_.get(), err_tail_.buffer()) == ReadResult::End) err_.reset();
                err_tail_.trim();
            }
            if (fds[0].revents != 0 && read_into(out_.get(), lines_.buffer()) == ReadResult::End)
                out_.reset();
        }
    }

    ProcessResult communicate() override { return collect(std::nullopt); }

    // Both outputs to their end, then the exit code. After `deadline` (run_process) the child is killed.
    ProcessResult collect(std::optional<Clock::time_point> deadline) {
        std::lock_guard lock(read_mutex_);
        ProcessResult result;
        std::string out = lines_.rest();
        std::string err = err_tail_.take();
        // Both pipes at once: a child blocked writing to the one we are not reading would never finish.
        while ((out_ || err_) && !stopping_.load()) {
            int timeout = -1;
            if (deadline) {
                const auto left = *deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    // Output may stay open after the child ended (a grandchild holds it): then only the
                    // group goes.
                    result.timed_out = !child_.has_ended();
                    child_.kill();
                    break;
                }
                timeout = poll_timeout(left);
            }
            pollfd fds[3] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
            const int ready = poll_once(fds, 3, timeout);
            if (ready < 0) break;  // output is lost, but the child is still waited for (and killed on time)
            if (fds[0].revents != 0 && read_into(out_.get(), out) == ReadResult::End) out_.reset();
            if (fds[1].revents != 0 && read_into(err_.get(), err) == ReadResult::End) err_.reset();
        }
        // Still open only when cut short: by terminate(), the time limit, or a failed poll.
        drain(out_, out);
        drain(err_, err);
        if (!result.timed_out && !child_.wait_until(deadline)) {
            result.timed_out = true;
            child_.kill();
        }
        const int code = child_.wait_until(std::nullopt).value_or(-1);
        result.exit_code = result.timed_out ? -1 : code;
        result.out = text::sanitize(out);
        result.err = text::sanitize(err);
        return result;
    }

    std::optional<int> wait_for(milliseconds limit) override {
        return child_.wait_until(deadline_after(limit));
    }

    int wait() override { return child_.wait_until(std::nullopt).value_or(-1); }

    void terminate() override {
        child_.kill();
        stopping_.store(true);
        // Never blocks: when the wake pipe is full, a wake-up is already pending.
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_write_.get(), &byte, 1);
    }

    long pid() const override { return static_cast<long>(child_.pid()); }

  private:
    Child child_;
    Fd out_;
    Fd err_;
    Fd wake_read_;
    Fd wake_write_;
    std::atomic<bool> stopping_{false};
    std::mutex read_mutex_;  // held by read_line() and communicate(): guards the pipes and buffers
    LineSplitter lines_;
    Tail err_tail_;  // what read_line() drained from stderr
};

std::unique_ptr<PosixProcess> start_process(const ProcessOptions& options) {
    Pipe wake = make_pipe(options, true);
    ::fcntl(wake.write.get(), F_SETFL, ::fcntl(wake.write.get(), F_GETFL) | O_NONBLOCK);
    Spawned spawned = spawn(options);
    const pid_t pid = spawned.pid;
    try {
        return std::make_unique<PosixProcess>(std::move(spawned), options.new_process_group, std::move(wake));
    } catch (...) {
        // Out of memory: the child must not be left running, nor as a zombie.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
}

// ---- detached start ----

// The program's file for execve: argv[0] itself when it names a path, else the first match on PATH.
std::string find_program(const ProcessOptions& options) {
    const std::string& name = options.argv.front();
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string search = path ? path : "/bin:/usr/bin";
    int error = ENOENT;
    for (std::string dir : text::split(search, ":")) {
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (candidate.front() != '/') {
            // Relative to our folder, not the child's working directory.
            std::error_code ec;
            candidate = std::filesystem::absolute(candidate, ec).string();
        }
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        error = EACCES;
    }
    fail_start(options, reason(error));
}

int open_null(int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void close_descriptors_except(int keep, int limit) {
#ifdef SYS_close_range
    const bool closed =
        (keep == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0) &&
        ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0;
    if (closed) return;
#endif
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep) ::close(fd);
}

[[noreturn]] void report_and_exit(int report, int error) {
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

std::unique_ptr<Process> Process::start(const ProcessOptions& options) {
    return start_process(options);
}

ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds limit) {
    const auto deadline = deadline_after(limit);
    return start_process(options)->collect(deadline);
}

void start_detached(const ProcessOptions& options) {
    check_options(options);
    // Everything the children need is prepared here: between fork() and exec only async-signal-safe
    // calls are allowed, since other threads of ours may hold locks (malloc's among them).
    const std::string program = find_program(options);
    std::vector<char*> argv = c_argv(options.argv);
    const std::string directory =
        options.working_directory ? options.working_directory->string() : std::string();
    const char* chdir_to = options.working_directory ? directory.c_str() : nullptr;
    rlimit files{};
    const int fd_limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                             ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                             : 1 << 16;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    char** environment = environ;

    // The exec error of the grandchild comes back through this pipe; a successful exec closes it.
    Pipe report = make_pipe(options, false);
    const pid_t middle = ::fork();
    if (middle < 0) fail_start(options, reason(errno));
    if (middle == 0) {
        // Double fork: the middle child exits at once and we reap it, so the program is adopted by
        // init (or a subreaper) and is never our zombie. setsid() takes it out of our session and
        // process group, away from our terminal's hang-up and Ctrl+C.
        ::setsid();
        const pid_t pid = ::fork();
        if (pid < 0) report_and_exit(report.write.get(), errno);
        if (pid > 0) ::_exit(0);

        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
        ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        const int null_in = open_null(O_RDONLY);
        const int null_out = open_null(O_WRONLY);
        if (null_in < 0 || null_out < 0) report_and_exit(report.write.get(), errno);
        if (::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 || ::dup2(null_out, 2) < 0)
            report_and_exit(report.write.get(), errno);
        close_descriptors_except(report.write.get(), fd_limit);
        if (chdir_to && ::chdir(chdir_to) != 0) report_and_exit(report.write.get(), errno);
        ::execve(program.c_str(), argv.data(), environment);
        report_and_exit(report.write.get(), errno);
    }
    report.write.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report.read.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof error)) fail_start(options, reason(error));
}

}  // namespace orvanta::platform
