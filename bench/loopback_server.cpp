// The generated-file server: cpp-httplib with a content provider that repeats a random pattern block.
#include "loopback_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace orvanta::bench {

namespace {

constexpr std::size_t PATTERN_BYTES = 1024 * 1024;

// Pseudo-random bytes rather than zeros, so that nothing on the way can take a shortcut over them.
std::shared_ptr<const std::vector<char>> make_pattern() {
    auto pattern = std::make_shared<std::vector<char>>(PATTERN_BYTES);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (char& byte : *pattern) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return pattern;
}

}  // namespace

GeneratedFileServer::GeneratedFileServer(std::string path, std::uint64_t size)
    : path_(std::move(path)), server_(std::make_unique<httplib::Server>()) {
    // A client writing a large file may pause on its disk for a while; the server waits for it.
    server_->set_write_timeout(std::chrono::seconds(120));
    server_->set_read_timeout(std::chrono::seconds(120));
    auto pattern = make_pattern();
    server_->Get(path_, [pattern, size](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content_provider(
            static_cast<std::size_t>(size), "application/octet-stream",
            [pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t at = offset % pattern->size();
                const std::size_t n = std::min(length, pattern->size() - at);
                return sink.write(pattern->data() + at, n);
            });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port for the benchmark server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a running server.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

GeneratedFileServer::~GeneratedFileServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string GeneratedFileServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

}  // namespace orvanta::bench
