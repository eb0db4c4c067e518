// Child processes: line splitting, output routing, waits and exit codes, termination and time-outs
// that reach grandchildren, start failures, and what a child (detached or not) inherits from us.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(Process, PosixOnly) {
    GTEST_SKIP() << "not on Windows: these cases drive /bin/sh and POSIX signals; the Windows process cases are in win32_test.cpp";
}
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"

namespace orvanta::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string REPLACEMENT = "\xEF\xBF\xBD";

ProcessOptions shell(const std::string& script, OutputMode output = OutputMode::Separate,
                     bool group = false) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.output = output;
    options.new_process_group = group;
    return options;
}

std::vector<std::string> read_all(Process& process) {
    std::vector<std::string> lines;
    while (auto line = process.read_line()) lines.push_back(*line);
    return lines;
}

// Runs `work` (a read from `process`) on another thread. A deadlock fails the test instead of hanging
// the run: terminate() then frees the reader.
template <class Work>
auto unless_stalled(Process& process, Work work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "the read stalled";
        process.terminate();
    }
    return done.get();
}

// Polls `done` until it holds or a generous limit passes.
bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The fields of /proc/<pid>/stat after the command name: [0] state, [1] parent, [2] group, [3] session.
std::vector<std::string> stat_fields(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(in, content);
    const auto name_end = content.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream rest(content.substr(name_end + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// Ended: no such process any more, or a zombie its new parent has not reaped yet.
bool process_gone(long pid) {
    const auto fields = stat_fields(pid);
    return fields.empty() || fields[0] == "Z";
}

std::vector<long> children_of_this_process() {
    std::vector<long> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = stat_fields(std::stol(name));
        if (fields.size() > 1 && std::stol(fields[1]) == ::getpid()) children.push_back(std::stol(name));
    }
    return children;
}

// Open descriptor number -> what it refers to ("/dev/null", "pipe:[123]", ...).
std::map<int, std::string> descriptors_of(long pid) {
    std::map<int, std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        out[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), ec).string();
    return out;
}

// The descriptors once the program has started up: right after exec the dynamic loader briefly holds
// files of its own, while an inherited descriptor would stay for good.
std::map<int, std::string> settled_descriptors(long pid) {
    std::map<int, std::string> fds;
    eventually([&] {
        fds = descriptors_of(pid);
        return fds.size() <= 3;
    });
    return fds;
}

std::string read_text(const fs::path& path) {
    std::string text = testing::read_file(path);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Kills processes a failed assertion would otherwise leave running.
struct KillOnExit {
    std::vector<long> pids;
    ~KillOnExit() {
        for (long pid : pids)
            if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// A descriptor opened the careless way (no O_CLOEXEC), as a library might: no child may inherit it.
struct LeakyDescriptor {
    int fd = ::open("/dev/null", O_RDONLY);
    ~LeakyDescriptor() { ::close(fd); }
};

// Every test must leave no child of ours behind, running or zombie (children that other tests in
// this run already had do not count).
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override { before_ = children_of_this_process(); }
    void TearDown() override { EXPECT_EQ(new_children(), std::vector<long>()); }

    std::vector<long> new_children() const {
        std::vector<long> out;
        for (long pid : children_of_this_process())
            if (std::find(before_.begin(), before_.end(), pid) == before_.end()) out.push_back(pid);
        return out;
    }

  private:
    std::vector<long> before_;
};

using ProcessLines = ProcessTest;
using ProcessOutput = ProcessTest;
using ProcessWait = ProcessTest;
using ProcessTermination = ProcessTest;
using ProcessStart = ProcessTest;
using ProcessDetached = ProcessTest;

TEST_F(ProcessLines, SplitAtEveryKindOfLineBreak) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"LF", R"(printf 'a\nb\n')", {"a", "b"}},
        {"CR LF", R"(printf 'a\r\nb\r\n')", {"a", "b"}},
        {"lone CR, as progress output uses", R"(printf '10%%\r20%%\r')", {"10%", "20%"}},
        {"empty lines between breaks",
         R"(printf 'a\n\nb\r\n\r\nc\r\rd\n')",
         {"a", "", "b", "", "c", "", "d"}},
        {"final line without a break", R"(printf 'a\nlast')", {"a", "last"}},
        {"CR as the very last byte", R"(printf 'a\r')", {"a"}},
        {"CR LF split between two writes", R"(printf 'a\r'; sleep 0.2; printf '\nb\n')", {"a", "b"}},
        {"CR, then text in a later write", R"(printf 'a\r'; sleep 0.2; printf 'b')", {"a", "b"}},
        {"invalid bytes", R"(printf 'ok\377\n\376')", {"ok" + REPLACEMENT, REPLACEMENT}},
        {"character split between two writes", R"(printf '\344\270'; sleep 0.2; printf '\255\n')", {"中"}},
        {"line longer than a read",
         "head -c 300000 /dev/zero | tr '\\0' x; echo; echo end",
         {std::string(300000, 'x'), "end"}},
        {"no output", "true", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = Process::start(shell(c.script));
        EXPECT_EQ(read_all(*process), c.lines);
        EXPECT_EQ(process->read_line(), std::nullopt);  // stays at the end
        EXPECT_EQ(process->wait(), 0);
    }
}

TEST_F(ProcessOutput, ModesRouteStderrAndKeepTheMergedOrder) {
    // Interleaved writes: in the merged stream they must come out in the order the child made them.
    const std::string script =
        "for i in 1 2 3 4 5 6 7 8 9 10; do echo out$i; echo err$i >&2; done;"
        "printf 'bad\\377\\n' >&2; exit 3";
    std::vector<std::string> out_lines;
    std::vector<std::string> merged_lines;
    std::string out_text;
    std::string err_text;
    for (int i = 1; i <= 10; ++i) {
        out_lines.push_back("out" + std::to_string(i));
        merged_lines.push_back("out" + std::to_string(i));
        merged_lines.push_back("err" + std::to_string(i));
        out_text += "out" + std::to_string(i) + "\n";
        err_text += "err" + std::to_string(i) + "\n";
    }
    const std::string bad = "bad" + REPLACEMENT;
    merged_lines.push_back(bad);
    err_text += bad + "\n";
    std::string merged_text;
    for (const auto& line : merged_lines) merged_text += line + "\n";

    struct Case {
        OutputMode mode;
        const char* name;
        std::vector<std::string> lines;  // what read_line() yields
        std::string out;                 // what run_process() and communicate() collect
        std::string err;
    };
    const std::vector<Case> cases = {
        {OutputMode::Separate, "separate", out_lines, out_text, err_text},
        {OutputMode::Merged, "merged", merged_lines, merged_text, ""},
        {OutputMode::Discard, "discard", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = Process::start(shell(script, c.mode));
        EXPECT_EQ(read_all(*process), c.lines);
        // stderr drained by read_line() is kept for communicate(); stdout was all taken as lines.
        const ProcessResult after_lines = process->communicate();
        EXPECT_EQ(after_lines.out, "");
        EXPECT_EQ(after_lines.err, c.err);
        EXPECT_EQ(after_lines.exit_code, 3);
        EXPECT_EQ(process->wait(), 3);

        const std::vector<std::pair<const char*, std::function<ProcessResult()>>> collectors = {
            {"run_process", [&] { return run_process(shell(script, c.mode), 60s); }},
            {"communicate", [&] { return Process::start(shell(script, c.mode))->communicate(); }},
        };
        for (const auto& [collector_name, collect] : collectors) {
            SCOPED_TRACE(collector_name);
            const ProcessResult result = collect();
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.exit_code, 3);
            EXPECT_FALSE(result.timed_out);
        }
    }
}

TEST_F(ProcessOutput, MegabytesOnBothPipesDoNotDeadlock) {
    // stderr fills first, while a reader that drained stdout to its end before touching stderr would
    // still be waiting; the time limit (run_process) or terminate() (communicate) turns a deadlock
    // into a failure instead of a hang.
    const ProcessOptions options = shell(
        "head -c 3000000 /dev/zero | tr '\\0' e >&2; "
        "head -c 3000000 /dev/zero | tr '\\0' o; echo end >&2");
    const std::vector<std::pair<const char*, std::function<ProcessResult()>>> collectors = {
        {"run_process", [&] { return run_process(options, 120s); }},
        {"communicate",
         [&] {
             auto process = Process::start(options);
             return unless_stalled(*process, [&] { return process->communicate(); });
         }},
    };
    for (const auto& [name, collect] : collectors) {
        SCOPED_TRACE(name);
        const ProcessResult result = collect();
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, std::string(3000000, 'o'));
        EXPECT_EQ(result.err, std::string(3000000, 'e') + "end\n");
    }
}

TEST_F(ProcessOutput, ReadLineDrainsStderrAndCommunicateReturnsItsTail) {
    // Megabytes of stderr before the first line of stdout: a reader waiting on stdout alone would leave
    // the child blocked on a full stderr pipe for ever. More than twice the kept tail, so that the
    // tail is cut while reading and again when handed over.
    const std::string late = "late-message\n";  // as long as a numbered line (see below)
    const std::string script =
        "seq -f '中文%g' 1 250000 >&2; echo first; echo second; printf third; printf '" + late + "' >&2";
    std::string full_err;
    for (int i = 1; i <= 250000; ++i) full_err += "中文" + std::to_string(i) + "\n";
    full_err += late;
    ASSERT_GT(full_err.size(), 2 * STDERR_TAIL_LIMIT);
    // The hand-over cut lands inside a character, which must not turn into U+FFFD; it does so whether
    // or not read_line() had already read the late line.
    const auto inside_character = [&](std::size_t end) {
        return (static_cast<unsigned char>(full_err[end - STDERR_TAIL_LIMIT]) & 0xC0) == 0x80;
    };
    ASSERT_TRUE(inside_character(full_err.size()));
    ASSERT_TRUE(inside_character(full_err.size() - late.size()));

    auto process = Process::start(shell(script));
    EXPECT_EQ(unless_stalled(*process, [&] { return process->read_line(); }), "first");
    const ProcessResult result = unless_stalled(*process, [&] { return process->communicate(); });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "second\nthird");  // what no line returned yet, then the rest
    // The kept tail (at least the limit less a partial character) plus what came after it.
    EXPECT_GE(result.err.size(), STDERR_TAIL_LIMIT - 3);
    EXPECT_LT(result.err.size(), full_err.size() - STDERR_TAIL_LIMIT);
    EXPECT_TRUE(full_err.ends_with(result.err)) << "not the end of stderr: " << result.err.substr(0, 40);
}

TEST_F(ProcessWait, ExitCodesAndSignals) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", -1}, {"kill -KILL $$", -1}};
    for (const auto& [script, code] : cases) {
        SCOPED_TRACE(script);
        auto process = Process::start(shell(script));
        EXPECT_EQ(process->wait(), code);
        // Harmless after the end, repeatable, and the result stays.
        process->terminate();
        process->terminate();
        EXPECT_EQ(process->wait_for(0ms), code);
        EXPECT_EQ(process->wait(), code);

        const ProcessResult result = run_process(shell(script), 60s);
        EXPECT_EQ(result.exit_code, code);
        EXPECT_FALSE(result.timed_out);
    }
}

TEST_F(ProcessWait, TerminateFromAnotherThreadEndsABlockedWait) {
    ProcessOptions options;
    options.argv = {"sleep", "1000"};  // a bare name, found on PATH
    auto process = Process::start(options);
    EXPECT_EQ(process->wait_for(50ms), std::nullopt);
    auto waited = std::async(std::launch::async, [&] { return process->wait(); });
    std::this_thread::sleep_for(50ms);  // most likely blocked by now; correct either way
    process->terminate();
    ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(waited.get(), -1);
    EXPECT_TRUE(process_gone(process->pid()));
}

TEST_F(ProcessTermination, UnblocksAReaderWhileAGrandchildHoldsThePipe) {
    // No process group: terminate() reaches only the shell, and the background sleep keeps the
    // write end of the pipe open, so the output never ends by itself.
    auto process = Process::start(shell("sleep 1000 & echo $!; echo ready; wait"));
    KillOnExit cleanup;
    const auto grandchild = process->read_line();
    ASSERT_TRUE(grandchild);
    cleanup.pids.push_back(std::stol(*grandchild));
    ASSERT_EQ(process->read_line(), "ready");

    auto reader = std::async(std::launch::async, [&] { return process->read_line(); });
    std::this_thread::sleep_for(50ms);
    process->terminate();
    const bool unblocked = reader.wait_for(30s) == std::future_status::ready;
    if (!unblocked) ::kill(static_cast<pid_t>(cleanup.pids[0]), SIGKILL);  // frees the reader
    ASSERT_TRUE(unblocked);
    EXPECT_EQ(reader.get(), std::nullopt);
    EXPECT_EQ(process->read_line(), std::nullopt);
    EXPECT_EQ(process->wait(), -1);
    EXPECT_FALSE(process_gone(cleanup.pids[0]));  // it really was outside terminate()'s reach
}

TEST_F(ProcessTermination, EndsABlockedCommunicateKeepingWhatWasWritten) {
    // Without a group terminate() reaches only the shell, and the background sleep keeps both pipes
    // open, so the output never ends by itself; with one the sleep goes too.
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "no group");
        const fs::path pid_file = testing::make_temp_dir("communicate-stop") / "pid";
        ProcessOptions options = shell(R"(sleep 1000 & echo out; echo err >&2; )"
                                       R"(echo $! > "$0.tmp"; mv "$0.tmp" "$0"; wait)",
                                       OutputMode::Separate, group);
        options.argv.push_back(pid_file.string());
        auto process = Process::start(options);
        auto communicated = std::async(std::launch::async, [&] { return process->communicate(); });
        // Once the file is there, both outputs are written and communicate() is most likely blocked.
        const bool written = eventually([&] { return fs::exists(pid_file); });
        KillOnExit cleanup;
        if (written) cleanup.pids.push_back(std::stol(read_text(pid_file)));
        process->terminate();
        const bool unblocked = communicated.wait_for(30s) == std::future_status::ready;
        if (!unblocked && written) ::kill(static_cast<pid_t>(cleanup.pids[0]), SIGKILL);  // frees it
        ASSERT_TRUE(written);
        ASSERT_TRUE(unblocked);
        const ProcessResult result = communicated.get();
        EXPECT_EQ(result.exit_code, -1);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.out, "out\n");
        EXPECT_EQ(result.err, "err\n");
        EXPECT_EQ(process->wait(), -1);
        const long grandchild = cleanup.pids[0];
        if (group) {
            EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
        } else {
            EXPECT_FALSE(process_gone(grandchild));  // it really did hold the pipes
        }
    }
}

TEST_F(ProcessTermination, GroupIsKilledByTerminateDestructorAndTimeOut) {
    enum class End { Terminate, Destroy, TimeOut };
    for (End end : {End::Terminate, End::Destroy, End::TimeOut}) {
        SCOPED_TRACE(static_cast<int>(end));
        KillOnExit cleanup;
        long grandchild = 0;
        if (end == End::TimeOut) {
            const fs::path pid_file = testing::make_temp_dir("group") / "pid";
            const ProcessResult result =
                run_process(shell("sleep 1000 & echo $! > '" + pid_file.string() + "'; echo started; wait",
                                  OutputMode::Merged, true),
                            2s);
            EXPECT_TRUE(result.timed_out);
            EXPECT_EQ(result.exit_code, -1);
            EXPECT_EQ(result.out, "started\n");
            grandchild = std::stol(read_text(pid_file));
            cleanup.pids.push_back(grandchild);
        } else {
            auto process = Process::start(shell("sleep 1000 & echo $!; wait", OutputMode::Separate, true));
            const auto line = process->read_line();
            ASSERT_TRUE(line);
            grandchild = std::stol(*line);
            cleanup.pids.push_back(grandchild);
            EXPECT_EQ(stat_fields(grandchild).at(2), std::to_string(process->pid()));  // in the child's group
            if (end == End::Terminate) {
                process->terminate();
                EXPECT_EQ(process->wait(), -1);
            }
        }
        EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
    }
}

TEST_F(ProcessStart, FailureNamesTheProgramAndTheReason) {
    const fs::path dir = testing::make_temp_dir("start-failure");
    const fs::path not_executable = dir / "data.txt";
    testing::write_file(not_executable, "#!/bin/sh\necho hi\n");
    struct Case {
        std::string program;
        std::string reason;
        std::optional<fs::path> working_directory;
    };
    const std::vector<Case> cases = {
        {(dir / "missing").string(), "No such file or directory", std::nullopt},
        {"orvanta-no-such-program", "No such file or directory", std::nullopt},  // searched on PATH
        {not_executable.string(), "Permission denied", std::nullopt},
        {dir.string(), "Permission denied", std::nullopt},
        {"/bin/sh", (dir / "no-such-folder").string(), dir / "no-such-folder"},
    };
    using Starter = std::function<void(const ProcessOptions&)>;
    const std::vector<std::pair<const char*, Starter>> starters = {
        {"start", [](const ProcessOptions& o) { Process::start(o); }},
        {"run_process", [](const ProcessOptions& o) { run_process(o, 60s); }},
        {"start_detached", [](const ProcessOptions& o) { start_detached(o); }},
    };
    for (const auto& [starter_name, starter] : starters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(starter_name) + " " + c.program);
            ProcessOptions options;
            options.argv = {c.program, "-c", "exit 0"};
            options.working_directory = c.working_directory;
            try {
                starter(options);
                ADD_FAILURE() << "started";
            } catch (const AppError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find(c.program), std::string::npos) << message;
                EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            }
        }
    }
}

TEST_F(ProcessStart, ChildGetsOnlyItsStandardStreamsFolderAndGroup) {
    LeakyDescriptor leaky;
    ASSERT_GE(leaky.fd, 0);
    const fs::path dir = testing::make_temp_dir("child-setup");
    struct Case {
        OutputMode mode;
        bool group;
    };
    for (const Case& c : {Case{OutputMode::Separate, false}, Case{OutputMode::Merged, true},
                          Case{OutputMode::Discard, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ProcessOptions options;
        options.argv = {"sleep", "1000"};
        options.output = c.mode;
        options.new_process_group = c.group;
        options.working_directory = dir;
        auto process = Process::start(options);
        const long pid = process->pid();
        const auto fds = settled_descriptors(pid);
        ASSERT_EQ(fds.size(), 3u) << "the child holds " << fds.size() << " descriptors";
        EXPECT_EQ(fds.at(0), "/dev/null");
        switch (c.mode) {
            case OutputMode::Separate:
                EXPECT_EQ(fds.at(1).rfind("pipe:", 0), 0u);
                EXPECT_EQ(fds.at(2).rfind("pipe:", 0), 0u);
                EXPECT_NE(fds.at(2), fds.at(1));
                break;
            case OutputMode::Merged:
                EXPECT_EQ(fds.at(1).rfind("pipe:", 0), 0u);
                EXPECT_EQ(fds.at(2), fds.at(1));
                break;
            case OutputMode::Discard:
                EXPECT_EQ(fds.at(1), "/dev/null");
                EXPECT_EQ(fds.at(2), "/dev/null");
                EXPECT_EQ(process->read_line(), std::nullopt);
                break;
        }
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), dir);
        const std::string own_group = std::to_string(::getpgrp());
        EXPECT_EQ(stat_fields(pid).at(2), c.group ? std::to_string(pid) : own_group);
    }
}

TEST_F(ProcessStart, ChildStartsWithNoSignalIgnoredOrBlocked) {
    // Ignored signals and the blocked mask survive exec: a child started while we ignore SIGPIPE (as
    // network code does) would otherwise spin on EPIPE instead of ending when its reader goes away.
    struct Restore {
        struct sigaction action {};
        sigset_t mask{};
        ~Restore() {
            ::sigaction(SIGPIPE, &action, nullptr);
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
    } restore;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &restore.action), 0);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &restore.mask), 0);

    // The blocked and ignored sets of the child, limited to the classic signals 1-31 (glibc itself
    // keeps two real-time signals of its own ignored across posix_spawn).
    const auto classic_signals = [](const std::string& status) {
        std::istringstream in(status);
        std::vector<unsigned long long> sets;
        for (std::string name, hex; in >> name >> hex;)
            sets.push_back(std::stoull(hex, nullptr, 16) & 0x7FFFFFFFull);
        return sets;
    };
    const std::vector<unsigned long long> clean = {0, 0};
    const std::string grep = "grep -E '^Sig(Blk|Ign)' /proc/self/status";
    ProcessOptions direct;  // no shell in between, which might clean up itself
    direct.argv = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};
    EXPECT_EQ(classic_signals(run_process(direct, 60s).out), clean);
    const fs::path file = testing::make_temp_dir("signals") / "status";
    ProcessOptions detached = shell(grep + R"( > "$0.tmp" && mv "$0.tmp" "$0")");
    detached.argv.push_back(file.string());
    start_detached(detached);
    EXPECT_TRUE(eventually([&] { return fs::exists(file); }));
    EXPECT_EQ(classic_signals(testing::read_file(file)), clean);
}

TEST_F(ProcessDetached, OutlivesUsAndInheritsNothing) {
    LeakyDescriptor leaky;
    ASSERT_GE(leaky.fd, 0);
    const fs::path dir = testing::make_temp_dir("detached");
    const fs::path pid_file = dir / "pid";
    ProcessOptions options;
    // exec keeps the id, so the descriptors seen below are the sleeping program's.
    options.argv = {"sh", "-c", R"(echo $$ > "$0.tmp" && mv "$0.tmp" "$0" && exec sleep 1000)",
                    pid_file.string()};
    options.working_directory = dir;
    options.output = OutputMode::Merged;  // ignored: a detached child's output is always discarded
    start_detached(options);
    // Not waited for, yet nothing of it is our child: the intermediate process was reaped.
    EXPECT_EQ(new_children(), std::vector<long>());

    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    KillOnExit cleanup;
    const long pid = std::stol(read_text(pid_file));
    cleanup.pids.push_back(pid);
    ASSERT_TRUE(eventually([&] { return read_text("/proc/" + std::to_string(pid) + "/comm") == "sleep"; }));

    const auto fds = settled_descriptors(pid);
    EXPECT_EQ(fds, (std::map<int, std::string>{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), dir);
    const auto fields = stat_fields(pid);
    EXPECT_NE(fields.at(1), std::to_string(::getpid()));
    EXPECT_NE(fields.at(3), std::to_string(::getsid(0)));  // out of our session and terminal
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

}  // namespace
}  // namespace orvanta::platform
#endif
