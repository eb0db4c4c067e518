// TCP helpers over the system's sockets.
#pragma once

#include <chrono>
#include <string>

namespace orvanta::net {

// True when a TCP connection to host:port can be opened within `timeout` per address tried; the
// connection is closed at once. Refused, timed out, unresolvable or any other socket error → false.
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace orvanta::net
