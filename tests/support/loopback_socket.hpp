// Plain loopback sockets for test peers, the same on POSIX and Winsock: listen, accept, send, receive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvanta::testing::sockets {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
#else
using Socket = int;
#endif
// Both systems spell "no socket" as all bits set.
inline constexpr Socket NONE = static_cast<Socket>(~std::uintptr_t{0});

// A listening socket on 127.0.0.1 (port 0: any free port); NONE when it cannot be made. `port` gets
// the port it listens on.
Socket listen_loopback(int backlog, int& port, int fixed_port = 0);
// The next connection waiting on the listener, or NONE when none comes within `wait`.
Socket accept_within(Socket listener, std::chrono::milliseconds wait);
// Sends all bytes; false when the connection failed.
bool send_all(Socket socket, const char* data, std::size_t size);
// Receives up to `capacity` bytes; 0 when the peer closed, negative on failure.
long receive_some(Socket socket, char* buffer, std::size_t capacity);
void close(Socket socket);

// The system's own texts for a refused and for a timed-out connection, as the program's TCP errors
// carry them.
std::string refused_text();
std::string timed_out_text();

}  // namespace orvanta::testing::sockets
