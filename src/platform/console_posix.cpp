#include <unistd.h>

#include <cerrno>

#include "platform/console.hpp"

namespace orvanta::platform {

void configure_console_output() {
    // POSIX terminals take bytes; our text is UTF-8 already.
}

void attach_parent_console() {}
void release_console() {}
void set_console_close_handler(std::function<void()>) {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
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
