/*
 * Gives test peers blocking TCP over IPv4 loopback, with the differences between Winsock and POSIX
 * kept inside. A peer calls listen_loopback first, hands the listener to accept_within, exchanges
 * bytes on the accepted socket, and closes both sockets itself. Failures come back as NONE, false
 * or a negative count.
 */
#include "support/loopback_socket.hpp"

#include "net/tcp.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orvanta::testing::sockets {

namespace {

#ifdef _WIN32
constexpr int REFUSED = WSAECONNREFUSED;
constexpr int TIMED_OUT = WSAETIMEDOUT;

struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void ensure_started() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static Winsock winsock;
}
SOCKET native(Socket socket) {
    return static_cast<SOCKET>(socket);
}
#else
constexpr int REFUSED = ECONNREFUSED;
constexpr int TIMED_OUT = ETIMEDOUT;

void ensure_started() {}
int native(Socket socket) {
    return socket;
}
#endif

}  // namespace

Socket listen_loopback(int backlog, int& port, int fixed_port) {
    ensure_started();
#ifdef _WIN32
    const Socket socket = static_cast<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
    int len = sizeof(sockaddr_in);
#else
    const Socket socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof(sockaddr_in);
#endif
    if (socket == NONE) return NONE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(fixed_port));
    // The order matters: getsockname overwrites the address with the bound one, which is how a
    // request for port 0 learns the port the system picked.
    if (::bind(native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(socket), backlog) != 0 ||
        ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        close(socket);
        return NONE;
    }
    // The port is in network byte order: on a little-endian machine 8080 would read as 36895
    // without ntohs.
    port = ntohs(address.sin_port);
    return socket;
}

Socket accept_within(Socket listener, std::chrono::milliseconds wait) {
#ifdef _WIN32
    WSAPOLLFD entry{native(listener), POLLRDNORM, 0};
    if (WSAPoll(&entry, 1, static_cast<INT>(wait.count())) <= 0) return NONE;
    return static_cast<Socket>(::accept(native(listener), nullptr, nullptr));
#else
    pollfd entry{listener, POLLIN, 0};
    int ready;
    // A signal can interrupt poll before anything happened; the call is repeated with the full
    // wait.
    while ((ready = ::poll(&entry, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return NONE;
    // Close-on-exec keeps programs started by the test from inheriting the connection and holding
    // it open after close().
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

bool send_all(Socket socket, const char* data, std::size_t size) {
    // One send may take only part of the data: if 4 of 10 bytes go out, the next round sends the
    // remaining 6.
    while (size > 0) {
#ifdef _WIN32
        const int sent = ::send(native(socket), data, static_cast<int>(size), 0);
#else
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the
        // test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
#endif
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long receive_some(Socket socket, char* buffer, std::size_t capacity) {
#ifdef _WIN32
    return ::recv(native(socket), buffer, static_cast<int>(capacity), 0);
#else
    ssize_t got;
    // A single successful recv may return less than a whole message, so callers loop until they
    // have enough.
    while ((got = ::recv(socket, buffer, capacity, 0)) < 0 && errno == EINTR) {
    }
    return static_cast<long>(got);
#endif
}

void close(Socket socket) {
    // Lets callers pass on a failed listen or accept result unchecked.
    if (socket == NONE) return;
#ifdef _WIN32
    ::closesocket(native(socket));
#else
    ::close(socket);
#endif
}

std::string refused_text() {
    return net::socket_error_text(REFUSED);
}

std::string timed_out_text() {
    return net::socket_error_text(TIMED_OUT);
}

}  // namespace orvanta::testing::sockets
