// The DevTools WebSocket client against a loopback peer of our own whose frames are written by hand:
// length forms and masking both ways, the handshake, skipped frames, closes and hostile lengths.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engines/devtools.hpp"
#include "net/tcp.hpp"
#include "support/loopback_socket.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_env.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace orvanta {
namespace {

// Expected error texts, compared whole with what the client reports, so a change of wording on
// either side fails the tests below.
constexpr const char* INVALID_ADDRESS = "浏览器调试地址无效。";
constexpr const char* HANDSHAKE_REFUSED = "无法连接抖音验证窗口。";
constexpr const char* DISCONNECTED = "浏览器调试连接已断开。";
constexpr const char* CLOSED = "浏览器调试连接已关闭。";
constexpr const char* FRAME_TOO_LARGE = "浏览器调试消息过大（超过 64 MiB），已停止读取。";

// Opcodes are the low four bits of a frame's first byte. With the final bit 0x80 added, a text
// frame starts with 0x81, a close frame with 0x88 and a ping with 0x89.
constexpr unsigned char TEXT = 0x1;
constexpr unsigned char BINARY = 0x2;
constexpr unsigned char CLOSE = 0x8;
constexpr unsigned char PING = 0x9;
constexpr unsigned char PONG = 0xA;

// A frame as the browser writes it: final, with the shortest length form, masked only when given a key.
std::string server_frame(unsigned char opcode, std::string_view payload, std::string_view key = "") {
    std::string out(1, static_cast<char>(0x80 | opcode));
    // The top bit of the second byte says that a four-byte key follows the length; the other seven
    // bits hold the length code. A masked payload of 5 bytes therefore gives 0x85.
    const unsigned char mask_bit = key.empty() ? 0 : 0x80;
    const std::uint64_t n = payload.size();
    // Up to 125 the length is its own code; 126 and 127 announce 2 or 8 length bytes, highest byte
    // first. A payload of 300 bytes is written as 126, 0x01, 0x2C.
    if (n < 126) {
        out.push_back(static_cast<char>(mask_bit | n));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(mask_bit | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    out += key;
    // The key repeats every four bytes, so payload byte 5 is combined with key[1]. Without a key
    // the bytes go out unchanged.
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(key.empty() ? payload[i] : static_cast<char>(payload[i] ^ key[i % 4]));
    return out;
}

std::string text_frame(const Json& message, std::string_view key = "") {
    return server_frame(TEXT, json::dump_line(message), key);
}

// Only the header of a text frame that announces `length` bytes in the 8-byte form.
std::string announced_frame(std::uint64_t length) {
    // No payload follows, so a test can claim any length without sending it. The long form is used
    // even for small values: 65536 becomes 127 and then 00 00 00 00 00 01 00 00.
    std::string out = {static_cast<char>(0x81), static_cast<char>(127)};
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out;
}

// One frame as the client wrote it. The raw length code is kept beside the payload because the
// size alone would not show which length form was chosen, and both payload forms are kept so a
// test can see that masking changed the bytes.
struct ClientFrame {
    unsigned char first = 0;
    bool masked = false;
    unsigned length_code = 0;
    std::string key;
    std::string wire_payload;  // as sent
    std::string payload;       // unmasked
};

// The accepted end of one connection, read and written by a peer's script.
class PeerSide {
  public:
    // Takes over the socket and closes it on destruction. Copying is deleted because two copies
    // would close the same handle.
    explicit PeerSide(testing::sockets::Socket socket) : socket_(socket) {}
    ~PeerSide() { testing::sockets::close(socket_); }
    PeerSide(const PeerSide&) = delete;
    PeerSide& operator=(const PeerSide&) = delete;

    // TCP may deliver several frames in one piece or one frame in several. Reading continues until
    // enough is buffered, and whatever lies beyond `size` stays in buffered_ for the next call.
    std::string read_exact(std::size_t size) {
        while (buffered_.size() < size) fill();
        std::string out = buffered_.substr(0, size);
        buffered_.erase(0, size);
        return out;
    }

    // The opening handshake up to and including its empty line.
    std::string read_request() {
        // The search starts from the beginning after every fill, so an end marker split across two
        // pieces is still found. Bytes after the empty line stay buffered for read_frame().
        std::size_t end;
        while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) fill();
        return read_exact(end + 4);
    }

    // Takes the frame apart in wire order: two header bytes, the extended length if there is one,
    // the key if the mask bit is set, then the payload. It accepts unmasked frames too, leaving it
    // to the tests to insist on masking.
    ClientFrame read_frame() {
        ClientFrame frame;
        const std::string header = read_exact(2);
        frame.first = static_cast<unsigned char>(header[0]);
        frame.masked = (static_cast<unsigned char>(header[1]) & 0x80) != 0;
        frame.length_code = static_cast<unsigned char>(header[1]) & 0x7F;
        std::uint64_t length = frame.length_code;
        if (length >= 126) {
            length = 0;
            // The loop variable is unsigned so that bytes from 0x80 up are not sign-extended into
            // the length. The bytes 0x01 0x2C give (1 << 8) | 44 = 300.
            for (unsigned char b : read_exact(frame.length_code == 126 ? 2 : 8)) length = (length << 8) | b;
        }
        if (frame.masked) frame.key = read_exact(4);
        frame.wire_payload = read_exact(static_cast<std::size_t>(length));
        frame.payload = frame.wire_payload;
        // XOR with the same key undoes the masking, so this mirrors the loop in server_frame().
        if (frame.masked)
            for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= frame.key[i % 4];
        return frame;
    }

    void write(std::string_view bytes) {
        // The exception ends the script; Peer::serve() catches it and keeps its text for
        // problem().
        if (!testing::sockets::send_all(socket_, bytes.data(), bytes.size()))
            throw std::runtime_error("peer write: the client went away");
    }

  private:
    void fill() {
        char piece[65536];
        const long got = testing::sockets::receive_some(socket_, piece, sizeof piece);
        // Zero and negative results are treated alike: in both cases the bytes the script is
        // waiting for will not come.
        if (got <= 0)
            throw std::runtime_error("the client went away before the peer had read what it expected");
        buffered_.append(piece, static_cast<std::size_t>(got));
    }

    testing::sockets::Socket socket_;
    std::string buffered_;
};

// A loopback WebSocket peer: accepts one connection on its own thread and runs `script` on it. The
// thread is joined by finish() or, at the latest, by the destructor; results may be read after it.
class Peer {
  public:
    using Script = std::function<void(PeerSide&)>;

    // The listener is open and port_ is set before the thread starts, so a test can connect as
    // soon as the constructor returns. If listening fails, the exception leaves before there is a
    // thread to join.
    explicit Peer(Script script) : script_(std::move(script)) {
        listener_ = testing::sockets::listen_loopback(4, port_);
        if (listener_ == testing::sockets::NONE)
            throw std::runtime_error("the test peer cannot listen on loopback");
        thread_ = std::thread([this] { serve(); });
    }
    ~Peer() { finish(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/devtools/browser/0f1e2d3c") const {
        return "ws://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // Stops waiting for a client that never came and joins the thread. A client already queued by
    // the kernel is still served: the thread looks at the listener before it looks at the stop signal.
    void finish() {
        // A thread can be joined only once, so the destructor's call after an explicit finish()
        // skips this block.
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        // The listener is closed only after the join, because serve() uses it until it has
        // accepted or given up.
        testing::sockets::close(listener_);
        listener_ = testing::sockets::NONE;
    }

    bool accepted() const { return accepted_; }
    // What went wrong inside the script; empty when it ran to its end.
    const std::string& problem() const { return problem_; }

  private:
    void serve() {
        testing::sockets::Socket socket = testing::sockets::NONE;
        while (socket == testing::sockets::NONE) {
            // The stop signal is sampled before the wait and acted on after it. If it is set
            // during a wait, the loop makes one more pass, so a connection queued by then is still
            // picked up.
            const bool stopping = stop_;
            socket = testing::sockets::accept_within(listener_, std::chrono::milliseconds(20));
            if (stopping) break;
        }
        if (socket == testing::sockets::NONE) return;
        accepted_ = true;
        // Lives until serve() returns, so the connection closes as soon as the script ends. The
        // tests for lost connections rely on this: a script that simply returns is a peer that
        // leaves.
        PeerSide side(socket);
        // An exception that escaped the thread function would terminate the whole test program, so
        // it is turned into a text the test can check.
        try {
            script_(side);
        } catch (const std::exception& error) {
            problem_ = error.what();
        }
    }

    Script script_;
    testing::sockets::Socket listener_ = testing::sockets::NONE;
    // Atomic because the test's thread sets it while the peer's thread polls it. accepted_ and
    // problem_ are plain members, which is why they are read only after finish(): the join makes
    // the peer's writes visible.
    std::atomic<bool> stop_ = false;
    int port_ = 0;
    bool accepted_ = false;
    std::string problem_;
    std::thread thread_;
};

// Returns the header's value up to the carriage return, or an empty string when the request has no
// such header. The name must match exactly, including case, and stand at the start of a line.
std::string handshake_key(const std::string& request) {
    std::smatch match;
    if (!std::regex_search(request, match, std::regex("\r\nSec-WebSocket-Key: ([^\r]*)\r\n"))) return "";
    return match[1];
}

// The answer a DevTools endpoint gives to a good handshake.
std::string switching_protocols(const std::string& request) {
    // The WebSocket protocol fixes this suffix: the accept value is the Base64 form of the SHA-1
    // digest of the client's key text followed by it. The key is used as sent, not decoded first.
    const std::string seed = handshake_key(request) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    // The digest is passed with its size because it is binary and may contain zero bytes; its 20
    // bytes become 28 Base64 characters.
    return "HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           base64::encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) +
           "\r\n\r\n";
}

// A browser that accepts the handshake, reads the command and then writes `replies` as they are.
Peer::Script answering(std::vector<std::string> replies, std::string* request = nullptr,
                       ClientFrame* command = nullptr) {
    // The two pointers are captured as they are and written on the peer's thread, so their targets
    // must outlive the peer and be read only after finish(). The replies are moved into the
    // script, which then owns them.
    return [replies = std::move(replies), request, command](PeerSide& side) {
        const std::string seen = side.read_request();
        if (request) *request = seen;
        side.write(switching_protocols(seen));
        // Replies are held back until the command has arrived. After the last one the script
        // returns and the connection closes, so an empty list means a peer that leaves without
        // answering.
        const ClientFrame frame = side.read_frame();
        if (command) *command = frame;
        for (const std::string& reply : replies) side.write(reply);
    };
}

// Gives a bare TCP connection with no handshake, so the frame tests can call the send and receive
// functions directly. The I/O timeout keeps a missing reply from blocking a test forever.
net::TcpConnection connect_to(const Peer& peer) {
    net::TcpConnection connection =
        net::TcpConnection::connect("127.0.0.1", peer.port(), DEVTOOLS_CONNECT_TIMEOUT);
    connection.set_timeout(DEVTOOLS_IO_TIMEOUT);
    return connection;
}

// Plain letters in steps of seven (a, h, o, v, c and so on), repeating only after 26 bytes. Lost
// or shifted bytes thus show up in a comparison, and the text is valid UTF-8 that needs no repair.
std::string filler(std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>('a' + (i * 7) % 26));
    return out;
}

// Includes non-ASCII names and values, so comparing the result also shows that UTF-8 text survives
// the trip.
const Json COOKIES =
    Json::parse(R"({"cookies": [{"name": "sessionid", "value": "3f2a", "domain": ".example.com"},
                                                 {"name": "标记", "value": "值", "domain": ".example.com"}]})");

TEST(DevToolsFrames, BothDirectionsUseTheLengthFormThePayloadNeeds) {
    struct Case {
        std::size_t size;
        unsigned length_code;
    };
    // Sizes on both sides of each change of form: 125 is the last one-byte length, 126 the first
    // with two bytes, 65535 the last that fits them and 65536 the first that needs eight.
    for (const Case& c : {Case{0, 0}, Case{125, 125}, Case{126, 126}, Case{65535, 126}, Case{65536, 127}}) {
        SCOPED_TRACE(c.size);
        const std::string payload = filler(c.size);
        ClientFrame sent;
        std::string received;
        {
            // The script writes to `sent` through a reference, so that variable is declared
            // outside this block and checked only after the peer has been joined.
            Peer peer([&](PeerSide& side) {
                sent = side.read_frame();
                side.write(server_frame(TEXT, payload));
            });
            net::TcpConnection connection = connect_to(peer);
            _websocket_send_text(connection, payload);
            received = _websocket_receive_text(connection);
            connection.close();
            peer.finish();
            ASSERT_EQ(peer.problem(), "");
        }
        EXPECT_EQ(sent.first, 0x81);
        EXPECT_TRUE(sent.masked);
        EXPECT_EQ(sent.length_code, c.length_code);
        EXPECT_EQ(sent.key.size(), 4u);
        EXPECT_EQ(sent.payload, payload);
        // An empty payload is the same masked or not, so the comparison would fail for size 0. The
        // other sizes here are all 125 or more.
        if (c.size >= 16) {
            EXPECT_NE(sent.wire_payload, payload) << "the payload went out unmasked";
        }
        EXPECT_EQ(received, payload);
    }
}

TEST(DevToolsFrames, EveryFrameGetsItsOwnMaskingKey) {
    std::vector<ClientFrame> frames;
    Peer peer([&](PeerSide& side) {
        for (int i = 0; i < 4; ++i) frames.push_back(side.read_frame());
    });
    {
        // The block closes the client's end before finish() waits for the script. If fewer than
        // four frames went out, the peer then sees the end of the connection and reports a problem
        // instead of hanging.
        net::TcpConnection connection = connect_to(peer);
        for (int i = 0; i < 4; ++i) _websocket_send_text(connection, "{\"id\": 1}");
    }
    peer.finish();
    ASSERT_EQ(peer.problem(), "");
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].payload, "{\"id\": 1}");
        // The payloads are identical, so a repeated key would make two frames the same on the
        // wire. Each of the six pairs is compared once.
        for (std::size_t j = i + 1; j < frames.size(); ++j) EXPECT_NE(frames[i].key, frames[j].key);
    }
}

TEST(DevToolsFrames, ReceivingSkipsOtherFramesUnmasksAndRepairsText) {
    Peer peer([](PeerSide& side) {
        side.write(server_frame(PING, "are you there"));
        side.write(server_frame(PONG, ""));
        // At 300 bytes this frame uses the two-byte length form. Skipping it must consume the
        // whole payload, or the next header would be read from the middle of the filler.
        side.write(server_frame(BINARY, filler(300)));
        // The key's length is given explicitly because its third byte is zero and would otherwise
        // end the string. The lone 0xFF is never valid in UTF-8, which gives the receiver
        // something to repair.
        side.write(server_frame(TEXT, "验证\xff完成", std::string_view("\x1f\x8b\x00\xc4", 4)));
    });
    std::string received;
    {
        net::TcpConnection connection = connect_to(peer);
        received = _websocket_receive_text(connection);
    }
    peer.finish();
    ASSERT_EQ(peer.problem(), "");
    // EF BF BD is U+FFFD, the replacement character, standing in for the one bad byte while the
    // text around it is kept.
    EXPECT_EQ(received, "验证\xEF\xBF\xBD完成");
}

TEST(DevToolsCall, SendsTheHandshakeAndCommandAndReturnsTheAnswer) {
    std::string request;
    ClientFrame command;
    Json result;
    Peer peer(answering({text_frame({{"id", 1}, {"result", COOKIES}})}, &request, &command));
    // Upper-case schemes are still WebSocket addresses; the query belongs to the request target.
    const std::string address =
        "WS://127.0.0.1:" + std::to_string(peer.port()) + "/devtools/browser/ab-12?x=1";
    result = _cdp_call(address, "Storage.getCookies");
    // Joins the peer's thread, after which `request` and `command` may be read here.
    peer.finish();
    ASSERT_EQ(peer.problem(), "");

    const std::string key = handshake_key(request);
    const auto key_bytes = base64::decode(key);
    ASSERT_TRUE(key_bytes.has_value()) << key;
    // The protocol asks for a key of 16 random bytes, sent in Base64. The value differs from call
    // to call, so the test checks its size and puts the key it found into the expected request.
    EXPECT_EQ(key_bytes->size(), 16u);
    // The whole request is compared, which pins the order and spelling of the headers and shows
    // that the query string stays in the request target.
    EXPECT_EQ(request,
              "GET /devtools/browser/ab-12?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                  "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_TRUE(command.masked);
    EXPECT_EQ(command.first, 0x81);
    // With no params given, the command still carries an empty object.
    EXPECT_EQ(command.payload, R"({"id": 1, "method": "Storage.getCookies", "params": {}})");
    EXPECT_EQ(result, COOKIES);
}

TEST(DevToolsCall, EachCallSendsAFreshHandshakeKeyAndTheGivenParams) {
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        std::string request;
        ClientFrame command;
        Peer peer(answering({text_frame({{"id", 1}, {"result", {{"ok", true}}}})}, &request, &command));
        EXPECT_EQ(_cdp_call(peer.url(), "Target.createTarget", {{"url", "about:blank"}, {"标题", "页"}}),
                  Json({{"ok", true}}));
        peer.finish();
        ASSERT_EQ(peer.problem(), "");
        // The command is compared as text, so the order of the members and the unescaped non-ASCII
        // key are checked as well.
        EXPECT_EQ(
            command.payload,
            R"({"id": 1, "method": "Target.createTarget", "params": {"url": "about:blank", "标题": "页"}})");
        keys.push_back(handshake_key(request));
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST(DevToolsCall, AnswersAfterOtherTrafficOrMaskedOrEmptyAreRead) {
    const std::string event = json::dump_line({{"method", "Target.targetCreated"}, {"params", {{"x", 1}}}});
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        Json expected;
    };
    // In the first case neither id 2 nor the string "1" may be taken for the numeric id 1; the
    // `wrong` results would reveal which one was. The later cases expect an empty object for a
    // missing result, and an empty error object to count as no error.
    const std::vector<Case> cases = {
        {"events, a ping and another answer first",
         {server_frame(TEXT, event), server_frame(PING, "p"),
          text_frame({{"id", 2}, {"result", {{"wrong", 1}}}}),
          text_frame({{"id", "1"}, {"result", {{"wrong", 2}}}}),
          text_frame({{"id", 1}, {"result", COOKIES}})},
         COOKIES},
        {"masked answer",
         {text_frame({{"id", 1}, {"result", COOKIES}}, std::string_view("\xa5\x00\x7f\x3c", 4))},
         COOKIES},
        {"answer without result", {text_frame({{"id", 1}})}, Json::object()},
        {"answer with an empty error",
         {text_frame({{"id", 1}, {"error", Json::object()}, {"result", COOKIES}})},
         COOKIES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(answering(c.replies));
        EXPECT_EQ(_cdp_call(peer.url(), "Storage.getCookies"), c.expected);
        peer.finish();
        EXPECT_EQ(peer.problem(), "");
    }
}

TEST(DevToolsCall, FailuresAfterTheHandshakeCarryTheirMessage) {
    const std::uint64_t bound = MAX_WEBSOCKET_FRAME_BYTES;
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string message;
    };
    // An error object is reported as its JSON text and an error string as it stands. The close
    // payload 0x03E8 is status 1000. The cut-off frame announces 10 payload bytes (0x0A) but
    // carries 5, so its 7 bytes end inside the payload.
    const std::vector<Case> cases = {
        {"error member",
         {text_frame({{"id", 1}, {"error", {{"code", -32601}, {"message", "未找到方法"}}}})},
         R"({"code": -32601, "message": "未找到方法"})"},
        {"error text", {text_frame({{"id", 1}, {"error", "Target closed"}})}, "Target closed"},
        {"close frame before the answer",
         {server_frame(TEXT, "{\"method\": \"x\"}"), server_frame(CLOSE, "\x03\xe8")},
         CLOSED},
        {"peer leaves without an answer", {}, DISCONNECTED},
        {"peer leaves inside a frame", {std::string("\x81\x0a{\"id\"", 7)}, DISCONNECTED},
        // Lengths beyond the bound fail before any payload is read (the peer sends none and leaves, so
        // a client that tried would report the lost connection instead); at the bound it still reads.
        {"frame one byte over the bound", {announced_frame(bound + 1)}, FRAME_TOO_LARGE},
        {"frame of 2^63 - 1 bytes", {announced_frame(~std::uint64_t{0} >> 1)}, FRAME_TOO_LARGE},
        {"frame with the length's top bit set", {announced_frame(~std::uint64_t{0})}, FRAME_TOO_LARGE},
        {"ping over the bound",
         {server_frame(PING, "").substr(0, 1) + announced_frame(bound + 1).substr(1)},
         FRAME_TOO_LARGE},
        {"frame exactly at the bound", {announced_frame(bound)}, DISCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(answering(c.replies));
        EXPECT_EQ(testing::error_message([&] { _cdp_call(peer.url(), "Storage.getCookies"); }), c.message);
        peer.finish();
        EXPECT_EQ(peer.problem(), "");
    }
}

TEST(DevToolsCall, AMessageThatIsNotJsonFailsWithTheReadersText) {
    Peer peer(answering({server_frame(TEXT, "<html>not json</html>")}));
    const std::string message = testing::error_message([&] { _cdp_call(peer.url(), "Storage.getCookies"); });
    peer.finish();
    EXPECT_EQ(peer.problem(), "");
    // Only a fragment is checked, since the rest of the message comes from the JSON reader.
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
}

TEST(DevToolsCall, HandshakeAnswersOtherThanSwitchingProtocolsFail) {
    struct Case {
        const char* name;
        std::string answer;
        std::string message;
    };
    const std::string status = "HTTP/1.1 101 Switching Protocols\r\n";
    // A finished answer whose status line lacks 101, or headers that outgrow the bound, count as a
    // refusal. A connection that ends before the empty line counts as lost, even when the status
    // line already said 101.
    const std::vector<Case> cases = {
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", HANDSHAKE_REFUSED},
        {"101 only in a later header", "HTTP/1.1 200 OK\r\nX-Note: 101 \r\n\r\n", HANDSHAKE_REFUSED},
        // One byte over the bound and no more, so the client reads everything before it gives up.
        {"headers that never end",
         (status + std::string(MAX_WEBSOCKET_HANDSHAKE_BYTES + 1, 'x'))
             .substr(0, MAX_WEBSOCKET_HANDSHAKE_BYTES + 1),
         HANDSHAKE_REFUSED},
        {"closed in the middle of the status line", "HTTP/1.1 101 Swit", DISCONNECTED},
        {"closed before the empty line", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n",
         DISCONNECTED},
        {"closed without a word", "", DISCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer([&](PeerSide& side) {
            // The request is read in full before the answer goes out, so a failure comes from the
            // answer and not from a peer that left too early.
            side.read_request();
            side.write(c.answer);
        });
        EXPECT_EQ(testing::error_message([&] { _cdp_call(peer.url(), "Storage.getCookies"); }), c.message);
        peer.finish();
        EXPECT_EQ(peer.problem(), "");
    }
}

TEST(DevToolsCall, AddressesThatAreNotWebSocketFailBeforeConnecting) {
    Peer peer([](PeerSide&) {});
    const std::string port = std::to_string(peer.port());
    // Other schemes, a missing host, a missing scheme, a port with trailing letters and an empty
    // string. Wherever an address has a port it is the live peer's, so a client that connected
    // anyway would be noticed.
    for (const std::string& address : std::vector<std::string>{
             "http://127.0.0.1:" + port + "/devtools/browser/x",
             "wss://127.0.0.1:" + port + "/devtools/browser/x", "ws:///devtools/browser/x",
             "ws://:" + port + "/devtools/browser/x", "127.0.0.1:" + port,
             "ws://127.0.0.1:" + port + "x/devtools/browser/x", std::string()}) {
        EXPECT_EQ(testing::error_message([&] { _cdp_call(address, "Storage.getCookies"); }), INVALID_ADDRESS)
            << address;
    }
    peer.finish();
    // finish() looks at the listener once more before the thread stops, so even a connection still
    // waiting in the queue would have set this flag.
    EXPECT_FALSE(peer.accepted());
}

TEST(DevToolsCall, ARefusedConnectionReportsTheSystemsText) {
    const int port = testing::closed_port();
    EXPECT_EQ(
        testing::error_message([&] { _cdp_call("ws://127.0.0.1:" + std::to_string(port) + "/x", "M"); }),
        testing::sockets::refused_text());
}

TEST(DevToolsTcp, LocalPortProbeAnswersOnlyForAListeningPort) {
    testing::TcpListener live;
    EXPECT_TRUE(_local_port_open(live.port()));
    // A closed port and numbers that are no usable port must all give a plain false, not an
    // exception.
    EXPECT_FALSE(_local_port_open(testing::closed_port()));
    EXPECT_FALSE(_local_port_open(0));
    EXPECT_FALSE(_local_port_open(-1));
}

TEST(DevToolsTcp, ASilentPeerEndsAReceiveWithTheSystemsTimeoutText) {
    testing::TcpListener silent;  // the kernel accepts, nobody ever writes
    net::TcpConnection connection =
        net::TcpConnection::connect("127.0.0.1", silent.port(), std::chrono::milliseconds(2000));
    // Set after connecting, so the short limit applies to the receive below and not to the
    // connection attempt, which has its own 2000 ms.
    connection.set_timeout(std::chrono::milliseconds(50));
    char byte;
    EXPECT_EQ(testing::error_message([&] { connection.receive(&byte, 1); }),
              testing::sockets::timed_out_text());
    connection.close();
    EXPECT_FALSE(connection.is_open());
}

TEST(DevToolsTcp, FreeLocalPortCanBeBoundOnLoopback) {
    const int port = net::free_local_port();
    ASSERT_GT(port, 0);
    ASSERT_LE(port, 65535);
    int bound = 0;
    // Binding the port is the real proof that it was free. `bound` starts at 0 and receives the
    // port actually in use, which must be the one asked for.
    const testing::sockets::Socket socket = testing::sockets::listen_loopback(1, bound, port);
    EXPECT_NE(socket, testing::sockets::NONE);
    EXPECT_EQ(bound, port);
    testing::sockets::close(socket);
}

}  // namespace
}  // namespace orvanta
