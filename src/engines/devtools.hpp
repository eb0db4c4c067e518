// The browser's DevTools connection: a minimal WebSocket client (text frames only, our own framing)
// with one command call on top, and the local port probe that tells whether the browser runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/tcp.hpp"
#include "util/json.hpp"

namespace orvanta {

inline constexpr std::chrono::milliseconds LOCAL_PORT_TIMEOUT{300};
inline constexpr std::chrono::milliseconds DEVTOOLS_CONNECT_TIMEOUT{6000};
inline constexpr std::chrono::milliseconds DEVTOOLS_IO_TIMEOUT{8000};
// The browser announces each frame's length and we read that many bytes, so a frame longer than this
// is refused before anything is allocated for it. A whole profile's cookies stay far below it.
inline constexpr std::uint64_t MAX_WEBSOCKET_FRAME_BYTES = std::uint64_t{64} << 20;
// The same reasoning for the handshake answer, which a browser keeps to a few hundred bytes.
inline constexpr std::size_t MAX_WEBSOCKET_HANDSHAKE_BYTES = 64 * 1024;

// True exactly when something accepts a TCP connection on 127.0.0.1:port within 0.3 s; a port of 0
// (none remembered) is false without any attempt.
bool _local_port_open(int port);

// Exactly `size` bytes; "浏览器调试连接已断开。" when the peer closes first.
std::string _websocket_read_exact(net::TcpConnection& connection, std::size_t size);
// One final, masked text frame with a fresh masking key.
void _websocket_send_text(net::TcpConnection& connection, std::string_view text);
// The next text message (invalid UTF-8 replaced); other frames are read and dropped, a close frame
// fails with "浏览器调试连接已关闭。".
std::string _websocket_receive_text(net::TcpConnection& connection);

// Sends {"id": 1, "method", "params"} over a fresh connection to the ws:// address and returns the
// answer's "result" (an empty object when it has none). Null params are sent as an empty object.
Json _cdp_call(std::string_view websocket_url, std::string_view method, const Json& params = Json::object());

}  // namespace orvanta
