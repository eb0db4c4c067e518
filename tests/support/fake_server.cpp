// Fake HTTP(S) servers for tests: the run-time test CA and server certificates (OpenSSL), the
// process-wide routing of host names to these servers, and the canned answers.
#include "support/fake_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/test_env.hpp"

namespace orvanta::testing {

namespace {

// Being [[noreturn]], it lets helpers such as new_key() use a checked pointer straight after the
// test, with no fallback return.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("fake server: " + what);
}

// Header and host names compare without regard to case. The sizes are compared first because
// std::equal with three iterators would otherwise read past a shorter `b`. The unsigned char casts
// matter because tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string_view value) {
    std::string out(value);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// --- certificates -------------------------------------------------------------------------------

struct Authority {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Holds the certificate alone; the signing key stays in memory.
    std::filesystem::path pem_file;
};

// The caller owns the key: make_authority() keeps it, make_server_certificate() frees it once it
// is written out.
EVP_PKEY* new_key() {
#ifdef _WIN32
    // Wine's certificate chain check now and then rejects a valid ECDSA signature (one whose DER
    // integers are shorter than 32 bytes); RSA signatures it checks reliably.
    EVP_PKEY* key = EVP_RSA_gen(2048);
#else
    EVP_PKEY* key = EVP_EC_gen("P-256");
#endif
    if (!key) fail("cannot make a key");
    return key;
}

// `value` is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". X509_add_ext stores a
// copy, so the extension is freed here; -1 appends it after the ones already present.
void add_extension(X509* cert, X509V3_CTX* context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, context, nid, value.c_str());
    if (!extension || !X509_add_ext(cert, extension, -1)) fail("cannot add extension " + value);
    X509_EXTENSION_free(extension);
}

bool is_ip_address(const std::string& name) {
    return !name.empty() &&
           (name.find(':') != std::string::npos || std::all_of(name.begin(), name.end(), [](char c) {
                return c == '.' || std::isdigit(static_cast<unsigned char>(c));
            }));
}

// A certificate for `key`, signed by `issuer` (itself when null).
X509* new_certificate(EVP_PKEY* key, const std::string& common_name, const Authority* issuer,
                      const std::vector<std::pair<int, std::string>>& extensions) {
    X509* cert = X509_new();
    if (!cert) fail("X509_new");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // The shift clears the top bit, so the serial stays below 2^63 and fits eight bytes as a
    // positive DER integer.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial >> 1);
    // Valid from an hour ago, so a clock slightly behind still accepts it, until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    // The name belongs to the certificate, so the entries below change the certificate itself and
    // nothing is freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Orvanta Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    // A self-signed certificate takes its own subject as issuer, so the subject entries must
    // already be filled in.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
    X509_set_pubkey(cert, key);
    X509V3_CTX context;
    // The context supplies the certificates from which "hash" and "keyid:always" are computed: the
    // first from this certificate's public key, the second from the issuer's key identifier. The
    // public key must therefore be set before the extensions are added.
    X509V3_set_ctx(&context, issuer ? issuer->cert : cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) add_extension(cert, &context, nid, value);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it.
    if (!X509_sign(cert, issuer ? issuer->key : key, EVP_sha256())) fail("cannot sign a certificate");
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the bytes are copied before BIO_free releases
    // it.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // The null cipher writes the key unencrypted, so the server can load the file without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// The root signs itself (null issuer). CA:TRUE and keyCertSign let it issue server certificates,
// and its subject key identifier is what those certificates refer to as their authority key.
Authority make_authority(const std::string& common_name) {
    Authority authority;
    authority.key = new_key();
    authority.cert = new_certificate(authority.key, common_name, nullptr,
                                     {{NID_basic_constraints, "critical,CA:TRUE"},
                                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                      {NID_subject_key_identifier, "hash"}});
    authority.pem_file = make_temp_dir("test-ca") / "ca.pem";
    write_file(authority.pem_file, pem_of(authority.cert));
    return authority;
}

// Both live for the whole test process (their key and certificate are never freed).
const Authority& authority(Issuer issuer) {
    static std::mutex mutex;
    static std::optional<Authority> test_ca;
    static std::optional<Authority> stranger;
    // Held while the authority is made, so two threads asking at once share one CA. If making it
    // throws, the slot stays empty and the next call tries again.
    std::lock_guard lock(mutex);
    auto& slot = issuer == Issuer::TestCa ? test_ca : stranger;
    if (!slot) slot = make_authority(issuer == Issuer::TestCa ? "Orvanta Test CA" : "Unknown Test CA");
    return *slot;
}

// --- requests -----------------------------------------------------------------------------------

// Headers the library adds to every request it parses; they never came from the client.
bool is_synthetic_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    recorded.params.assign(request.params.begin(), request.params.end());
    for (const auto& [name, value] : request.headers)
        if (!is_synthetic_header(name)) recorded.headers.emplace_back(name, value);
    recorded.body = request.body;
    return recorded;
}

// Starting at the first line break skips the request line. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
// the search begins at 14, steps to 16, finds the colon in "Host: a" and returns "a". The first
// match wins, and lines without a colon, such as the closing blank one, are passed over.
std::optional<std::string> find_header(const std::string& head, std::string_view name) {
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line(head.data() + start,
                                    (end == std::string::npos ? head.size() : end) - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && same_name(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            // The views point into `head`, so the result is copied to outlive it.
            return std::string(value);
        }
        start = end;
    }
    return std::nullopt;
}

// A single range "bytes=a-", "bytes=a-b" or "bytes=-n"; nullopt for anything else (answered whole).
struct ByteRange {
    // The start offset, except for a suffix range, where it is the number of bytes wanted from the
    // end.
    std::size_t first = 0;
    // Inclusive, as in the header; empty for an open range such as "bytes=500-".
    std::optional<std::size_t> last;
    bool suffix = false;
};
// "bytes=100-199" gives first 100 and last 199; "bytes=-500" gives suffix with first 500. Nothing
// is checked against the blob's size here; answer_blob() does that.
std::optional<ByteRange> parse_range(const std::string& value) {
    const std::string prefix = "bytes=";
    if (value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string ranges = value.substr(prefix.size());
    if (ranges.find(',') != std::string::npos) return std::nullopt;
    const std::size_t dash = ranges.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::string a = ranges.substr(0, dash);
    const std::string b = ranges.substr(dash + 1);
    ByteRange range;
    // stoull throws both for text that does not start with a number and for one too large, and
    // either makes the header count as no range.
    try {
        if (a.empty()) {
            if (b.empty()) return std::nullopt;
            range.suffix = true;
            range.first = std::stoull(b);
        } else {
            range.first = std::stoull(a);
            if (!b.empty()) range.last = std::stoull(b);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return range;
}

}  // namespace

// --- routing ------------------------------------------------------------------------------------

// Every live server, so that the process-wide routing and the raw-head observer know them all.
struct FakeServerRegistry {
    // Guards servers() and each server's routes_. Where a server's own mutex_ is needed too, this
    // one is taken first, as in observe().
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Plain pointers that own nothing: the constructor of FakeServer adds itself and the
    // destructor takes itself out.
    static std::vector<FakeServer*>& servers() {
        static std::vector<FakeServer*> list;
        return list;
    }

    // Files a request head under the first registered server that answers its Host, so if two
    // servers route the same name, the earlier one gets it. The registry lock is held throughout,
    // which keeps a server from unregistering and being destroyed while its head is stored.
    static void observe(const std::string& head) {
        const std::string host = find_header(head, "Host").value_or("");
        std::lock_guard lock(mutex());
        for (FakeServer* server : servers()) {
            if (!server->answers_host(host)) continue;
            std::lock_guard server_lock(server->mutex_);
            server->raw_heads_.push_back(head);
            return;
        }
    }

    // Caller holds mutex().
    static void install() {
        if (servers().empty()) {
            net::set_test_routing({});
            return;
        }
        net::TestRouting routing;
        for (const FakeServer* server : servers()) {
            const char* port = server->scheme_ == Scheme::Https ? ":443" : ":80";
            for (const auto& host : server->routes_)
                routing.connect_to.push_back(host + port + ":127.0.0.1:" + std::to_string(server->port_));
        }
        routing.ca_file = test_ca_file().string();
        routing.observe_request = &FakeServerRegistry::observe;
        net::set_test_routing(std::move(routing));
    }

    // install() reads the server's port and scheme, so the server must already be bound.
    static void add(FakeServer* server) {
        (void)test_ca_file();  // made outside the lock
        std::lock_guard lock(mutex());
        servers().push_back(server);
        install();
    }

    // Once this returns, observe() can no longer reach the server, because it searches the list
    // under the same lock.
    static void remove(FakeServer* server) {
        std::lock_guard lock(mutex());
        auto& list = servers();
        list.erase(std::remove(list.begin(), list.end(), server), list.end());
        install();
    }

    static void route(FakeServer* server, const std::string& host) {
        std::lock_guard lock(mutex());
        // Stored in lower case because answers_host() lowers the Host header before comparing.
        server->routes_.push_back(lower(host));
        install();
    }
};

std::vector<std::string> default_server_names() {
    return {"api.bilibili.com",
            "www.bilibili.com",
            "m.bilibili.com",
            "b23.tv",
            "passport.bilibili.com",
            "upos-sz-mirror.bilivideo.com",
            "v.douyin.com",
            "www.douyin.com",
            "www.iesdouyin.com",
            "www.tessmar.com",
            "localhost",
            "127.0.0.1"};
}

std::filesystem::path test_ca_file() {
    return authority(Issuer::TestCa).pem_file;
}

ServerCertificate make_server_certificate(const std::vector<std::string>& names, Issuer issuer) {
    if (names.empty()) fail("a server certificate needs at least one name");
    std::string alt_names;
    for (const auto& name : names) {
        if (!alt_names.empty()) alt_names += ",";
        alt_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
    }
    const Authority& ca = authority(issuer);
    EVP_PKEY* key = new_key();
    X509* cert = new_certificate(key, names.front(), &ca,
                                 {{NID_basic_constraints, "critical,CA:FALSE"},
                                  {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"},
                                  {NID_subject_alt_name, alt_names}});
    const std::filesystem::path dir = make_temp_dir("server-cert");
    ServerCertificate files{dir / "cert.pem", dir / "key.pem"};
    write_file(files.cert_file, pem_of(cert));
    write_file(files.key_file, pem_of(key));
    // The files now carry everything the server needs. The authority is not freed, as it is shared
    // by later certificates.
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

// Names match without regard to case and the first match is returned, unlike param(), which
// matches exactly.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return std::nullopt;
}

// --- the server ---------------------------------------------------------------------------------

FakeServer::FakeServer(Scheme scheme, std::vector<std::string> names, Issuer issuer) : scheme_(scheme) {
    if (scheme == Scheme::Https) {
        const ServerCertificate files = make_server_certificate(names, issuer);
        server_ = std::make_unique<httplib::SSLServer>(files.cert_file.string().c_str(),
                                                       files.key_file.string().c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // An HTTPS server is invalid when its certificate or key could not be loaded.
    if (!server_->is_valid()) fail("cannot set up the server");

    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // The request object is the server's own, handed out as const; emptying its parsed ranges
        // keeps the library from slicing (or re-slicing) what a handler answers.
        const_cast<httplib::Request&>(request).ranges.clear();
        // Unhandled passes the request on to the registered handlers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Runs before the answer goes out, so a request is on record by the time its client returns.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // The copy is made before locking, so requests() and other handlers wait only for the move
        // into the list.
        RecordedRequest recorded = record(request);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(recorded));
    });

    // Binding happens before the thread starts, so the port is known and a failure is thrown here,
    // in the constructing thread.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) fail("cannot bind to a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works on a running server; until then connections wait in the listen backlog.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Last, because clients in the whole process may be routed here as soon as it is registered.
    FakeServerRegistry::add(this);
}

// The order matters: unregister so no new routing or head reaches this server, wake the paused
// handlers, then stop and join. Without the wake-up, the join could wait out a stall, 60 seconds
// by default. The join must finish before the members that handlers use are destroyed.
FakeServer::~FakeServer() {
    FakeServerRegistry::remove(this);
    {
        std::lock_guard lock(stop_mutex_);
        // Set under the mutex so that a handler between testing the flag and falling asleep in
        // pause() cannot miss the notification.
        stopping_ = true;
    }
    stop_signal_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeServer::base_url() const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Carries no port, so it reaches this server only if `host` was given to route(). The path is
// appended as it is and needs its leading slash.
std::string FakeServer::url(std::string_view host, std::string_view path) const {
    return std::string(scheme_ == Scheme::Https ? "https://" : "http://") + std::string(host) +
           std::string(path);
}

FakeServer& FakeServer::route(const std::string& host) {
    FakeServerRegistry::route(this, host);
    return *this;
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    raw_heads_.clear();
}

std::vector<std::string> FakeServer::raw_heads() const {
    std::lock_guard lock(mutex_);
    return raw_heads_;
}

// Loopback names must carry this server's real port, while routed names may come bare or with the
// scheme's standard port. With b23.tv routed over HTTPS, "B23.tv" and "b23.tv:443" match but
// "b23.tv:80" does not.
bool FakeServer::answers_host(std::string_view host_header) const {
    const std::string host = lower(host_header);
    const std::string own_port = ":" + std::to_string(port_);
    if (host == "127.0.0.1" + own_port || host == "localhost" + own_port) return true;
    const std::string standard_port = scheme_ == Scheme::Https ? ":443" : ":80";
    for (const auto& route : routes_)
        if (host == route || host == route + standard_port) return true;
    return false;
}

bool FakeServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(stop_mutex_);
    // wait_for returns the predicate's value, so a timeout gives true here and a shutdown false.
    // After stopping_ is set, later calls return false at once.
    return !stop_signal_.wait_for(lock, duration, [this] { return stopping_; });
}

void FakeServer::serve_text(const std::string& pattern, int status, std::string body,
                            std::string content_type, net::Headers headers) {
    // The handler owns its values because it outlives this call, and it copies them into each
    // response because it may run many times.
    server_->Get(pattern,
                 [status, body = std::move(body), content_type = std::move(content_type),
                  headers = std::move(headers)](const httplib::Request&, httplib::Response& response) {
                     response.status = status;
                     for (const auto& [name, value] : headers) response.headers.emplace(name, value);
                     response.set_content(body, content_type);
                 });
}

void FakeServer::redirect(const std::string& pattern, std::string location, int status,
                          net::Headers headers) {
    server_->Get(pattern, [location = std::move(location), status, headers = std::move(headers)](
                              const httplib::Request&, httplib::Response& response) {
        response.status = status;
        for (const auto& [name, value] : headers) response.headers.emplace(name, value);
        response.set_header("Location", location);
        response.set_content("redirecting", "text/plain");
    });
}

void FakeServer::serve_blob(const std::string& pattern, std::string blob, BlobOptions options) {
    // One immutable copy serves all the answers, and the body writers keep it alive while they
    // send.
    auto shared = std::make_shared<const std::string>(std::move(blob));
    // One counter for each serve_blob call, so max_in_flight limits this blob alone; `flights` is
    // the counter that blobs can share.
    auto in_flight = std::make_shared<std::atomic<int>>(0);
    server_->Get(pattern, [this, shared, in_flight, options = std::move(options)](
                              const httplib::Request& request, httplib::Response& response) {
        // A fresh copy for each request, so what per_request changes does not carry over to the
        // next one.
        BlobOptions chosen = options;
        if (options.per_request) options.per_request(request, chosen);
        answer_blob(request, response, shared, chosen, in_flight);
    });
}

void FakeServer::answer_blob(const httplib::Request& request, httplib::Response& response,
                             const std::shared_ptr<const std::string>& blob, const BlobOptions& options,
                             const std::shared_ptr<std::atomic<int>>& in_flight) {
    const std::size_t size = blob->size();
    for (const auto& [name, value] : options.headers) response.headers.emplace(name, value);
    response.set_header("Accept-Ranges", "bytes");

    // A place among the answers in flight, held until the body is sent or the connection drops.
    std::shared_ptr<std::atomic<int>> held;
    if (options.max_in_flight) {
        // Counting first and comparing after keeps two simultaneous requests from both taking the
        // last place. With a limit of 2, the third request sees 3, gives its place back and gets
        // 429; it is not counted in `flights`.
        if (++*in_flight > *options.max_in_flight) {
            --*in_flight;
            response.status = 429;
            response.set_content("too many connections", "text/plain");
            return;
        }
        held = in_flight;
    }
    struct Release {
        std::shared_ptr<std::atomic<int>> counter;
        std::shared_ptr<BlobOptions::Flights> flights;
        ~Release() {
            if (counter) --*counter;
            if (flights) --flights->now;
        }
    };
    // Shared because write_some below captures it: the counts drop when the last copy of the body
    // writer is gone. Answers that return early without a writer drop them on leaving this
    // function.
    auto release = std::make_shared<Release>();
    release->counter = std::move(held);
    if (options.flights) {
        const int now = ++options.flights->now;
        int most = options.flights->most;
        // Raises the maximum without a lock. A failed exchange reloads `most`, so if now is 3 and
        // another thread has just stored 4, the loop ends and 4 stays.
        while (now > most && !options.flights->most.compare_exchange_weak(most, now)) {
        }
        release->flights = options.flights;
    }

    // Takes precedence over any range, but comes after the counting above, so such answers also
    // count briefly as in flight.
    if (options.status) {
        response.status = *options.status;
        if (*options.status == 416) response.set_header("Content-Range", "bytes */" + std::to_string(size));
        response.set_content("status " + std::to_string(*options.status), "text/plain");
        return;
    }

    std::size_t first = 0;
    std::size_t length = size;
    response.status = 200;
    bool ranges = options.honour_range;
    if (ranges && options.honour_if_range && request.has_header("If-Range")) {
        const std::string condition = request.get_header_value("If-Range");
        // The range is dropped unless the condition exactly equals an ETag or Last-Modified value
        // among the configured headers; the whole blob then goes out with 200.
        ranges = false;
        for (const auto& [name, value] : options.headers)
            if ((same_name(name, "ETag") || same_name(name, "Last-Modified")) && value == condition)
                ranges = true;
    }
    const std::optional<ByteRange> range =
        ranges && request.has_header("Range") ? parse_range(request.get_header_value("Range")) : std::nullopt;
    if (range) {
        if (range->suffix) {
            // With 1000 bytes, "bytes=-200" starts at 800. The min keeps "bytes=-5000" from
            // wrapping below zero, so it starts at 0.
            first = size - std::min(range->first, size);
        } else {
            first = range->first;
        }
        // An empty blob lands here for any range. Past this point size is at least 1, so size - 1
        // below cannot wrap.
        if (first >= size || (range->suffix && range->first == 0)) {
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            if (options.empty_partial_at_end && first >= size) {
                response.status = 206;
                response.set_header("Content-Length", "0");
            } else {
                response.status = 416;
                response.set_content("range not satisfiable", "text/plain");
            }
            return;
        }
        // An open or overlong end is clipped to the last byte: "bytes=900-2000" of 1000 bytes ends
        // at 999, giving a length of 100.
        const std::size_t last = std::min(range->last.value_or(size - 1), size - 1);
        // The skew stops at the last byte, so something is still sent. Asked for 100-199 with a
        // skew of 10, the answer holds 90 bytes and declares 110-199.
        first = std::min(first + options.skew, last);
        length = last >= first ? last - first + 1 : 0;
        response.status = 206;
        if (!options.omit_content_range)
            response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(last) + "/" + std::to_string(size));
    }
    // Reached for an empty blob asked for whole. The writers below can rely on a length of at
    // least 1.
    if (length == 0) {
        response.set_content("", options.content_type);
        return;
    }

    // Writes the answer's bytes from `offset` on, stopping at the stall and cut points.
    auto stalled = std::make_shared<bool>(false);
    // The library calls this after answer_blob() has returned, so the options are captured by
    // value. The stall flag is shared because the lambda gets copied, and holding `release` keeps
    // the answer counted as in flight.
    auto write_some = [this, blob, options, first, length, stalled, release](std::size_t offset,
                                                                             httplib::DataSink& sink) {
        // Returning false makes the library drop the connection. Being tested first, a cut at the
        // same offset as a stall closes without waiting.
        if (options.cut_after && offset >= *options.cut_after) return false;
        if (options.stall_after && offset >= *options.stall_after && !*stalled) {
            *stalled = true;
            if (!pause(options.stall_for)) return false;
        }
        // The first piece goes out without delay; a shutdown during the pause ends the transfer.
        if (offset > 0 && options.piece_delay.count() > 0 && !pause(options.piece_delay)) return false;
        // A piece size of 0 is raised to 1, since writing nothing would never advance the offset.
        std::size_t n = std::min(std::max<std::size_t>(options.piece, 1), length - offset);
        // Shortens the piece so an offset lands exactly on the cut. With pieces of 16384 and a cut
        // after 20000, the writes are 16384 and 3616 bytes, and the next call closes the
        // connection.
        if (options.cut_after && offset < *options.cut_after) n = std::min(n, *options.cut_after - offset);
        if (options.stall_after && offset < *options.stall_after)
            n = std::min(n, *options.stall_after - offset);
        if (!sink.write(blob->data() + first + offset, n)) return false;
        // Counted only after a successful write, so a piece refused by a closed connection is left
        // out.
        body_bytes_sent_ += n;
        return true;
    };
    if (options.content_length) {
        // The library calls the provider again until `length` bytes are sent, so one piece per
        // call is enough. After a cut the client has fewer bytes than Content-Length promised.
        response.set_content_provider(length, options.content_type,
                                      [write_some](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return write_some(offset, sink);
                                      });
    } else {
        response.set_chunked_content_provider(
            options.content_type, [write_some, length](std::size_t offset, httplib::DataSink& sink) {
                // A chunked body has no length known to the library, so its end must be signalled
                // with done(). Testing this before write_some keeps length - offset above zero,
                // and means a cut set exactly at the length ends the body normally.
                if (offset >= length) {
                    sink.done();
                    return true;
                }
                return write_some(offset, sink);
            });
    }
}

}  // namespace orvanta::testing
