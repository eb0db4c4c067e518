// The local channel on Windows: a loopback TCP port. Every local process can connect to it; the
// channel's own greeting keeps out whoever does not know its key.
#include <exception>
#include <string>

#include "net/local_socket.hpp"
#include "util/errors.hpp"
#include "util/translate.hpp"

namespace orvanta::net {

LocalListener::LocalListener(const std::filesystem::path&) {
    address_ = std::to_string(tcp_.port());
}

LocalListener::~LocalListener() = default;

TcpConnection LocalListener::accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout) {
    return tcp_.accept(wait, io_timeout);
}

TcpConnection connect_local(const std::string& address, std::chrono::milliseconds timeout) {
    int port = 0;
    try {
        port = std::stoi(address);
    } catch (const std::exception&) {
        port = 0;
    }
    if (port <= 0 || port > 65535)
        throw AppError(text::arg(text::translate("Network", "本地通道的地址无效：%1"), address));
    return TcpConnection::connect("127.0.0.1", port, timeout);
}

}  // namespace orvanta::net
