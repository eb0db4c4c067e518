/*
 * Passes bytes straight to the standard descriptors and counts interrupts instead of ending the
 * process. The signal handler only adds to an atomic counter, which the program has to poll
 * through interrupt_count after calling catch_interrupts. The console functions that matter only
 * on Windows are empty here.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/console.hpp"

namespace orvanta::platform {

void configure_console_output() {
    // POSIX terminals take bytes; our text is UTF-8 already.
}

void attach_parent_console() {}
void release_console() {}
void set_console_close_handler(std::function<void()>) {}

namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void on_interrupt(int) {
    interrupts.fetch_add(1);
}

}  // namespace

void catch_interrupts() {
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_count() {
    return interrupts.load();
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

namespace {

// write may take only part of the bytes, so it loops over the rest.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other error drops the remaining output silently; the caller is not told.
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void write_stdout(std::string_view bytes) {
    write_all(STDOUT_FILENO, bytes);
}
void write_stderr(std::string_view bytes) {
    write_all(STDERR_FILENO, bytes);
}

}  // namespace orvanta::platform
