// The local channel on POSIX: a Unix-domain stream socket in an owner-only folder.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "net/local_socket.hpp"
#include "util/errors.hpp"

namespace orvanta::net {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(int error) {
    throw AppError(socket_error_text(error));
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The system keeps about a hundred bytes for the path; a longer one would name another file.
    if (path.empty() || path.size() >= sizeof address.sun_path) fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits for `events` on fd for at most `wait`; false when the time ran out.
bool ready(int fd, short events, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) fail(errno);
    }
}

}  // namespace

LocalListener::LocalListener(const fs::path& socket_file) : address_(socket_file.native()) {
    const sockaddr_un address = socket_address(address_);
    const fs::path folder = socket_file.parent_path();
    fs::create_directories(folder);
    // Other users cannot even reach the file, also in the moment between its creation and the
    // change of its own mode below.
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0) fail(errno);
    if (folder_info.st_uid != ::geteuid()) fail(EPERM);
    if ((folder_info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) fail(errno);
    // Whatever is left at the path is a former holder's: it runs no more, or we would not listen.
    if (::unlink(address_.c_str()) != 0 && errno != ENOENT) fail(errno);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail(errno);
    struct stat bound {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address_.c_str(), 0600) != 0 || ::stat(address_.c_str(), &bound) != 0 ||
        ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(address_.c_str());
        fail(error);
    }
    handle_ = static_cast<std::uintptr_t>(fd);
    device_ = static_cast<std::uintmax_t>(bound.st_dev);
    inode_ = static_cast<std::uintmax_t>(bound.st_ino);
}

LocalListener::~LocalListener() {
    ::close(static_cast<int>(handle_));
    struct stat info {};
    if (::stat(address_.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_dev) == device_ &&
        static_cast<std::uintmax_t>(info.st_ino) == inode_)
        ::unlink(address_.c_str());
}

TcpConnection LocalListener::accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout) {
    return accept_on(handle_, wait, io_timeout);
}

TcpConnection connect_local(const std::string& address, std::chrono::milliseconds timeout) {
    const sockaddr_un where = socket_address(address);
    const auto deadline = Clock::now() + timeout;
    int fd = -1;
    int error = 0;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) fail(errno);
        error = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 ? 0 : errno;
        // A full queue of the listener (a burst of callers): it is taken from soon, so wait as a
        // blocking connect would.
        if (error != EAGAIN || Clock::now() >= deadline) break;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error != 0) {
        if (error == EINPROGRESS || error == EINTR) {
            error = ETIMEDOUT;
            try {
                if (ready(fd, POLLOUT, timeout)) {
                    socklen_t len = sizeof error;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
                }
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        fail(error);
    }
    return TcpConnection(static_cast<std::uintptr_t>(fd), timeout);
}

}  // namespace orvanta::net
