// The generated-file server: cpp-httplib with a content provider that repeats a random pattern block.
#include "loopback_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::bench {

namespace {

constexpr std::size_t PATTERN_BYTES = 1024 * 1024;
// A paced answer goes out in pieces of this size, each when the rate allows it.
constexpr std::size_t PACED_PIECE = 64 * 1024;

// Pseudo-random bytes rather than zeros, so that nothing on the way can take a shortcut over them.
std::shared_ptr<const std::string> make_pattern() {
    auto pattern = std::make_shared<std::string>(PATTERN_BYTES, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (char& byte : *pattern) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return pattern;
}

// "bytes=a-" or "bytes=a-b" within `size`: (first, last); nullopt for anything else (answered whole).
std::optional<std::pair<std::uint64_t, std::uint64_t>> single_range(const std::string& value,
                                                                    std::uint64_t size) {
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return std::nullopt;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == 0 || dash == std::string::npos) return std::nullopt;
    try {
        const std::uint64_t first = std::stoull(bounds.substr(0, dash));
        const std::uint64_t last = dash + 1 < bounds.size() ? std::stoull(bounds.substr(dash + 1)) : size - 1;
        if (first >= size || last < first) return std::nullopt;
        return std::make_pair(first, std::min(last, size - 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

GeneratedFileServer::GeneratedFileServer(std::string path, std::uint64_t size, double bytes_per_second)
    : path_(std::move(path)), server_(std::make_unique<httplib::Server>()) {
    serve(make_pattern(), size, bytes_per_second);
}

GeneratedFileServer::GeneratedFileServer(std::string path, std::shared_ptr<const std::string> contents,
                                         double bytes_per_second)
    : path_(std::move(path)), server_(std::make_unique<httplib::Server>()) {
    const std::uint64_t size = contents->size();
    serve(std::move(contents), size, bytes_per_second);
}

void GeneratedFileServer::serve(std::shared_ptr<const std::string> pattern, std::uint64_t size,
                                double bytes_per_second) {
    // A client writing a large file may pause on its disk for a while; the server waits for it.
    server_->set_write_timeout(std::chrono::seconds(120));
    server_->set_read_timeout(std::chrono::seconds(120));
    // Ranges are answered by the handler itself; the library must not slice the answer again.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get(path_, [pattern, size, bytes_per_second](const httplib::Request& request,
                                                          httplib::Response& response) {
        std::uint64_t first = 0;
        std::uint64_t length = size;
        response.status = 200;
        if (const auto range = single_range(request.get_header_value("Range"), size)) {
            first = range->first;
            length = range->second - range->first + 1;
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->second) + "/" +
                                                     std::to_string(size));
        }
        response.set_header("Accept-Ranges", "bytes");
        const auto started = std::make_shared<std::chrono::steady_clock::time_point>();
        response.set_content_provider(
            static_cast<std::size_t>(length), "application/octet-stream",
            [pattern, first, bytes_per_second, started](std::size_t offset, std::size_t remaining,
                                                        httplib::DataSink& sink) {
                std::size_t n = std::min(remaining, pattern->size());
                if (bytes_per_second > 0) {
                    // Paced: this answer's bytes so far never run ahead of the rate.
                    if (offset == 0) *started = std::chrono::steady_clock::now();
                    n = std::min<std::size_t>(n, PACED_PIECE);
                    const auto due =
                        *started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(offset / bytes_per_second));
                    std::this_thread::sleep_until(due);
                }
                const std::size_t at = (first + offset) % pattern->size();
                n = std::min(n, pattern->size() - at);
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
