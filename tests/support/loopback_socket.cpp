#include "support/loopback_socket.hpp"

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
#include <system_error>
#endif

namespace orvanta::testing::sockets {

namespace {

#ifdef _WIN32
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void ensure_started() {
    static Winsock winsock;
}
SOCKET native(Socket socket) {
    return static_cast<SOCKET>(socket);
}
#else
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
    if (::bind(native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(socket), backlog) != 0 ||
        ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        close(socket);
        return NONE;
    }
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
    while ((ready = ::poll(&entry, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return NONE;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

bool send_all(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        const int sent = ::send(native(socket), data, static_cast<int>(size), 0);
#else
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
    while ((got = ::recv(socket, buffer, capacity, 0)) < 0 && errno == EINTR) {
    }
    return static_cast<long>(got);
#endif
}

void close(Socket socket) {
    if (socket == NONE) return;
#ifdef _WIN32
    ::closesocket(native(socket));
#else
    ::close(socket);
#endif
}

#ifdef _WIN32
namespace {
std::string winsock_text(int error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "Winsock error " + std::to_string(error);
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr,
                                         0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}
}  // namespace

std::string refused_text() {
    return winsock_text(WSAECONNREFUSED);
}
std::string timed_out_text() {
    return winsock_text(WSAETIMEDOUT);
}
#else
std::string refused_text() {
    return std::system_category().message(ECONNREFUSED);
}
std::string timed_out_text() {
    return std::system_category().message(ETIMEDOUT);
}
#endif

}  // namespace orvanta::testing::sockets
