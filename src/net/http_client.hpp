// The HTTP(S) client over libcurl, in two modes. Direct: every request to a video platform and to the
// local verification browser; never any proxy. Update: the update site, through the proxy the caller
// resolved, certificates verified. Both follow redirects, report the final address, keep every value of
// repeated headers of the final response, and fail on a final status outside 200-299.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/errors.hpp"

namespace orvanta::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "PUT"
    std::string url;
    Headers headers;   // sent in this order; no others except Host (and what the protocol requires)
    std::string body;  // PUT body
    // Bounds connecting and every wait for data, never the whole transfer.
    std::chrono::milliseconds timeout{25000};
    // Where the "Cookie" header may go. Empty: libcurl follows redirects and drops the header as soon
    // as a redirect leaves the first host. Non-empty: the client follows redirects itself and sends the
    // header on the first request and on every hop whose host lies within one of these domains (the
    // domain itself or a sub-domain), never to any other host. For platform requests (Direct mode).
    std::vector<std::string> cookie_domains{};
    // Where the request and its redirects may go. Non-empty: every address, the first and each
    // redirect hop, must be https and its host exactly one of these (letter case aside), else the
    // request fails with HttpError (status 0) before anything is sent there. Redirects are then
    // followed hop by hop by the client itself.
    std::vector<std::string> allowed_hosts{};
    // libcurl's receive buffer in bytes (0: its default of 16 KiB). Large bodies on a fast line arrive
    // in far fewer pieces with a larger one.
    std::size_t receive_buffer = 0;
    // Content codings offered and decoded (CURLOPT_ACCEPT_ENCODING): "" offers every one this libcurl
    // can decode. nullopt: no Accept-Encoding, and the body is handed over exactly as it came.
    std::optional<std::string> accept_encoding{};
};

// How the message of a request refused by its allowed_hosts begins; the address follows.
inline constexpr std::string_view UNTRUSTED_ADDRESS = "下载地址不受信任：";

struct HttpResponse {
    long status = 0;
    std::string final_url;  // after redirects
    Headers headers;        // of the final response only, in arrival order, repeated names kept
    std::string body;       // raw bytes (empty for streamed requests)

    // Every value of a header (case-insensitive name), in arrival order.
    std::vector<std::string> header_values(std::string_view name) const;
    // The first value of a header.
    std::optional<std::string> header(std::string_view name) const;
};

// A failed request. status() is the final HTTP status for a status outside 200-299 (the response's
// head is then available), 0 for network errors and time-outs.
class HttpError : public AppError {
  public:
    HttpError(const std::string& message, long status, HttpResponse response = {})
        : AppError(message), status_(status), response_(std::move(response)) {}
    const char* kind() const noexcept override { return "HttpError"; }
    long status() const { return status_; }
    const HttpResponse& response() const { return response_; }

  private:
    long status_;
    HttpResponse response_;
};

enum class ProxyMode {
    Direct,  // no proxy of any kind, whatever the settings, the system or the environment say
    Update,  // the given proxy (empty: direct), certificates verified
};

struct ClientOptions {
    ProxyMode mode = ProxyMode::Direct;
    std::string proxy;  // Update mode only
};

// How a streamed body reaches its sink.
struct StreamPacing {
    std::size_t block_size = 1024 * 1024;  // the most bytes handed over at once
    // Also hands over what has arrived once this long has passed since the last hand-over, so that a
    // slow body still shows progress; zero: whole blocks only.
    std::chrono::milliseconds flush_after{0};
    // Called again and again while the transfer runs, about once a second even while nothing
    // arrives (and while connecting); may throw to stop the transfer. Bytes that arrived before are
    // handed to the sink before the exception goes on (deliver_on_failure).
    std::function<void()> poll;
    // Whatever way the transfer ends, the bytes that arrived are handed to the sink before the
    // failure goes on (a resumed download continues from them); false drops an unfinished block.
    bool deliver_on_failure = true;
    // Called with the size of every piece of the body (at most ADMITTED_PIECE bytes) before the piece
    // is kept: may wait (a speed limit holds the connection back meanwhile, as the server's data stays
    // unread) and may throw to stop the transfer. None: every byte is kept as it comes.
    std::function<void(std::size_t bytes)> admit;
};

// The most bytes StreamPacing::admit is asked for at once.
inline constexpr std::size_t ADMITTED_PIECE = 16 * 1024;

class HttpClient {
  public:
    explicit HttpClient(ClientOptions options = {});

    // Whole body in memory. Throws HttpError.
    HttpResponse request(const HttpRequest& request) const;

    // Streams the body: `on_head` sees the final response's status and headers once the status is
    // known to be 2xx (before any body byte); `sink` receives the body in blocks of `block_size`
    // bytes (the last may be shorter). Either callback may throw to stop the transfer; the exception
    // reaches the caller unchanged once the connection is closed. Throws HttpError as request() does.
    // A transfer that fails drops the unfinished block.
    HttpResponse stream(const HttpRequest& request,
                        const std::function<void(const HttpResponse& head)>& on_head,
                        const std::function<void(std::string_view block)>& sink,
                        std::size_t block_size = 1024 * 1024) const;
    // The same with partial blocks after a while and a poll between them (StreamPacing).
    HttpResponse stream(const HttpRequest& request,
                        const std::function<void(const HttpResponse& head)>& on_head,
                        const std::function<void(std::string_view block)>& sink,
                        const StreamPacing& pacing) const;

    const ClientOptions& options() const { return options_; }

  private:
    ClientOptions options_;
};

// The client for every platform request (no proxy, redirects followed).
HttpClient _direct_opener();

// Test-only routing: reach fake servers under the real host names and trust a test CA. Applies to
// every client in the process; users have no way to set it.
struct TestRouting {
    std::vector<std::string> connect_to;  // CURLOPT_CONNECT_TO entries "host:port:127.0.0.1:port"
    std::string ca_file;                  // CA bundle (PEM) to trust instead of the system's
    // Called with the raw request head (request line and headers) exactly as sent, for every request.
    std::function<void(const std::string& raw_head)> observe_request;
    // When set, answers every whole-body request (HttpClient::request) in place of the network: the
    // fuzz targets' stand-in for the platforms' servers.
    std::function<HttpResponse(const HttpRequest&)> answer;
};
void set_test_routing(TestRouting routing);

}  // namespace orvanta::net
