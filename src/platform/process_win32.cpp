// Child processes on Windows: CreateProcessW with an explicit list of inherited handles, anonymous
// pipes read by polling, and a kill-on-close job object for each process group.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // STARTUPINFOEXW and PROC_THREAD_ATTRIBUTE_HANDLE_LIST
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_output.hpp"
#include "platform/win32_text.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::platform {

Process::~Process() = default;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD CHUNK = 64 * 1024;
// The most kept from each pipe after terminate() (see drain).
constexpr std::size_t DRAIN_AFTER_STOP = 1024 * 1024;
// Polling pauses while a pipe is empty: short after output, longer when the child is quiet.
constexpr DWORD FIRST_PAUSE_MS = 1;
constexpr DWORD LONGEST_PAUSE_MS = 50;

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (handle_) CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

std::string reason(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string out;
    if (length > 0 && buffer) out = win32::narrow(std::wstring_view(buffer, length));
    if (buffer) LocalFree(buffer);
    out = text::trim(out);
    return out.empty() ? text::arg(text::translate("Platform", "系统错误 %1"), std::to_string(error)) : out;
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
    // A file name cannot hold a quote, and argv[0] is split without escapes (see command_line).
    if (options.argv.front().find('"') != std::string::npos) fail_start(options, reason(ERROR_INVALID_NAME));
    if (options.working_directory) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*options.working_directory, ec))
            fail_start(options, text::arg(text::translate("Platform", "工作目录不存在：%1"),
                                          text::from_path(*options.working_directory)));
    }
}

// One argument as the Microsoft C runtime and CommandLineToArgvW split it back: inside quotes,
// backslashes are literal unless they precede a quote, where each pair stands for one backslash and
// an odd one escapes the quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');  // the closing quote must stay a quote
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::wstring command_line(const std::vector<std::string>& argv) {
    // The program name is read up to the next quote with no escapes at all, so it is simply quoted.
    std::wstring line = L"\"" + win32::widen(argv.front()) + L"\"";
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += L' ';
        append_argument(line, win32::widen(argv[i]));
    }
    return line;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// argv[0] as given when it names a path, else the first match on PATH. CreateProcessW's own search
// looks in our folder and the current folder first, so a program planted there would run instead.
std::wstring find_program(const ProcessOptions& options) {
    const std::wstring name = win32::widen(options.argv.front());
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
    std::vector<std::wstring> names;
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) names.push_back(name);
    names.push_back(name + L".exe");
    names.push_back(name + L".com");

    std::wstring path;
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size > 0) {
        path.resize(size);
        const DWORD written = GetEnvironmentVariableW(L"PATH", path.data(), size);
        path.resize(written < size ? written : 0);
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        start = end + 1;
        dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
        if (dir.empty()) continue;
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        for (const std::wstring& candidate : names)
            if (is_file(dir + candidate)) return dir + candidate;
    }
    fail_start(options, reason(ERROR_FILE_NOT_FOUND));
}

struct Pipe {
    Handle read;
    Handle write;
};

// Neither end is inheritable; the child's end becomes so just for the one CreateProcessW that names it.
Pipe make_pipe(const ProcessOptions& options) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, CHUNK)) fail_start(options, reason(GetLastError()));
    Pipe pipe{Handle(read), Handle(write)};
    if (!SetHandleInformation(pipe.write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        fail_start(options, reason(GetLastError()));
    return pipe;
}

Handle open_null(const ProcessOptions& options) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail_start(options, reason(GetLastError()));
    return Handle(handle);
}

struct StandardHandles {
    HANDLE in;
    HANDLE out;
    HANDLE err;
};

// CreateProcessW with only these three handles inherited, whatever else of ours is inheritable.
// `line` is a copy: CreateProcessW may write into it.
DWORD create_process(const std::wstring& program, std::wstring line, const ProcessOptions& options,
                     DWORD flags, StandardHandles handles, PROCESS_INFORMATION& info) {
    std::vector<HANDLE> inherit;
    for (HANDLE handle : {handles.in, handles.out, handles.err})
        if (std::find(inherit.begin(), inherit.end(), handle) == inherit.end()) inherit.push_back(handle);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return GetLastError();
    struct Cleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~Cleanup() { DeleteProcThreadAttributeList(list); }
    } cleanup{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr))
        return GetLastError();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.in;
    startup.StartupInfo.hStdOutput = handles.out;
    startup.StartupInfo.hStdError = handles.err;
    startup.lpAttributeList = attributes;
    const std::wstring directory =
        options.working_directory ? options.working_directory->wstring() : std::wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        options.working_directory ? directory.c_str() : nullptr, &startup.StartupInfo, &info))
        return GetLastError();
    return ERROR_SUCCESS;
}

// A job that kills everything in it when its last handle closes: the process group's tree.
Handle make_kill_on_close_job() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        job.reset();
    return job;
}

struct Spawned {
    Handle process;
    DWORD pid = 0;
    Handle job;  // only for a new process group
    Handle out;  // stdout, or the merged stream; empty for OutputMode::Discard
    Handle err;  // only for OutputMode::Separate
};

Spawned spawn(const ProcessOptions& options) {
    check_options(options);
    const std::wstring program = find_program(options);
    const std::wstring line = command_line(options.argv);
    Handle null = open_null(options);
    Pipe out;
    Pipe err;
    StandardHandles handles{null.get(), null.get(), null.get()};
    if (options.output != OutputMode::Discard) {
        out = make_pipe(options);
        handles.out = out.write.get();
        if (options.output == OutputMode::Merged) {
            handles.err = out.write.get();
        } else {
            err = make_pipe(options);
            handles.err = err.write.get();
        }
    }

    Spawned spawned;
    DWORD flags = 0;
    if (options.no_window) flags |= CREATE_NO_WINDOW;
    if (options.new_process_group) {
        spawned.job = make_kill_on_close_job();
        // Suspended until it is in the job, so that no child of its own can start outside it.
        flags |= CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
    }
    PROCESS_INFORMATION info{};
    const DWORD error = create_process(program, line, options, flags, handles, info);
    if (error != ERROR_SUCCESS) fail_start(options, reason(error));
    spawned.process = Handle(info.hProcess);
    Handle thread(info.hThread);
    spawned.pid = info.dwProcessId;
    if (options.new_process_group) {
        // Without the job (nested jobs refused on old systems), terminate() still ends the child itself.
        if (spawned.job && !AssignProcessToJobObject(spawned.job.get(), spawned.process.get()))
            spawned.job.reset();
        ResumeThread(thread.get());
    }
    spawned.out = std::move(out.read);
    spawned.err = std::move(err.read);
    return spawned;  // our copies of the child's ends close here, so end of output is seen
}

// Saturates instead of overflowing for limits like milliseconds::max().
Clock::time_point deadline_after(milliseconds limit) {
    const auto now = Clock::now();
    if (limit <= milliseconds::zero()) return now;
    if (limit >= std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + limit;
}

DWORD wait_ms(Clock::duration left) {
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
}

enum class ReadResult { Data, Nothing, End };

// Reads only what PeekNamedPipe says is there, so it never blocks.
ReadResult read_available(HANDLE pipe, std::string& sink, std::size_t most = CHUNK) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return ReadResult::End;  // writers gone
    if (available == 0) return ReadResult::Nothing;
    char chunk[CHUNK];
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({available, sizeof chunk, most}));
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, wanted, &got, nullptr)) return ReadResult::End;
    sink.append(chunk, got);
    return got > 0 ? ReadResult::Data : ReadResult::Nothing;
}

// Once the child is gone, keeps what already sits in a pipe but never waits for more, since a
// grandchild may hold the pipe open for as long as it likes. Closes the pipe.
void drain(Handle& pipe, std::string& sink) {
    const std::size_t start = sink.size();
    while (pipe && sink.size() - start < DRAIN_AFTER_STOP &&
           read_available(pipe.get(), sink, DRAIN_AFTER_STOP - (sink.size() - start)) == ReadResult::Data) {
    }
    pipe.reset();
}

using detail::LineSplitter;
using detail::Tail;

bool is_running(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Ends the child, or with a job its whole tree (the job also reaches what outlived the child).
// TerminateProcess fails harmlessly once the child has ended.
void kill_process(HANDLE process, HANDLE job) {
    if (job) TerminateJobObject(job, 1);
    TerminateProcess(process, 1);
}

class Win32Process final : public Process {
  public:
    Win32Process(Spawned spawned, Handle wake)
        : process_(std::move(spawned.process)),
          job_(std::move(spawned.job)),
          pid_(spawned.pid),
          out_(std::move(spawned.out)),
          err_(std::move(spawned.err)),
          wake_(std::move(wake)) {}

    ~Win32Process() override {
        terminate();
        wait();
        // A reader woken by terminate() leaves read_line() before the handles close.
        std::lock_guard lock(read_mutex_);
    }

    std::optional<std::string> read_line() override {
        std::lock_guard lock(read_mutex_);
        DWORD pause = FIRST_PAUSE_MS;
        for (;;) {
            if (auto line = lines_.take(!out_)) return line;
            if (!out_) return std::nullopt;
            if (stopping_.load()) {
                drain(out_, lines_.buffer());
                continue;
            }
            // stderr too, or a child blocked writing to it would never send the line we wait for.
            ReadResult from_err = ReadResult::Nothing;
            if (err_) {
                from_err = read_available(err_.get(), err_tail_.buffer());
                if (from_err == ReadResult::End) err_.reset();
                err_tail_.trim();
            }
            const ReadResult result = read_available(out_.get(), lines_.buffer());
            if (result == ReadResult::End) {
                out_.reset();
            } else if (result == ReadResult::Data || from_err == ReadResult::Data) {
                pause = FIRST_PAUSE_MS;
            } else {
                // Anonymous pipes have no overlapped reads; the wake event cuts the pause short.
                WaitForSingleObject(wake_.get(), pause);
                pause = std::min(pause * 2, LONGEST_PAUSE_MS);
            }
        }
    }

    ProcessResult communicate() override { return collect(std::nullopt); }

    // Both outputs to their end, then the exit code. After `deadline` (run_process) the child is killed.
    ProcessResult collect(std::optional<Clock::time_point> deadline) {
        std::lock_guard lock(read_mutex_);
        ProcessResult result;
        std::string out = lines_.rest();
        std::string err = err_tail_.take();
        Handle* pipes[2] = {&out_, &err_};
        std::string* sinks[2] = {&out, &err};
        DWORD pause = FIRST_PAUSE_MS;
        // Both pipes in turn: a child blocked writing to the one we are not reading would never finish.
        while ((out_ || err_) && !stopping_.load()) {
            DWORD most = INFINITE;
            if (deadline) {
                const auto left = *deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    // Output may stay open after the child ended (a grandchild holds it): then only the
                    // job goes.
                    result.timed_out = is_running(process_.get());
                    if (result.timed_out) killed_.store(true);
                    kill_process(process_.get(), job_.get());
                    break;
                }
                most = wait_ms(left);
            }
            bool got = false;
            for (int i = 0; i < 2; ++i) {
                if (!*pipes[i]) continue;
                const ReadResult r = read_available(pipes[i]->get(), *sinks[i]);
                if (r == ReadResult::End) pipes[i]->reset();
                got = got || r != ReadResult::Nothing;
            }
            if (got) {
                pause = FIRST_PAUSE_MS;
            } else {
                // The wake event cuts the pause short for terminate().
                WaitForSingleObject(wake_.get(), std::min(pause, most));
                pause = std::min(pause * 2, LONGEST_PAUSE_MS);
            }
        }
        // Still open only when cut short: by terminate() or the time limit.
        drain(out_, out);
        drain(err_, err);
        if (!result.timed_out && deadline &&
            WaitForSingleObject(process_.get(), wait_ms(*deadline - Clock::now())) == WAIT_TIMEOUT) {
            result.timed_out = true;
            killed_.store(true);
            kill_process(process_.get(), job_.get());
        }
        result.exit_code = wait();  // -1 once killed
        result.out = text::sanitize(out);
        result.err = text::sanitize(err);
        return result;
    }

    std::optional<int> wait_for(milliseconds limit) override {
        const auto deadline = deadline_after(limit);
        for (;;) {
            const DWORD rc = WaitForSingleObject(process_.get(), wait_ms(deadline - Clock::now()));
            if (rc == WAIT_OBJECT_0 || rc == WAIT_FAILED) return exit_code();
            if (Clock::now() >= deadline) return std::nullopt;
        }
    }

    int wait() override {
        for (;;) {
            const DWORD rc = WaitForSingleObject(process_.get(), INFINITE);
            if (rc == WAIT_OBJECT_0 || rc == WAIT_FAILED) return exit_code();
        }
    }

    void terminate() override {
        // Marked before the kill, so that a wait() woken by it already reports -1.
        if (is_running(process_.get())) killed_.store(true);
        kill_process(process_.get(), job_.get());
        stopping_.store(true);
        SetEvent(wake_.get());
    }

    long pid() const override { return static_cast<long>(pid_); }

  private:
    int exit_code() {
        DWORD code = 0;
        if (killed_.load() || !GetExitCodeProcess(process_.get(), &code)) return -1;
        return static_cast<int>(code);
    }

    Handle process_;
    Handle job_;  // closing it kills what is left of the group
    DWORD pid_;
    Handle out_;
    Handle err_;
    Handle wake_;  // manual-reset: once set, every later pause is cut short too
    std::atomic<bool> killed_{false};
    std::atomic<bool> stopping_{false};
    std::mutex read_mutex_;  // held by read_line() and communicate(): guards the pipes and buffers
    LineSplitter lines_;
    Tail err_tail_;  // what read_line() drained from stderr
};

std::unique_ptr<Win32Process> start_process(const ProcessOptions& options) {
    Handle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!wake) fail_start(options, reason(GetLastError()));
    Spawned spawned = spawn(options);
    const HANDLE process = spawned.process.get();
    try {
        return std::make_unique<Win32Process>(std::move(spawned), std::move(wake));
    } catch (...) {
        // Out of memory: the child must not be left running. (The job, if any, kills its group as
        // `spawned` goes out of scope.)
        TerminateProcess(process, 1);
        throw;
    }
}

}  // namespace

std::unique_ptr<Process> Process::start(const ProcessOptions& options) {
    return start_process(options);
}

ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds limit) {
    const auto deadline = deadline_after(limit);
    // Destroying the process afterwards ends whatever its group left running.
    return start_process(options)->collect(deadline);
}

void start_detached(const ProcessOptions& options) {
    check_options(options);
    const std::wstring program = find_program(options);
    const std::wstring line = command_line(options.argv);
    // Only the null device is inherited, for all three streams: none of our handles.
    Handle null = open_null(options);
    const StandardHandles handles{null.get(), null.get(), null.get()};
    // A console program gets no console at all (DETACHED_PROCESS) unless a window was asked for; its
    // own process group keeps our Ctrl+C away from it.
    DWORD flags = CREATE_NEW_PROCESS_GROUP | (options.no_window ? DETACHED_PROCESS : CREATE_NEW_CONSOLE);
    PROCESS_INFORMATION info{};
    // Out of any job we run in, or the job's end would take it along; a job that forbids breaking away
    // answers ERROR_ACCESS_DENIED, and then the child stays in it.
    DWORD error = create_process(program, line, options, flags | CREATE_BREAKAWAY_FROM_JOB, handles, info);
    if (error == ERROR_ACCESS_DENIED) error = create_process(program, line, options, flags, handles, info);
    if (error != ERROR_SUCCESS) fail_start(options, reason(error));
    // Not waited for: closing our handles is all it takes for nothing of it to stay with us.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace orvanta::platform
