// The DevTools WebSocket frame reader on a real loopback connection: the input is every byte the
// browser sends after the handshake, followed by the end of the connection. Each message read is
// parsed as the command call parses it.
#include <chrono>
#include <cstdint>
#include <memory>

#include "engines/devtools.hpp"
#include "engines/platform_http.hpp"
#include "fuzz_support.hpp"
#include "net/tcp.hpp"

using namespace orvanta;

namespace {

// Sent at once before anything is read: more than the loopback buffers hold would wait forever.
constexpr std::size_t LARGEST_INPUT = 256 * 1024;
constexpr std::chrono::milliseconds WAIT{2000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > LARGEST_INPUT) return 0;
    static net::TcpListener listener;
    net::TcpConnection browser = net::TcpConnection::connect("127.0.0.1", listener.port(), WAIT);
    net::TcpConnection reader = listener.accept(WAIT, WAIT);
    browser.send_all(fuzz::bytes(data, size));
    browser.close();
    fuzz::allow_app_errors([&] {
        // Ends with "disconnected" once the input is used up, or earlier with the reader's own error.
        for (;;) parse_json_or_throw(_websocket_receive_text(reader));
    });
    return 0;
}
