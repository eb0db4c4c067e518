// TCP helpers over the system's sockets: the reachability probe, a connected stream with time limits,
// and a free loopback port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta::net {

// True when a TCP connection to host:port can be opened within `timeout` per address tried; the
// connection is closed at once. Refused, timed out, unresolvable or any other socket error → false.
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

// One connected TCP stream, closed when the object goes away. Every send_all and receive call waits
// at most the current timeout; failures (refused, timed out, reset, unresolvable host) throw AppError
// carrying the system's own error text.
class TcpConnection {
  public:
    TcpConnection() = default;
    ~TcpConnection() { close(); }
    TcpConnection(TcpConnection&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE)), timeout_(other.timeout_) {}
    TcpConnection& operator=(TcpConnection&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE);
            timeout_ = other.timeout_;
        }
        return *this;
    }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Tries each address of `host` in turn, each for at most `timeout`; the first that answers wins.
    // The same timeout then applies to sends and receives until set_timeout changes it.
    static TcpConnection connect(const std::string& host, int port, std::chrono::milliseconds timeout);

    bool is_open() const { return handle_ != INVALID_HANDLE; }
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Sends every byte; the whole call waits at most the timeout.
    void send_all(std::string_view bytes);
    // Receives between 1 and `capacity` bytes (capacity > 0) into `buffer`; 0 means the peer closed
    // its side. Waits at most the timeout for the first byte.
    std::size_t receive(char* buffer, std::size_t capacity);

    // Whether data (or the peer's close) is waiting, after at most `wait`.
    bool readable(std::chrono::milliseconds wait);
    void close() noexcept;

  private:
    friend class TcpListener;
    friend class LocalListener;
    friend TcpConnection connect_local(const std::string& address, std::chrono::milliseconds timeout);
#ifndef _WIN32
    friend TcpConnection accept_on(std::uintptr_t listener, std::chrono::milliseconds wait,
                                   std::chrono::milliseconds io_timeout);
#endif
    // Both systems spell an invalid socket as all bits set (-1 on POSIX, INVALID_SOCKET on Windows).
    static constexpr std::uintptr_t INVALID_HANDLE = ~std::uintptr_t{0};

    TcpConnection(std::uintptr_t handle, std::chrono::milliseconds timeout)
        : handle_(handle), timeout_(timeout) {}

    std::uintptr_t handle_ = INVALID_HANDLE;
    std::chrono::milliseconds timeout_{0};
};

// A socket listening on 127.0.0.1 at a port the system picks, closed when the object goes away.
// Neither it nor what it accepts is inherited by started programs.
class TcpListener {
  public:
    // Throws AppError with the system's text when no socket can be bound.
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return port_; }
    // The next connection (its sends and receives limited to `io_timeout`), or an unopened one when
    // none came within `wait`. When the process is out of descriptors it waits a moment before it
    // returns the unopened one, so that a caller looping on it does not spin.
    TcpConnection accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout);

  private:
    std::uintptr_t handle_ = TcpConnection::INVALID_HANDLE;
    int port_ = 0;
};

// The system's own text for a socket error code (errno on POSIX, a WSA code on Windows), as UTF-8:
// the message every failure above carries.
std::string socket_error_text(int code);

// A TCP port on 127.0.0.1 that was free a moment ago: bound to port 0, read back, released again.
// Throws AppError with the system's text when no socket can be bound.
int free_local_port();

#ifndef _WIN32
// The next connection on a listening socket of any family (TCP, Unix-domain), or an unopened one
// when none came within `wait`; out of descriptors it pauses a moment before it returns.
TcpConnection accept_on(std::uintptr_t listener, std::chrono::milliseconds wait,
                        std::chrono::milliseconds io_timeout);
#endif

}  // namespace orvanta::net
