// A loopback TCP listener for tests: accepts connections in the kernel backlog, serves nothing.
#pragma once

#include "support/loopback_socket.hpp"

namespace orvanta::testing {

class TcpListener {
  public:
    TcpListener() { socket_ = sockets::listen_loopback(16, port_); }
    ~TcpListener() { close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return port_; }
    void close() {
        sockets::close(socket_);
        socket_ = sockets::NONE;
    }

  private:
    sockets::Socket socket_ = sockets::NONE;
    int port_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
inline int closed_port() {
    TcpListener listener;
    const int port = listener.port();
    listener.close();
    return port;
}

}  // namespace orvanta::testing
