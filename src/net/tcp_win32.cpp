// TCP helpers on Winsock: non-blocking sockets waited on with select, so every call has a limit.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "net/tcp.hpp"
#include "platform/win32_text.hpp"
#include "util/errors.hpp"

namespace orvanta::net {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock calls fail until WSAStartup has run. The lookup, free_local_port and the TcpListener
// constructor each come through here first; connect_one relies on resolve having done so.
// call_once lets several threads arrive together, and the later ones wait until the start-up is
// done.
void ensure_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

[[noreturn]] void fail(int error) {
    throw AppError(socket_error_text(error));
}

// Splits the time left into the seconds and microseconds select wants: 2.5 s is 2500000
// microseconds, giving {2, 500000}. It rounds up so the wait does not end early, and a passed
// deadline gives {0, 0}, a check without blocking.
timeval time_left(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    return timeval{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// Waits until the socket is readable (or writable) or the deadline passes; false on time-out.
bool wait_for(SOCKET s, bool for_writing, Clock::time_point deadline) {
    // select overwrites the set with the sockets that are ready, so it is built anew for each
    // call. Winsock ignores the first argument of select, hence the 0.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = time_left(deadline);
    const int rc =
        for_writing ? ::select(0, nullptr, &set, nullptr, &tv) : ::select(0, &set, nullptr, nullptr, &tv);
    if (rc == SOCKET_ERROR) fail(WSAGetLastError());
    // The set holds this one socket, so a positive count can only mean that it is ready.
    return rc > 0;
}

// A connected non-blocking socket, or INVALID_SOCKET with `error` set to why not.
SOCKET connect_one(const addrinfo* address, std::chrono::milliseconds timeout, int& error) {
    // Not inheritable: a browser started later must not keep our connection open.
    SOCKET s = ::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonblocking = 1;
    // Must come before connect, which would otherwise block for as long as the system likes,
    // whatever `timeout` says.
    ioctlsocket(s, FIONBIO, &nonblocking);
    if (::connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) return s;
    error = WSAGetLastError();
    // For a non-blocking connect this is the normal answer: the attempt is under way and select
    // waits for its end.
    if (error == WSAEWOULDBLOCK) {
        fd_set writable;
        // Winsock reports a failed connect in the exception set, not in the writable one. Without
        // this second set a refused connection would look like a time-out.
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // 1500 ms becomes {1, 500000}: whole seconds, then the remaining 500 ms as microseconds.
        timeval tv{static_cast<long>(timeout.count() / 1000),
                   static_cast<long>((timeout.count() % 1000) * 1000)};
        const int rc = ::select(0, nullptr, &writable, &failed, &tv);
        if (rc > 0 && FD_ISSET(s, &writable)) return s;
        if (rc == 0) {
            error = WSAETIMEDOUT;
        } else if (rc > 0) {
            // The socket is in the exception set only, so the attempt failed and SO_ERROR says
            // why. Should it read 0, a refusal is reported instead, so the caller does not get a
            // failure with a code that means success.
            int so_error = 0;
            int len = sizeof so_error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
            error = so_error ? so_error : WSAECONNREFUSED;
        } else {
            error = WSAGetLastError();
        }
    }
    ::closesocket(s);
    return INVALID_SOCKET;
}

// `error` is 0 when the lookup worked; otherwise it is a code that fail can turn into text, and
// `list` stays null. The list is freed with this object, so the loops over it keep the object
// alive.
struct Resolved {
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list{nullptr, &::freeaddrinfo};
    int error = 0;
};

// Asks for IPv4 and IPv6 addresses alike, limited to TCP so that each address is listed once.
Resolved resolve(const std::string& host, int port) {
    ensure_winsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    Resolved resolved;
    // getaddrinfo returns a Winsock error code on Windows.
    resolved.error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved.error == 0) resolved.list.reset(found);
    return resolved;
}

}  // namespace

// Resolves the name and stops at the first address that connects, closing that socket straight
// away. Ports outside 1 to 65535 are turned down before any lookup. A failed lookup gives an empty
// loop and false, not an exception.
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (port <= 0 || port > 65535) return false;
    const Resolved resolved = resolve(host, port);
    for (const addrinfo* a = resolved.list.get(); a; a = a->ai_next) {
        int error = 0;
        const SOCKET s = connect_one(a, timeout, error);
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
            return true;
        }
    }
    return false;
}

// Throws the lookup's error if there are no addresses; otherwise tries them in order, each with
// the full timeout. Three unreachable addresses at 2 s each can therefore take 6 s.
TcpConnection TcpConnection::connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    const Resolved resolved = resolve(host, port);
    if (!resolved.list) fail(resolved.error);
    // Overwritten by connect_one on each failure; what is thrown at the end belongs to the last
    // address.
    int error = WSAECONNREFUSED;
    for (const addrinfo* a = resolved.list.get(); a; a = a->ai_next) {
        const SOCKET s = connect_one(a, timeout, error);
        if (s != INVALID_SOCKET) return TcpConnection(static_cast<std::uintptr_t>(s), timeout);
    }
    fail(error);
}

// True also when the peer has closed the connection, since recv would then return 0 without
// waiting. The limit is `wait`; timeout_ plays no part here.
bool TcpConnection::readable(std::chrono::milliseconds wait) {
    if (!is_open()) fail(WSAENOTCONN);
    return wait_for(static_cast<SOCKET>(handle_), false, Clock::now() + wait);
}

void TcpConnection::close() noexcept {
    if (handle_ != INVALID_HANDLE) ::closesocket(static_cast<SOCKET>(handle_));
    // Marks the connection as closed, so closing again does nothing and cannot hit a later socket
    // that was given the same handle value.
    handle_ = INVALID_HANDLE;
}

void TcpConnection::send_all(std::string_view bytes) {
    if (!is_open()) fail(WSAENOTCONN);
    const SOCKET s = static_cast<SOCKET>(handle_);
    // Set once, before the loop: a slow peer that takes a little at a time does not get a fresh
    // timeout with each piece.
    const auto deadline = Clock::now() + timeout_;
    while (!bytes.empty()) {
        // One call never asks for more than an int can count.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = ::send(s, bytes.data(), chunk, 0);
        if (sent != SOCKET_ERROR) {
            // send may take less than it was offered; the loop goes on with the rest. A buffer of
            // 2.5 MiB needs at least three calls, as each offers at most 1 MiB.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) fail(error);
        // The send buffer is full: wait until there is room, then offer the same bytes again.
        if (!wait_for(s, true, deadline)) fail(WSAETIMEDOUT);
    }
}

// Hands over whatever has arrived, without trying to fill the buffer. For a non-zero capacity, 0
// means the peer has finished sending.
std::size_t TcpConnection::receive(char* buffer, std::size_t capacity) {
    if (!is_open()) fail(WSAENOTCONN);
    const SOCKET s = static_cast<SOCKET>(handle_);
    const auto deadline = Clock::now() + timeout_;
    // recv takes an int, so a larger buffer is used only up to 1 MiB per call. Callers must go by
    // the returned count.
    const int chunk = static_cast<int>(std::min<std::size_t>(capacity, 1 << 20));
    for (;;) {
        const int got = ::recv(s, buffer, chunk, 0);
        if (got != SOCKET_ERROR) return static_cast<std::size_t>(got);
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) fail(error);
        if (!wait_for(s, false, deadline)) fail(WSAETIMEDOUT);
    }
}

// Lets the system choose by binding to port 0 on the loopback address, then asks which port it
// was. Nothing holds the port once the socket is closed here.
int free_local_port() {
    ensure_winsock();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) fail(WSAGetLastError());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int len = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) == SOCKET_ERROR) {
        // Read before closesocket, which may replace the thread's last error.
        const int error = WSAGetLastError();
        ::closesocket(s);
        fail(error);
    }
    ::closesocket(s);
    return ntohs(address.sin_port);
}

// The narrow C++ message would be in the ANSI code page: the wide one, converted.
TcpListener::TcpListener() {
    ensure_winsock();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) fail(WSAGetLastError());
    // No other program may take over the port while we listen on it.
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof address;
    // The zeroed port in `address` asks the system for a free one; getsockname then fills in the
    // number, in network byte order.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        ::listen(s, 16) == SOCKET_ERROR ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        ::closesocket(s);
        fail(error);
    }
    u_long nonblocking = 1;
    // A client can vanish between the wake-up in accept and the call to ::accept; on a blocking
    // listener that call would then hang until the next client came.
    ioctlsocket(s, FIONBIO, &nonblocking);
    handle_ = static_cast<std::uintptr_t>(s);
    port_ = ntohs(address.sin_port);
}

TcpListener::~TcpListener() {
    ::closesocket(static_cast<SOCKET>(handle_));
}

// Waits up to `wait` for a client; `io_timeout` is for the new connection's own sends and
// receives. No client in time and a failed ::accept both give a default-constructed connection,
// while a failing select throws.
TcpConnection TcpListener::accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout) {
    const SOCKET listener = static_cast<SOCKET>(handle_);
    if (!wait_for(listener, false, Clock::now() + wait)) return TcpConnection();
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        // Out of sockets the connection stays queued and the listener ready: a pause keeps the
        // caller's loop from taking a whole core until one is free again.
        const int error = WSAGetLastError();
        if (error == WSAEMFILE || error == WSAENOBUFS) Sleep(100);
        return TcpConnection();
    }
    // The accepted socket is a handle of its own: it must not be inherited either.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    return TcpConnection(static_cast<std::uintptr_t>(s), io_timeout);
}

// Takes the system's text for the code, without the line break it ends with, and converts it with
// narrow. A code the system has no text for still gives a message with its number.
std::string socket_error_text(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, so it is passed the
    // address of `buffer`, and LocalFree must release it. On failure n is 0 and `buffer` stays
    // null, which leads to the fallback below.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "Winsock error " + std::to_string(code);
    return platform::win32::narrow(message);
}

}  // namespace orvanta::net
