// The endpoint of a channel between processes of the same user on this machine. On POSIX it is a
// Unix-domain socket file readable and writable by its owner alone, inside a folder that is the
// owner's alone: other users cannot connect at all. On Windows it is a loopback TCP port, which every
// local process can reach: there the peers must prove who they are themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "net/tcp.hpp"

namespace orvanta::net {

class LocalListener {
  public:
    // POSIX: makes the folder of `socket_file` owner-only, removes what a former listener left there
    // and listens at that path. Windows: listens on a free loopback port; `socket_file` is not used.
    // Throws AppError with the system's text when it cannot listen.
    explicit LocalListener(const std::filesystem::path& socket_file);
    // Stops listening; on POSIX removes the socket file while it is still this listener's.
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // What a client hands to connect_local: the socket file's path, or the port as text.
    const std::string& address() const { return address_; }
    // As TcpListener::accept: the next connection, or an unopened one when none came within `wait`
    // (after a pause when the process is out of descriptors).
    TcpConnection accept(std::chrono::milliseconds wait, std::chrono::milliseconds io_timeout);

  private:
    std::string address_;
#ifdef _WIN32
    TcpListener tcp_;
#else
    std::uintptr_t handle_ = TcpConnection::INVALID_HANDLE;
    std::uintmax_t device_ = 0;  // the socket file as bound, to leave a later listener's file alone
    std::uintmax_t inode_ = 0;
#endif
};

// Connects to a LocalListener's address within `timeout`; sends and receives then wait at most that
// long until set_timeout changes it. Throws AppError with the system's text when nothing listens.
TcpConnection connect_local(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace orvanta::net
