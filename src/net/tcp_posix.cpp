// TCP helpers on POSIX sockets: non-blocking sockets waited on with poll, so every call has a limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "net/tcp.hpp"
#include "util/errors.hpp"

namespace orvanta::net {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the code as an argument instead of reading errno itself, so a caller can save errno before
// a clean-up call such as close overwrites it.
[[noreturn]] void fail(int error) {
    throw AppError(socket_error_text(error));
}

// Rounds up, so 0.4 ms left gives 1 and poll does not return just before the deadline. A deadline
// already passed gives 0, which makes poll check once without blocking; a negative number would
// make it wait without limit.
int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `events` are ready on fd or the deadline passes; false on time-out. Other poll
// failures throw.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, milliseconds_left(deadline));
        // poll also returns a positive count for a hang-up or socket error, so true means "try the
        // call now", not "it will succeed". The send or recv that follows reports the actual
        // error.
        if (rc > 0) return true;
        if (rc == 0) return false;
        // After a signal the loop works out the time left afresh, so interruptions do not extend
        // the deadline.
        if (errno != EINTR) fail(errno);
    }
}

// A connected non-blocking socket, or -1 with `error` set to why not.
int connect_one(const addrinfo* address, std::chrono::milliseconds timeout, int& error) {
    // Both flags are set as the socket is created, so a process started from another thread cannot
    // inherit the descriptor in between, and connect below returns at once instead of blocking.
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address->ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
    error = errno;
    // The connection is still being made. The socket turns writable when the attempt ends, whether
    // it succeeded or failed, so being writable proves nothing yet.
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc == 1) {
            socklen_t len = sizeof error;
            // SO_ERROR holds the outcome of the attempt: 0 when connected, otherwise the reason,
            // such as ECONNREFUSED. It is written straight into `error`, replacing EINPROGRESS.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            if (error == 0) return fd;
        } else {
            error = rc == 0 ? ETIMEDOUT : errno;
        }
    }
    ::close(fd);
    return -1;
}

// Either `list` is set and owns the addresses, or it is null and `error` holds the text. Pointers
// into the list are valid only while this object lives.
struct Resolved {
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list{nullptr, &::freeaddrinfo};
    std::string error;
};

Resolved resolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type, and the
    // callers would try it repeatedly.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Resolved resolved;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM only says that the cause is in errno; the other codes have texts of their own
        // in gai_strerror.
        resolved.error = rc == EAI_SYSTEM ? std::system_category().message(errno) : ::gai_strerror(rc);
    } else {
        resolved.list.reset(found);
    }
    return resolved;
}

}  // namespace

// Succeeds at the first address that accepts a connection, which is closed again at once. A name
// that does not resolve leaves the list null, so the loop is skipped and the result is false. The
// timeout applies to each address: two silent ones at 500 ms take about a second.
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (port <= 0 || port > 65535) return false;
    const Resolved resolved = resolve(host, port);
    for (const addrinfo* a = resolved.list.get(); a; a = a->ai_next) {
        int error = 0;
        const int fd = connect_one(a, timeout, error);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Tries the addresses in the order of the lookup, each with the full timeout, and hands the first
// connected socket to the returned object together with that timeout.
TcpConnection TcpConnection::connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    const Resolved resolved = resolve(host, port);
    if (!resolved.list) throw AppError(resolved.error);
    // connect_one replaces this value on each failure, so the exception describes the last address
    // tried.
    int error = ECONNREFUSED;
    for (const addrinfo* a = resolved.list.get(); a; a = a->ai_next) {
        const int fd = connect_one(a, timeout, error);
        if (fd >= 0) return TcpConnection(static_cast<std::uintptr_t>(fd), timeout);
    }
    fail(error);
}

// Waits for its own `wait`, not for timeout_. A connection the peer has closed also counts as
// readable; receive then returns 0.
bool TcpConnection::readable(std::chrono::milliseconds wait) {
    if (!is_open()) fail(ENOTCONN);
    return wait_for(static_cast<int>(handle_), POLLIN, Clock::now() + wait);
}

void TcpConnection::close() noexcept {
    if (handle_ != INVALID_HANDLE) ::close(static_cast<int>(handle_));
    // Forgetting the handle makes a second close harmless: the system may already have given the
    // same number to another file.
    handle_ = INVALID_HANDLE;
}

void TcpConnection::send_all(std::string_view bytes) {
    if (!is_open()) fail(ENOTCONN);
    const int fd = static_cast<int>(handle_);
    // One deadline covers the whole buffer, however many partial sends it takes. If it passes,
    // part of the bytes may already have gone out.
    const auto deadline = Clock::now() + timeout_;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that went away must become an error here, not end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_for(fd, POLLOUT, deadline)) fail(ETIMEDOUT);
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
}

// Returns as soon as some bytes are there, which may be fewer than `capacity`. With a non-zero
// capacity, 0 means the peer has closed its side. The wait comes only after recv found nothing, so
// data already queued is returned without a poll.
std::size_t TcpConnection::receive(char* buffer, std::size_t capacity) {
    if (!is_open()) fail(ENOTCONN);
    const int fd = static_cast<int>(handle_);
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, capacity, 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_for(fd, POLLIN, deadline)) fail(ETIMEDOUT);
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
}

// Binds to port 0, which lets the system pick a free port, and reads the choice back with
// getsockname. The socket is closed before returning, so the number is not reserved for the
// caller.
int free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t len = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        // close may change errno, so the cause is saved first.
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Listens on the loopback address only. The zeroed sin_port lets the system choose the port, which
// is kept in port_ in host byte order.
TcpListener::TcpListener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    handle_ = static_cast<std::uintptr_t>(fd);
    port_ = ntohs(address.sin_port);
}

TcpListener::~TcpListener() {
    ::close(static_cast<int>(handle_));
}

// A time-out and a failed accept both give a default-constructed connection, so the caller can
// just call again; only a failing wait throws.
TcpConnection accept_on(std::uintptr_t handle, std::chrono::milliseconds wait,
                        std::chrono::milliseconds io_timeout) {
    const int listener = static_cast<int>(handle);
    if (!wait_for(listener, POLLIN, Clock::now() + wait)) return TcpConnection();
    // On Linux an accepted socket does not take over the listener's flags, so both are asked for
    // again. send_all and receive need the non-blocking one to keep their deadlines.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // A client that gave up between the wake-up and the accept is no failure of the listener. Out
    // of descriptors the connection stays queued and the listener readable: without a pause the
    // caller's loop would take a whole core until a descriptor is free again.
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return TcpConnection();
    }
    return TcpConnection(static_cast<std::uintptr_t>(fd), io_timeout);
}

TcpConnection TcpListener::accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout) {
    return accept_on(handle_, wait, io_timeout);
}

std::string socket_error_text(int code) {
    return std::system_category().message(code);
}

}  // namespace orvanta::net
