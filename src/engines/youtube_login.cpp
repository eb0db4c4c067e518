// The YouTube login through the verification browser or an imported cookies.txt, and the Netscape
// cookie file format both of them end in.
#include "engines/youtube_login.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <system_error>
#include <tuple>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/devtools.hpp"
#include "platform/browser.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_OPEN =
    ORV_TRANSLATE_NOOP("YouTube", "请先打开 YouTube 登录页，在浏览器中登录后再保存。");
constexpr const char* NOT_CONNECTED =
    ORV_TRANSLATE_NOOP("YouTube", "没有连接到 YouTube 登录窗口，请重新打开。");
constexpr const char* NOT_SIGNED_IN =
    ORV_TRANSLATE_NOOP("YouTube", "还没有登录 YouTube。请在打开的浏览器中完成登录后再保存。");
constexpr const char* NOT_A_COOKIE_FILE =
    ORV_TRANSLATE_NOOP("YouTube", "这不是 Netscape 格式的 cookies.txt 文件。");
constexpr const char* NOTHING_USABLE =
    ORV_TRANSLATE_NOOP("YouTube", "cookies.txt 中没有可用的 YouTube 登录信息。");
constexpr const char* UNREADABLE = ORV_TRANSLATE_NOOP("YouTube", "无法读取这个 cookies.txt 文件。");
constexpr const char* TOO_LARGE =
    ORV_TRANSLATE_NOOP("YouTube", "cookies.txt 文件过大（超过 4 MiB），请只导出 YouTube 的 Cookie。");

constexpr std::string_view FILE_TITLE = "# Netscape HTTP Cookie File";
constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";

// A closed browser's port goes within a second or two; a profile's lock a moment later.
constexpr std::chrono::milliseconds CLOSE_WAIT{10000};
constexpr std::chrono::milliseconds PROFILE_WAIT{5000};

// The cookies a Google sign-in leaves that the downloader's signed-in requests are made with: the
// session (SID and its Secure twins), the API session that signs YouTube's own requests (SAPISID and
// its twins) and YouTube's LOGIN_INFO. They count only on youtube.com: the downloader's requests to
// YouTube carry youtube.com's cookies alone, and a sign-in that stopped at Google's pages has them on
// google.com only, so YouTube would still see an anonymous visitor.
constexpr std::array<std::string_view, 7> SIGNIN_COOKIES = {
    "SID",       "__Secure-1PSID", "__Secure-3PSID", "SAPISID", "__Secure-1PAPISID", "__Secure-3PAPISID",
    "LOGIN_INFO"};

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string_view host_of(std::string_view domain) {
    while (domain.starts_with('.')) domain.remove_prefix(1);
    return domain;
}

bool in_scope(const BrowserCookie& cookie) {
    const std::string_view host = host_of(cookie.domain);
    return std::any_of(YOUTUBE_COOKIE_SCOPE.begin(), YOUTUBE_COOKIE_SCOPE.end(),
                       [&](std::string_view site) { return url::host_within(host, site); });
}

// A field of a cookie file line: no tab, no line break, no other control character.
bool plain_field(std::string_view field) {
    return std::none_of(field.begin(), field.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool writable(const BrowserCookie& cookie) {
    return !host_of(cookie.domain).empty() && !cookie.name.empty() && plain_field(cookie.domain) &&
           plain_field(cookie.path) && plain_field(cookie.name) && plain_field(cookie.value) &&
           cookie.domain.find(' ') == std::string::npos;
}

// The domain as a cookie file names it: with a leading dot exactly for a domain cookie (readers such
// as Python's cookie jar refuse a file in which the two disagree).
std::string file_domain(const BrowserCookie& cookie) {
    const std::string host(host_of(cookie.domain));
    return cookie.host_only ? host : "." + host;
}

// The login's cookies: YOUTUBE_COOKIE_SCOPE only, none expired at `now`, one per domain, path and name
// (the later wins), in a fixed order so that the same login always gives the same file.
std::vector<BrowserCookie> youtube_cookies(const std::vector<BrowserCookie>& cookies, std::int64_t now) {
    std::map<std::tuple<std::string, bool, std::string, std::string>, BrowserCookie> kept;
    for (BrowserCookie cookie : cookies) {
        if (!writable(cookie) || !in_scope(cookie)) continue;
        if (cookie.expires != 0 && cookie.expires <= now) continue;
        cookie.domain = file_domain(cookie);
        kept[{std::string(host_of(cookie.domain)), cookie.host_only, cookie.path, cookie.name}] = cookie;
    }
    std::vector<BrowserCookie> out;
    out.reserve(kept.size());
    for (auto& [key, cookie] : kept) out.push_back(std::move(cookie));
    return out;
}

bool signed_in(const std::vector<BrowserCookie>& cookies) {
    return std::any_of(cookies.begin(), cookies.end(), [](const BrowserCookie& cookie) {
        return !cookie.value.empty() && url::host_within(host_of(cookie.domain), "youtube.com") &&
               std::find(SIGNIN_COOKIES.begin(), SIGNIN_COOKIES.end(), cookie.name) != SIGNIN_COOKIES.end();
    });
}

std::optional<bool> flag(std::string_view field) {
    const std::string upper = text::ascii_upper(field);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    return std::nullopt;
}

// Whole seconds; exporters write session cookies as 0 or -1, and some write fractions of a second.
std::optional<std::int64_t> expiry(std::string_view field) {
    bool negative = false;
    if (field.starts_with('-')) {
        negative = true;
        field.remove_prefix(1);
    }
    if (const std::size_t dot = field.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = field.substr(dot + 1);
        if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        field = field.substr(0, dot);
    }
    if (field.empty() || field.size() > 18 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int64_t value = std::stoll(std::string(field));
    return negative ? 0 : value;
}

// One line of a cookie file; nullopt when it is no cookie line.
std::optional<BrowserCookie> cookie_line(std::string_view line) {
    BrowserCookie cookie;
    if (line.starts_with(HTTP_ONLY_PREFIX)) {
        cookie.http_only = true;
        line.remove_prefix(HTTP_ONLY_PREFIX.size());
    }
    const std::vector<std::string> fields = text::split(line, "\t");
    if (fields.size() != 7) return std::nullopt;
    const auto subdomains = flag(text::trim(fields[1]));
    const auto secure = flag(text::trim(fields[3]));
    const auto expires = expiry(text::trim(fields[4]));
    if (!subdomains || !secure || !expires) return std::nullopt;
    cookie.domain = text::ascii_lower(text::trim(fields[0]));
    // Either sign makes a domain cookie: the flag, or the leading dot today's browsers give them.
    cookie.host_only = !*subdomains && !cookie.domain.starts_with('.');
    cookie.path = fields[2].empty() ? "/" : fields[2];
    cookie.secure = *secure;
    cookie.expires = *expires;
    cookie.name = fields[5];
    cookie.value = fields[6];
    if (!writable(cookie)) return std::nullopt;
    cookie.domain = file_domain(cookie);
    return cookie;
}

// At most `limit` + 1 bytes of the file, so that the caller sees when there is more.
std::string read_head(const fs::path& file, std::size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) throw InputError(text::translate("YouTube", UNREADABLE));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw InputError(text::translate("YouTube", UNREADABLE));
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) throw InputError(text::translate("YouTube", UNREADABLE));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

YouTubeLogin::YouTubeLogin(SettingsStore& settings)
    : browser_candidates(platform::verification_browser_candidates()),
      profile_folder(paths().runtime_root / "youtube-browser"),
      port_file(paths().runtime_root / "youtube-browser-port.txt"),
      _settings(settings),
      _browser(profile_folder, port_file) {}

YouTubeLoginStatus YouTubeLogin::status_record(bool open) {
    const std::optional<YouTubeAuth> auth = _settings.youtube_auth();
    YouTubeLoginStatus status;
    // A saved login that cannot be read back (another user's key, a damaged value) is no login.
    status.logged_in = !login_cookie_of(auth).empty();
    if (status.logged_in) {
        status.count = std::max<std::int64_t>(0, auth->count.value_or(0));
        status.saved = auth->saved;
        status.source = auth->source;
    }
    status.browser_open = open;
    return status;
}

YouTubeLoginStatus YouTubeLogin::status() {
    return status_record(_browser.is_open());
}

YouTubeLoginStatus YouTubeLogin::start(bool headless) {
    const auto opened = [this] {
        YouTubeLoginStatus status = status_record(true);
        status.opened = true;
        return status;
    };
    if (_browser.open_tab(signin_url)) return opened();

    const auto browser = first_existing_file(browser_candidates);
    if (!browser)
        throw AppError(text::translate("YouTube", "没有找到 Microsoft Edge，无法打开 YouTube 登录页。"));
    BrowserLaunch launch;
    launch.executable = *browser;
    launch.start_timeout = start_timeout;
    launch.extra_arguments = extra_arguments;
    launch.headless = headless;
    if (_browser.launch(signin_url, launch)) return opened();
    const bool chromium = text::contains(text::lower(text::from_path(browser->filename())), "chromium");
    throw AppError(text::arg(text::translate("YouTube", "YouTube 登录窗口启动失败，请确认 %1 可以正常打开。"),
                             chromium ? "Chromium" : "Microsoft Edge"));
}

YouTubeLoginStatus YouTubeLogin::capture() {
    if (!_browser.is_open()) throw AppError(text::translate("YouTube", NOT_OPEN));
    const std::string address = _browser.debugger_address();
    if (address.empty()) throw AppError(text::translate("YouTube", NOT_CONNECTED));

    // The browser's answer over DevTools: read here, where it arrives.
    const Json result = _cdp_call(address, "Storage.getCookies");
    const std::vector<BrowserCookie> cookies =
        youtube_cookies(_devtools_cookies(json::array_or_empty(result, "cookies")), now_seconds());
    if (!signed_in(cookies)) throw AppError(text::translate("YouTube", NOT_SIGNED_IN));
    _settings.save_youtube_auth(netscape_cookie_text(cookies), static_cast<int>(cookies.size()),
                                YouTubeLoginSource::browser);

    // The login is taken: the window has done its work. Its profile stays, so that the next capture,
    // once YouTube has rotated the cookies, needs no new sign-in.
    _browser.close(CLOSE_WAIT);
    return status_record(_browser.is_open());
}

YouTubeLoginStatus YouTubeLogin::import_file(const fs::path& file) {
    const std::string bytes = read_head(file, MAX_COOKIE_FILE_BYTES);
    return import_text(bytes);
}

YouTubeLoginStatus YouTubeLogin::import_text(std::string_view text) {
    if (text.size() > MAX_COOKIE_FILE_BYTES) throw InputError(text::translate("YouTube", TOO_LARGE));
    const auto parsed = read_netscape_cookies(text);
    if (!parsed) throw InputError(text::translate("YouTube", NOT_A_COOKIE_FILE));
    const std::vector<BrowserCookie> cookies = youtube_cookies(*parsed, now_seconds());
    if (!signed_in(cookies)) throw InputError(text::translate("YouTube", NOTHING_USABLE));
    _settings.save_youtube_auth(netscape_cookie_text(cookies), static_cast<int>(cookies.size()),
                                YouTubeLoginSource::import);
    return status();
}

YouTubeLoginStatus YouTubeLogin::clear() {
    // The saved login goes first: whatever the browser does, nothing of it is handed out any more.
    _settings.clear_youtube_auth();
    // The profile holds the Google session too, and a running browser holds (and rewrites) the profile.
    _browser.close(CLOSE_WAIT);
    const bool removed = _browser.remove_profile(PROFILE_WAIT);
    std::error_code ignored;
    fs::remove(port_file, ignored);
    if (!removed)
        throw AppError(
            text::translate("YouTube", "YouTube 登录窗口的浏览器资料无法删除，请关闭该浏览器窗口后再试。"));
    return status();
}

std::optional<fs::path> YouTubeLogin::write_cookie_file() {
    return write_youtube_cookie_file(_settings);
}

std::optional<fs::path> write_youtube_cookie_file(SettingsStore& settings) {
    const fs::path file = cookie_file("youtube");
    const std::string text = login_cookie_of(settings.youtube_auth());
    if (text.empty()) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return std::nullopt;
    }
    // The file holds a login: readable by its owner alone from the first byte, and replaced in one
    // rename so that a downloader starting meanwhile never reads half of it.
    files::write_atomic(file, text, /*owner_only=*/true);
    return file;
}

std::string netscape_cookie_text(const std::vector<BrowserCookie>& cookies) {
    std::string body(FILE_TITLE);
    body += "\n";
    for (const BrowserCookie& cookie : cookies) {
        if (!writable(cookie)) continue;
        if (cookie.http_only) body += HTTP_ONLY_PREFIX;
        body += file_domain(cookie);
        body += cookie.host_only ? "\tFALSE\t" : "\tTRUE\t";
        body += cookie.path.empty() ? "/" : cookie.path;
        body += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
        body += std::to_string(std::max<std::int64_t>(0, cookie.expires));
        body += "\t" + cookie.name + "\t" + cookie.value + "\n";
    }
    return text::platform_line_breaks(body);
}

std::optional<std::vector<BrowserCookie>> read_netscape_cookies(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Cookie values are ASCII; bytes that are not even UTF-8 belong to some other kind of file.
    if (!text::is_strict_utf8(text)) return std::nullopt;
    bool titled = false;
    bool first = true;
    std::vector<BrowserCookie> cookies;
    for (std::string line : text::split(text, "\n")) {
        if (line.ends_with('\r')) line.pop_back();
        const std::string trimmed = text::trim(line);
        if (trimmed.empty()) continue;
        // The title of curl's, wget's and the extensions' files alike; older ones lack "Netscape".
        if (first && (trimmed == FILE_TITLE || trimmed == "# HTTP Cookie File")) titled = true;
        first = false;
        if (trimmed.starts_with('#') && !trimmed.starts_with(HTTP_ONLY_PREFIX)) continue;
        if (auto cookie = cookie_line(text::trim_left(line))) cookies.push_back(std::move(*cookie));
    }
    if (!titled && cookies.empty()) return std::nullopt;
    return cookies;
}

std::vector<BrowserCookie> _devtools_cookies(const Json& cookies) {
    std::vector<BrowserCookie> out;
    if (!cookies.is_array()) return out;
    for (const Json& item : cookies) {
        if (!item.is_object() || json::get(item, "partitionKey")) continue;
        const auto text_member = [&](std::string_view key) {
            const Json* value = json::get(item, key);
            return value && value->is_string() ? value->get<std::string>() : std::string();
        };
        const auto flag_member = [&](std::string_view key) {
            const Json* value = json::get(item, key);
            return value && value->is_boolean() && value->get<bool>();
        };
        BrowserCookie cookie;
        cookie.domain = text::ascii_lower(text_member("domain"));
        cookie.host_only = !cookie.domain.starts_with('.');
        std::string path = text_member("path");
        cookie.path = path.empty() ? std::string("/") : std::move(path);
        cookie.name = text_member("name");
        cookie.value = text_member("value");
        cookie.secure = flag_member("secure");
        cookie.http_only = flag_member("httpOnly");
        // The browser gives seconds with a fraction, and -1 for a session cookie.
        const Json* expires_member = json::get(item, "expires");
        const auto expires = expires_member && expires_member->is_number()
                                 ? std::optional<double>(expires_member->get<double>())
                                 : std::nullopt;
        if (!flag_member("session") && expires && std::isfinite(*expires) && *expires >= 1 &&
            *expires < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2))
            cookie.expires = static_cast<std::int64_t>(std::floor(*expires));
        out.push_back(std::move(cookie));
    }
    return out;
}

}  // namespace orvanta
