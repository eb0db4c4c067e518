// WebSocket framing and the DevTools command call used to read the verification browser's cookies.
#include "engines/devtools.hpp"

#include <algorithm>
#include <array>

#include "engines/platform_http.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

constexpr const char* INVALID_ADDRESS = ORV_TRANSLATE_NOOP("Douyin", "浏览器调试地址无效。");
constexpr const char* HANDSHAKE_REFUSED = ORV_TRANSLATE_NOOP("Douyin", "无法连接抖音验证窗口。");
constexpr const char* DISCONNECTED = ORV_TRANSLATE_NOOP("Douyin", "浏览器调试连接已断开。");
constexpr const char* CLOSED = ORV_TRANSLATE_NOOP("Douyin", "浏览器调试连接已关闭。");
constexpr const char* FRAME_TOO_LARGE =
    ORV_TRANSLATE_NOOP("Douyin", "浏览器调试消息过大（超过 64 MiB），已停止读取。");

constexpr unsigned char OPCODE_TEXT = 0x1;
constexpr unsigned char OPCODE_CLOSE = 0x8;

std::uint64_t big_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (unsigned char b : bytes) value = (value << 8) | b;
    return value;
}

void append_big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void apply_mask(std::string& payload, std::string_view key) {
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
}

}  // namespace

bool _local_port_open(int port) {
    if (port <= 0) return false;
    return net::tcp_probe("127.0.0.1", port, LOCAL_PORT_TIMEOUT);
}

std::string _websocket_read_exact(net::TcpConnection& connection, std::size_t size) {
    // The size is the peer's word: the buffer grows with the bytes that really come, so a frame that
    // announces megabytes and then ends costs no more than what it sent.
    constexpr std::size_t STEP = 64 * 1024;
    std::string out;
    std::size_t have = 0;
    while (have < size) {
        if (out.size() == have) out.resize(have + std::min(size - have, std::max(STEP, have)));
        const std::size_t got = connection.receive(out.data() + have, out.size() - have);
        if (got == 0) throw AppError(text::translate("Douyin", DISCONNECTED));
        have += got;
    }
    return out;
}

void _websocket_send_text(net::TcpConnection& connection, std::string_view text) {
    const std::uint64_t length = text.size();
    std::string frame;
    frame.reserve(text.size() + 14);
    frame.push_back(static_cast<char>(0x80 | OPCODE_TEXT));
    if (length < 126) {
        frame.push_back(static_cast<char>(0x80 | length));
    } else if (length < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        append_big_endian(frame, length, 2);
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        append_big_endian(frame, length, 8);
    }
    // A client must mask every frame with a key the peer cannot predict (RFC 6455, section 5.3).
    const std::string key = random_bytes(4);
    frame += key;
    std::string payload(text);
    apply_mask(payload, key);
    frame += payload;
    connection.send_all(frame);
}

std::string _websocket_receive_text(net::TcpConnection& connection) {
    for (;;) {
        const std::string header = _websocket_read_exact(connection, 2);
        const unsigned char opcode = static_cast<unsigned char>(header[0]) & 0x0F;
        const bool masked = (static_cast<unsigned char>(header[1]) & 0x80) != 0;
        std::uint64_t length = static_cast<unsigned char>(header[1]) & 0x7F;
        if (length == 126) {
            length = big_endian(_websocket_read_exact(connection, 2));
        } else if (length == 127) {
            length = big_endian(_websocket_read_exact(connection, 8));
        }
        // Checked before the payload is read: the length is the peer's word, not a fact.
        if (length > MAX_WEBSOCKET_FRAME_BYTES) throw AppError(text::translate("Douyin", FRAME_TOO_LARGE));
        const std::string key = masked ? _websocket_read_exact(connection, 4) : std::string();
        std::string payload =
            length ? _websocket_read_exact(connection, static_cast<std::size_t>(length)) : "";
        if (masked) apply_mask(payload, key);
        if (opcode == OPCODE_TEXT) return text::sanitize(payload);
        if (opcode == OPCODE_CLOSE) throw AppError(text::translate("Douyin", CLOSED));
        // Continuation, binary, ping and pong frames carry nothing we asked for; pings go unanswered.
    }
}

Json _cdp_call(std::string_view websocket_url, std::string_view method, const Json& params) {
    const url::Parts address = url::split(websocket_url);
    if (address.scheme != "ws" || address.hostname.empty() || address.bad_ipv6)
        throw AppError(text::translate("Douyin", INVALID_ADDRESS));
    int port = 80;
    if (address.port) {
        const auto number = url::port_number(address);
        if (!number) throw AppError(text::translate("Douyin", INVALID_ADDRESS));
        port = *number;
    }
    // An empty path is no valid request target; the server's root is what such an address means.
    std::string target = address.path.empty() ? "/" : address.path;
    if (!address.query.empty()) target += "?" + address.query;
    // An IPv6 literal needs its brackets back in the Host line, or the port would read as part of it.
    const bool ipv6 = address.hostname.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address.hostname + "]" : address.hostname;
    const std::string key = base64::encode(random_bytes(16));

    net::TcpConnection connection =
        net::TcpConnection::connect(address.hostname, port, DEVTOOLS_CONNECT_TIMEOUT);
    connection.set_timeout(DEVTOOLS_IO_TIMEOUT);
    connection.send_all("GET " + target + " HTTP/1.1\r\n" + "Host: " + host + ":" + std::to_string(port) +
                        "\r\n" + "Upgrade: websocket\r\n" + "Connection: Upgrade\r\n" +
                        "Sec-WebSocket-Key: " + key + "\r\n" + "Sec-WebSocket-Version: 13\r\n" + "\r\n");

    std::string response;
    std::array<char, 4096> piece{};
    while (response.find("\r\n\r\n") == std::string::npos) {
        // An answer that never ends its headers is no WebSocket handshake.
        if (response.size() > MAX_WEBSOCKET_HANDSHAKE_BYTES)
            throw AppError(text::translate("Douyin", HANDSHAKE_REFUSED));
        const std::size_t got = connection.receive(piece.data(), piece.size());
        if (got == 0) throw AppError(text::translate("Douyin", DISCONNECTED));
        response.append(piece.data(), got);
    }
    const std::string status_line = response.substr(0, response.find("\r\n"));
    if (status_line.find(" 101 ") == std::string::npos)
        throw AppError(text::translate("Douyin", HANDSHAKE_REFUSED));

    Json command = Json::object();
    command["id"] = 1;
    command["method"] = std::string(method);
    command["params"] = params.is_null() ? Json::object() : params;
    _websocket_send_text(connection, json::dump_line(command));

    for (;;) {
        const Json message = parse_json_or_throw(_websocket_receive_text(connection));
        const Json* id = json::get(message, "id");
        if (!id || !id->is_number() || *id != 1) continue;  // events and answers to other commands
        if (const Json* error = json::non_empty(message, "error")) throw AppError(json::as_text(error));
        const Json* result = json::non_empty(message, "result");
        return result ? *result : Json::object();
    }
}

}  // namespace orvanta
