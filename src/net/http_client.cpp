// The libcurl side of HttpClient: one blocking easy handle per request, the proxy rules of the two
// modes, the final response's head, block-wise streaming and the product's error texts.
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta::net {

namespace {

// UNTRUSTED_ADDRESS and the address, in the user's language.
std::string untrusted_address_message(std::string_view address) {
    return text::arg(text::translate("Network", "下载地址不受信任：%1"), address);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trim(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return value;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex& routing_mutex() {
    static std::mutex mutex;
    return mutex;
}

TestRouting& routing_slot() {
    static TestRouting routing;
    return routing;
}

TestRouting current_routing() {
    std::lock_guard lock(routing_mutex());
    return routing_slot();
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
}

// State shared with the C callbacks of one transfer.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse head;
    std::string reason;
    bool head_delivered = false;
    bool refused_status = false;  // final status outside 2xx: the body is not read
    std::exception_ptr failure;   // thrown by a caller's callback; rethrown once curl has let go
    std::size_t upload_offset = 0;
    std::function<void(const HttpResponse&)> on_head;
    std::function<void(std::string_view)> on_data;
    std::function<void(const std::string&)> observe;
    std::function<void()> tick;  // libcurl's progress callback: often, and about once a second when idle

    bool manual_redirects = false;  // the caller follows redirects itself (see perform)

    bool ok_status() const { return head.status >= 200 && head.status <= 299; }
    bool redirect_status() const {
        if (head.status < 300 || head.status > 399) return false;
        const auto location = std::find_if(head.headers.begin(), head.headers.end(),
                                           [](const auto& h) { return same_name(h.first, "Location"); });
        return location != head.headers.end() && !location->second.empty();
    }

    void status_line(std::string_view line) {
        // "HTTP/1.1 200 OK", "HTTP/2 404 " — a new response starts, whatever came before was a
        // redirect hop, an interim 1xx answer or a proxy's CONNECT reply.
        head.headers.clear();
        head.status = 0;
        reason.clear();
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return;
        std::string_view rest = line.substr(space + 1);
        long status = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            status = status * 10 + (rest[digits] - '0');
            ++digits;
        }
        head.status = status;
        reason = std::string(trim(rest.substr(digits)));
    }

    void header_line(std::string_view line) {
        if (head_delivered) return;  // trailers after the body do not change the head the caller saw
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) return;
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            status_line(line);
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
            // An obsolete folded continuation belongs to the previous header's value.
            std::string& value = head.headers.back().second;
            const std::string_view more = trim(line);
            if (!more.empty()) value += (value.empty() ? "" : " ") + std::string(more);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
    }

    // Called when the first body byte arrives or, for an empty body, after the transfer.
    void deliver_head() {
        head_delivered = true;
        if (on_head) on_head(head);
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        transfer->header_line(std::string_view(data, bytes));
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        if (!transfer->head_delivered) {
            // The body of a redirect that the caller follows itself is nobody's business.
            if (transfer->manual_redirects && transfer->redirect_status()) return bytes;
            if (!transfer->ok_status()) {
                // An error page is never handed to the caller; the request fails with its status.
                transfer->refused_status = true;
                return CURL_WRITEFUNC_ERROR;
            }
            transfer->deliver_head();
        }
        if (bytes) transfer->on_data(std::string_view(data, bytes));
    } catch (...) {
        transfer->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string& body = transfer->request->body;
    const size_t n = std::min(size * count, body.size() - std::min(transfer->upload_offset, body.size()));
    if (n) std::memcpy(buffer, body.data() + transfer->upload_offset, n);
    transfer->upload_offset += n;
    return n;
}

// A PUT that is redirected is sent again from its first byte.
int on_seek(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > transfer->request->body.size())
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->upload_offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->failure) return 1;
    try {
        transfer->tick();
    } catch (...) {
        transfer->failure = std::current_exception();
        return 1;  // CURLE_ABORTED_BY_CALLBACK; perform rethrows the failure
    }
    return 0;
}

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (type != CURLINFO_HEADER_OUT || transfer->failure) return 0;
    try {
        transfer->observe(std::string(data, size));
    } catch (...) {
        transfer->failure = std::current_exception();
    }
    return 0;
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throw HttpError(text::arg(text::translate("Network", "网络请求失败：%1"), curl_easy_strerror(code)),
                        0);
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_name(h.first, name); });
}

std::string status_message(long status, const std::string& reason) {
    std::string message = "HTTP Error " + std::to_string(status);
    if (!reason.empty()) message += ": " + reason;
    return message;
}

// One transfer. With `redirect_to`, libcurl does not follow redirects: a redirect answer returns its
// head and leaves the absolute target address in *redirect_to (left empty for every other answer).
HttpResponse perform(const ClientOptions& options, const HttpRequest& request,
                     std::function<void(const HttpResponse&)> on_head,
                     std::function<void(std::string_view)> on_data, const std::function<void()>& tick,
                     std::string* redirect_to = nullptr) {
    global_init();
    const TestRouting routing = current_routing();

    CurlHandle owner(curl_easy_init());
    if (!owner)
        throw HttpError(text::arg(text::translate("Network", "网络请求失败：%1"),
                                  text::translate("Network", "libcurl 初始化失败")),
                        0);
    CURL* handle = owner.get();

    Transfer transfer;
    transfer.request = &request;
    transfer.on_head = std::move(on_head);
    transfer.on_data = std::move(on_data);
    transfer.observe = routing.observe_request;
    char error_text[CURL_ERROR_SIZE] = {};

    set(handle, CURLOPT_ERRORBUFFER, error_text);
    set(handle, CURLOPT_URL, request.url.c_str());
    // Worker threads run requests side by side; libcurl must never use signals for its timers.
    set(handle, CURLOPT_NOSIGNAL, 1L);

    // Proxy: the platforms are always reached directly, whatever the environment says; the update
    // site goes through the proxy its caller resolved. An empty CURLOPT_PROXY alone already stops
    // libcurl from reading the proxy environment variables; "*" in NOPROXY makes that doubly sure.
    const bool via_proxy = options.mode == ProxyMode::Update && !options.proxy.empty();
    if (via_proxy) {
        set(handle, CURLOPT_PROXY, options.proxy.c_str());
        set(handle, CURLOPT_NOPROXY, "");  // a NO_PROXY variable must not undo the caller's choice
    } else {
        set(handle, CURLOPT_PROXY, "");
        set(handle, CURLOPT_NOPROXY, "*");
    }

    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!routing.ca_file.empty()) {
        set(handle, CURLOPT_CAINFO, routing.ca_file.c_str());
    } else {
#ifdef _WIN32
        // An OpenSSL build on Windows has no CA bundle of its own; trust what the system trusts.
        set(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
        set(handle, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }

    // Redirects: followed, but never away from the web (no file:, ftp: ... behind a Location). The
    // update site's answers carry the archive's hash, so an update request never drops to plain http.
    set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set(handle, CURLOPT_MAXREDIRS, 10L);
    const bool https_only = options.mode == ProxyMode::Update;
#if LIBCURL_VERSION_NUM >= 0x075500
    set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set(handle, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
#else
    set(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    set(handle, CURLOPT_REDIR_PROTOCOLS,
        static_cast<long>(https_only ? CURLPROTO_HTTPS : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif

    // Time-outs bound connecting and every silence on the wire, never a long download that keeps
    // flowing: below one byte per second for the whole time-out counts as a stall.
    if (request.timeout.count() > 0) {
        set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
        set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.timeout.count() + 999) / 1000));
    }

    // Headers go out exactly as the caller lists them. libcurl's own "Accept: */*" is dropped when
    // the caller has none, and an upload never waits for "100 Continue".
    Slist header_list;
    for (const auto& [name, value] : request.headers)
        append(header_list, value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(request.headers, "Accept")) append(header_list, "Accept:");
    if (!has_header(request.headers, "Expect")) append(header_list, "Expect:");
    set(handle, CURLOPT_HTTPHEADER, header_list.get());

    Slist connect_to;
    for (const auto& entry : routing.connect_to) append(connect_to, entry);
    if (connect_to) set(handle, CURLOPT_CONNECT_TO, connect_to.get());

    if (request.method == "PUT") {
        set(handle, CURLOPT_UPLOAD, 1L);
        set(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(handle, CURLOPT_READFUNCTION, &on_read);
        set(handle, CURLOPT_READDATA, static_cast<void*>(&transfer));
        set(handle, CURLOPT_SEEKFUNCTION, &on_seek);
        set(handle, CURLOPT_SEEKDATA, static_cast<void*>(&transfer));
    } else if (request.method == "HEAD") {
        set(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    if (request.accept_encoding) set(handle, CURLOPT_ACCEPT_ENCODING, request.accept_encoding->c_str());

    if (request.receive_buffer > 0)
        set(handle, CURLOPT_BUFFERSIZE,
            static_cast<long>(std::min<std::size_t>(request.receive_buffer, CURL_MAX_READ_SIZE)));

    set(handle, CURLOPT_HEADERFUNCTION, &on_header);
    set(handle, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(handle, CURLOPT_WRITEFUNCTION, &on_write);
    set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));

    if (redirect_to) {
        transfer.manual_redirects = true;
        set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }

    if (tick) {
        transfer.tick = tick;
        set(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
        set(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
        set(handle, CURLOPT_NOPROGRESS, 0L);
    }

    if (transfer.observe) {
        set(handle, CURLOPT_DEBUGFUNCTION, &on_debug);
        set(handle, CURLOPT_DEBUGDATA, static_cast<void*>(&transfer));
        set(handle, CURLOPT_VERBOSE, 1L);
    }

    const CURLcode code = curl_easy_perform(handle);

    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        transfer.head.final_url = effective;
    else
        transfer.head.final_url = request.url;

    if (transfer.failure) {
        // Close the connection before the caller's own exception goes on its way.
        owner.reset();
        std::rethrow_exception(transfer.failure);
    }
    if (redirect_to && code == CURLE_OK && transfer.redirect_status()) {
        // libcurl resolves the Location against the address exactly as its own following would.
        char* target = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
            *redirect_to = target;
            owner.reset();
            return std::move(transfer.head);
        }
    }
    if (transfer.refused_status || (code == CURLE_OK && !transfer.ok_status())) {
        owner.reset();
        const long status = transfer.head.status;
        throw HttpError(status_message(status, transfer.reason), status, transfer.head);
    }
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] ? std::string(trim(error_text)) : curl_easy_strerror(code);
        owner.reset();
        if (code == CURLE_OPERATION_TIMEDOUT)
            throw HttpError(text::arg(text::translate("Network", "网络请求超时：%1"), detail), 0);
        throw HttpError(text::arg(text::translate("Network", "网络请求失败：%1"), detail), 0);
    }
    owner.reset();
    if (!transfer.head_delivered) transfer.deliver_head();
    return std::move(transfer.head);
}

// One part of an address as libcurl's own URL parser reads it (the scheme guessed, as libcurl does
// when it connects, where the address has none); empty when it cannot read one.
std::string address_part(const std::string& address, CURLUPart part) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(),
                                CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    char* value = nullptr;
    if (curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// The host that libcurl connects to for an address.
std::string connect_host(const std::string& address) {
    return address_part(address, CURLUPART_HOST);
}

// Whether an address may be requested under the request's allowed_hosts: https, to one of the
// hosts by its exact name (a look-alike, a sub-domain or the name with a trailing dot is another host).
bool allowed_address(const HttpRequest& request, const std::string& address) {
    if (request.allowed_hosts.empty()) return true;
    if (!same_name(address_part(address, CURLUPART_SCHEME), "https")) return false;
    const std::string host = connect_host(address);
    return !host.empty() && std::any_of(request.allowed_hosts.begin(), request.allowed_hosts.end(),
                                        [&](const std::string& allowed) { return same_name(host, allowed); });
}

bool cookie_may_go_to(const HttpRequest& request, const std::string& address) {
    const std::string host = connect_host(address);
    return !host.empty() &&
           std::any_of(request.cookie_domains.begin(), request.cookie_domains.end(),
                       [&](const std::string& domain) { return url::host_within(host, domain); });
}

// A request whose Cookie header is bound to a set of domains, or whose every address is bound to a
// set of hosts. libcurl would drop the header at the first change of host, which loses a login on the
// platforms' own short-link → page redirects, or (with its "unrestricted" switch) send it anywhere;
// and it would connect to a redirect's target before anyone could look at it. So each hop is a
// request of its own, checked before it goes out, with the header only where the domains allow it.
HttpResponse perform_scoped(const ClientOptions& options, const HttpRequest& request,
                            const std::function<void(const HttpResponse&)>& on_head,
                            const std::function<void(std::string_view)>& on_data,
                            const std::function<void()>& tick = nullptr) {
    if (request.cookie_domains.empty() && request.allowed_hosts.empty())
        return perform(options, request, on_head, on_data, tick);
    constexpr int MAX_REDIRECTS = 10;  // as many as libcurl follows for the other requests
    HttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        if (!allowed_address(request, hop.url)) throw HttpError(untrusted_address_message(hop.url), 0);
        // Without a cookie scope the credentials stay with the first host, as libcurl keeps them.
        const bool scoped = !request.cookie_domains.empty();
        const bool same_host = same_name(connect_host(hop.url), connect_host(request.url));
        const bool cookie = scoped ? cookie_may_go_to(request, hop.url) : same_host;
        hop.headers.clear();
        for (const auto& header : request.headers) {
            const bool credential =
                same_name(header.first, "Cookie") || (!scoped && same_name(header.first, "Authorization"));
            if (cookie || !credential) hop.headers.push_back(header);
        }
        std::string next;
        HttpResponse response = perform(options, hop, on_head, on_data, tick, &next);
        if (next.empty()) return response;
        if (redirects == MAX_REDIRECTS)
            throw HttpError(text::arg(text::translate("Network", "网络请求失败：%1"),
                                      "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed"),
                            0);
        // What libcurl does on its own: "See Other" turns every method but HEAD into GET.
        if (response.status == 303 && hop.method != "HEAD") {
            hop.method = "GET";
            hop.body.clear();
        }
        hop.url = std::move(next);
    }
}

}  // namespace

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) values.push_back(value);
    return values;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}

HttpResponse HttpClient::request(const HttpRequest& request) const {
    if (const TestRouting routing = current_routing(); routing.answer) return routing.answer(request);
    std::string body;
    HttpResponse response =
        perform_scoped(options_, request, nullptr, [&](std::string_view data) { body.append(data); });
    response.body = std::move(body);
    return response;
}

HttpResponse HttpClient::stream(const HttpRequest& request,
                                const std::function<void(const HttpResponse& head)>& on_head,
                                const std::function<void(std::string_view block)>& sink,
                                std::size_t block_size) const {
    StreamPacing pacing;
    pacing.block_size = block_size;
    pacing.deliver_on_failure = false;
    return stream(request, on_head, sink, pacing);
}

HttpResponse HttpClient::stream(const HttpRequest& request,
                                const std::function<void(const HttpResponse& head)>& on_head,
                                const std::function<void(std::string_view block)>& sink,
                                const StreamPacing& pacing) const {
    // libcurl hands over a few kilobytes at a time; the caller sees whole blocks, so that its own
    // work (writing, progress, checking for a stop request) happens once per block, or once per
    // flush_after when the body comes slowly.
    using Clock = std::chrono::steady_clock;
    const std::size_t block = std::max<std::size_t>(pacing.block_size, 1);
    const bool timed = pacing.flush_after.count() > 0;
    std::string pending;
    Clock::time_point handed_over = Clock::now();
    const auto deliver = [&] {
        // Taken out first: a sink that throws never sees the same bytes twice.
        std::string out;
        out.swap(pending);
        pending.reserve(std::min<std::size_t>(block, 16 * 1024 * 1024));
        handed_over = Clock::now();
        sink(out);
    };
    const auto due = [&] {
        return timed && !pending.empty() && Clock::now() - handed_over >= pacing.flush_after;
    };
    auto on_data = [&](std::string_view data) {
        while (!data.empty()) {
            std::size_t take = std::min(block - pending.size(), data.size());
            if (pacing.admit) {
                take = std::min(take, ADMITTED_PIECE);
                pacing.admit(take);
            }
            pending.append(data.substr(0, take));
            data.remove_prefix(take);
            // A piece held back for long still reaches the sink in time to show progress.
            if (pending.size() == block || due()) deliver();
        }
    };
    std::function<void()> tick;
    if (timed || pacing.poll) {
        tick = [&] {
            if (due()) deliver();
            if (pacing.poll) pacing.poll();
        };
    }
    pending.reserve(std::min<std::size_t>(block, 16 * 1024 * 1024));
    HttpResponse response;
    try {
        response = perform_scoped(options_, request, on_head, on_data, tick);
    } catch (...) {
        // A stop request, a time-out or a dropped connection: what did arrive is the caller's all
        // the same (a resumed download continues from it). An exception of the sink replaces this one.
        if (pacing.deliver_on_failure && !pending.empty()) deliver();
        throw;
    }
    if (!pending.empty()) deliver();
    return response;
}

HttpClient _direct_opener() {
    return HttpClient(ClientOptions{ProxyMode::Direct, {}});
}

void set_test_routing(TestRouting routing) {
    std::lock_guard lock(routing_mutex());
    routing_slot() = std::move(routing);
}

}  // namespace orvanta::net
