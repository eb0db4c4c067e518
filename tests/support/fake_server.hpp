// Local HTTP(S) servers for tests: a run-time test CA, certificates for the platforms' host names,
// routing of those names to loopback, request recording and canned answers (ranges, stalls, cuts).
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_client.hpp"

namespace orvanta::testing {

// The host names (and 127.0.0.1) a fake server's certificate covers unless a test asks for others.
std::vector<std::string> default_server_names();

// PEM file of this process's test CA, made on first use; every routed request trusts it.
std::filesystem::path test_ca_file();

enum class Issuer {
    TestCa,    // trusted by routed requests
    Stranger,  // a CA of its own that nothing trusts
};

struct ServerCertificate {
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
// A server certificate whose subjectAltName lists `names` (dotted quads become IP entries).
ServerCertificate make_server_certificate(const std::vector<std::string>& names = default_server_names(),
                                          Issuer issuer = Issuer::TestCa);

struct RecordedRequest {
    std::string method;
    std::string path;                                         // decoded, without the query
    std::string target;                                       // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> params;  // decoded query parameters
    net::Headers headers;  // as received (grouped by name; the order on the wire is in raw_heads())
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> param(std::string_view name) const;
};

// How serve_blob answers. Offsets count the body bytes of one answer (after any range is applied).
struct BlobOptions {
    bool honour_range = true;                    // false: every request gets 200 and the whole blob
    bool content_length = true;                  // false: chunked transfer encoding, no Content-Length
    std::optional<std::size_t> stall_after;      // go silent after this many body bytes ...
    std::chrono::milliseconds stall_for{60000};  // ... for this long (cut short when the server stops)
    std::optional<std::size_t> cut_after;        // close the connection after this many body bytes
    std::optional<int> status;          // answer only this status (416, 403, 500 ...) with a short text
    bool empty_partial_at_end = false;  // a range starting at the end: 206 and no body instead of 416
    // "If-Range": the part only while it names the blob's "ETag" or "Last-Modified" (from `headers`),
    // else the whole blob, as HTTP asks; false answers the part whatever the condition says.
    bool honour_if_range = true;
    // Broken caches: the part answered starts this many bytes later than asked (and says so) ...
    std::size_t skew = 0;
    // ... or comes without its "Content-Range".
    bool omit_content_range = false;
    std::size_t piece = 16 * 1024;             // bytes per socket write
    std::chrono::milliseconds piece_delay{0};  // a throttled body: this pause before every later piece
    std::string content_type = "application/octet-stream";
    net::Headers headers;  // extra response headers
    // A request that finds this many answers of the blob still sending gets 429 (a CDN limiting
    // connections per client).
    std::optional<int> max_in_flight;
    // Answers in flight counted together with those of other blobs that share the counter: how many
    // now and the most at once (a job's streams against its connection budget).
    struct Flights {
        std::atomic<int> now{0};
        std::atomic<int> most{0};
    };
    std::shared_ptr<Flights> flights;
    // Changes the options for one request (cut only the first answer of one range, say).
    std::function<void(const httplib::Request& request, BlobOptions& options)> per_request;
};

enum class Scheme { Http, Https };

// One server on 127.0.0.1 and a free port, served from its own thread until destruction. Register
// handlers (server().Get/Put or the helpers below) before the first request. Handlers answer exactly
// what they set: the library's automatic Range slicing is switched off.
class FakeServer {
  public:
    explicit FakeServer(Scheme scheme = Scheme::Https,
                        std::vector<std::string> names = default_server_names(),
                        Issuer issuer = Issuer::TestCa);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    httplib::Server& server() { return *server_; }
    int port() const { return port_; }
    Scheme scheme() const { return scheme_; }
    // "https://127.0.0.1:{port}" or "http://127.0.0.1:{port}".
    std::string base_url() const;
    // "https://{host}{path}" (no port: the standard one is routed here).
    std::string url(std::string_view host, std::string_view path) const;

    // Sends requests for `host` on the standard port (443, or 80 for plain HTTP) here, trusting the
    // test CA, for every client in the process until this server is destroyed.
    FakeServer& route(const std::string& host);

    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    // Request heads exactly as the client sent them (request line and headers), for the requests
    // addressed to this server (by Host: a routed name or 127.0.0.1/localhost with its port).
    std::vector<std::string> raw_heads() const;

    // GET `pattern` → the blob, honouring "Range: bytes=a-", "bytes=a-b" and "bytes=-n" (206 with
    // Content-Range; a start at or past the end: 416 with "Content-Range: bytes */size").
    void serve_blob(const std::string& pattern, std::string blob, BlobOptions options = {});
    // GET `pattern` → status with a body.
    void serve_text(const std::string& pattern, int status, std::string body,
                    std::string content_type = "application/json", net::Headers headers = {});
    // GET `pattern` → a redirect to `location`.
    void redirect(const std::string& pattern, std::string location, int status = 302,
                  net::Headers headers = {});

    // Body bytes written by serve_blob answers so far (a stopped transfer shows as less than the blob).
    std::uint64_t body_bytes_sent() const { return body_bytes_sent_; }
    // Waits `duration` unless the server starts shutting down; true when the full time passed. For
    // handlers that stall.
    bool pause(std::chrono::milliseconds duration);

  private:
    friend struct FakeServerRegistry;
    bool answers_host(std::string_view host_header) const;  // caller holds the registry lock
    void answer_blob(const httplib::Request& request, httplib::Response& response,
                     const std::shared_ptr<const std::string>& blob, const BlobOptions& options,
                     const std::shared_ptr<std::atomic<int>>& in_flight);

    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> routes_;  // guarded by the registry lock

    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> raw_heads_;

    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> body_bytes_sent_{0};
};

}  // namespace orvanta::testing
