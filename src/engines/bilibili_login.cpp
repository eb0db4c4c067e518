// Bilibili QR login: passport calls, the QR login table, the login cookie and the QR images
// (SVG path document and Base64 PNG) drawn from libqrencode's module matrix.
#include "engines/bilibili_login.hpp"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "config/identity.hpp"
#include "config/settings_store.hpp"
#include "engines/platform_http.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

using json::as_text;
using json::non_empty;

// The cookies that make up a Bilibili web login; everything else the passport sets is noise to us.
constexpr std::array<std::string_view, 8> KEPT_COOKIE_NAMES = {
    "SESSDATA", "sid", "bili_jct", "buvid3", "DedeUserID__ckMd5", "DedeUserID", "buvid4", "b_nut",
};

// The SVG keeps a narrow quiet zone because the dialog frames it; the PNG gets the classic four
// modules so that it stays readable once scaled down to the dialog's 190 px.
constexpr int SVG_BORDER = 2;
constexpr int SVG_BOX = 8;
constexpr int PNG_BORDER = 4;
constexpr int PNG_BOX = 10;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string api_url(std::string_view host, std::string_view path,
                    const std::vector<std::pair<std::string, std::string>>& query = {}) {
    std::string url = "https://" + std::string(host) + std::string(path);
    if (!query.empty()) url += "?" + url::encode_query(query);
    return url;
}

bool code_is_zero(const Json& payload) {
    const Json* code = json::get(payload, "code");
    return code && code->is_number() && code->get<double>() == 0;
}

// The answer's own message when it has one, else our fallback sentence.
[[noreturn]] void fail_with_message(const Json& payload, const char* fallback) {
    const std::string message = as_text(non_empty(payload, "message"));
    throw AppError(message.empty() ? text::translate("Bilibili", fallback) : message);
}

// "vipStatus" and "vip"."status" are numbers today; anything non-empty that does not read as 0 counts.
bool truthy_flag(const Json* value) {
    if (!value || json::is_empty(value)) return false;
    const auto number = json::as_number(value);
    return !number || *number != 0;
}

struct PollOutcome {
    BiliLoginState state;
    const char* message;
};

PollOutcome poll_outcome(std::int64_t code) {
    switch (code) {
        case 0:
            return {BiliLoginState::success, ORV_TRANSLATE_NOOP("Bilibili", "登录成功")};
        case 86038:
            return {BiliLoginState::expired, ORV_TRANSLATE_NOOP("Bilibili", "二维码已过期")};
        case 86090:
            return {BiliLoginState::scanned, ORV_TRANSLATE_NOOP("Bilibili", "已扫码，请在手机上确认")};
        default:  // 86101 and whatever the passport invents next: keep waiting
            return {BiliLoginState::waiting, ORV_TRANSLATE_NOOP("Bilibili", "等待扫码")};
    }
}

// The module matrix of a QR code: error correction M, the smallest version that holds the text.
struct QrModules {
    int width = 0;
    std::vector<bool> dark;  // row by row
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

QrModules encode_qr(std::string_view value) {
    using Code = std::unique_ptr<QRcode, decltype(&QRcode_free)>;
    const std::string text(value);
    // The string form lets libqrencode mix modes for the smallest version, but it stops at a NUL byte;
    // such a text goes in whole as 8-bit data instead.
    Code code(text.find('\0') == std::string::npos
                  ? QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                  : QRcode_encodeData(static_cast<int>(text.size()),
                                      reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
              &QRcode_free);
    if (!code) throw AppError(text::translate("Bilibili", "二维码生成失败。"));
    QrModules modules;
    modules.width = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
    modules.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

}  // namespace

BilibiliLogin::BilibiliLogin(SettingsStore& settings) : _settings(settings) {}

BiliQrCode BilibiliLogin::create_qr() {
    const JsonResponse answer =
        _json_request(api_url(BILIBILI_PASSPORT_HOST, "/x/passport-login/web/qrcode/generate"));
    if (!code_is_zero(answer.payload))
        fail_with_message(answer.payload, ORV_TRANSLATE_NOOP("Bilibili", "二维码生成失败。"));
    const Json data = json::object_or_empty(answer.payload, "data");
    const std::string key = as_text(non_empty(data, "qrcode_key"));
    const std::string address = as_text(non_empty(data, "url"));
    if (key.empty() || address.empty())
        throw AppError(text::translate("Bilibili", "B站没有返回登录二维码。"));

    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _logins[key] = QrLogin{BiliLoginState::waiting, now_seconds(), 0, std::nullopt};
    }

    return BiliQrCode{key, _qr_svg(address), _qr_png_base64(address)};
}

BiliPoll BilibiliLogin::poll(std::string_view key) {
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (_logins.find(key) == _logins.end())
            throw InputError(text::translate("Bilibili", "登录二维码已失效，请重新生成。"));
    }

    // The lock is released here: the request may take up to the full time-out, and logout (on the UI
    // thread) must never wait for it.
    const JsonResponse answer = _json_request(api_url(
        BILIBILI_PASSPORT_HOST, "/x/passport-login/web/qrcode/poll", {{"qrcode_key", std::string(key)}}));
    if (!code_is_zero(answer.payload))
        fail_with_message(answer.payload, ORV_TRANSLATE_NOOP("Bilibili", "登录状态读取失败。"));
    const Json data = json::object_or_empty(answer.payload, "data");
    // A missing code means the passport had nothing to object to; one that is not a number is unknown.
    const Json* code_value = non_empty(data, "code");
    const PollOutcome outcome = poll_outcome(code_value ? json::as_integer(code_value, -1) : 0);

    std::optional<BiliUser> user;
    if (outcome.state == BiliLoginState::success) {
        const std::string login_cookie = _parse_set_cookie(answer.response);
        if (login_cookie.empty())
            throw AppError(text::translate("Bilibili", "登录成功，但没有拿到登录信息。"));
        user = _user(login_cookie);
        // Stored even without account details: the cookie is what raises the qualities.
        _settings.save_bili_auth(login_cookie, user);
    }

    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        // A logout while we were asking wins: the record is not brought back.
        const auto it = _logins.find(key);
        if (it != _logins.end()) {
            it->second.state = outcome.state;
            it->second.updated = now_seconds();
            it->second.user = user;
        }
    }

    return BiliPoll{std::string(key), outcome.state, text::translate("Bilibili", outcome.message),
                    std::move(user)};
}

BiliSavedLogin BilibiliLogin::saved(bool validate) {
    const std::optional<BiliAuth> auth = _settings.bili_auth();
    const std::string login_cookie = login_cookie_of(auth);
    if (login_cookie.empty()) return BiliSavedLogin{BiliLoginState::empty, std::nullopt};
    std::optional<BiliUser> user = auth->user;

    if (validate) {
        // Only Bilibili saying "not logged in" ends the login. When the account could not be asked at
        // all (offline, blocked, broken answer) the error is reported and the saved login stays.
        std::optional<BiliUser> current = lookup_user(login_cookie);
        if (!current) {
            _settings.clear_bili_auth();
            return BiliSavedLogin{BiliLoginState::expired, std::nullopt};
        }
        user = std::move(current);
        _settings.save_bili_auth(login_cookie, user);
    }

    return BiliSavedLogin{BiliLoginState::success, std::move(user)};
}

std::string BilibiliLogin::cookie() {
    return login_cookie_of(_settings.bili_auth());
}

BiliSavedLogin BilibiliLogin::logout() {
    _settings.clear_bili_auth();
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _logins.clear();
    }
    return BiliSavedLogin{BiliLoginState::empty, std::nullopt};
}

std::string BilibiliLogin::_parse_set_cookie(const net::HttpResponse& headers) {
    std::vector<std::string> pairs;
    std::vector<std::string> names;
    for (const std::string& value : headers.header_values("Set-Cookie")) {
        const std::string pair = text::trim(std::string_view(value).substr(0, value.find(';')));
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) continue;
        std::string name = pair.substr(0, equals);
        bool kept = false;
        for (std::string_view candidate : KEPT_COOKIE_NAMES) kept = kept || candidate == name;
        if (!kept) continue;
        bool seen = false;
        for (const std::string& earlier : names) seen = seen || earlier == name;
        if (seen) continue;  // the passport may repeat a name; the first one is the login's
        names.push_back(std::move(name));
        pairs.push_back(pair);
    }
    return text::join(pairs, "; ");
}

std::optional<BiliUser> BilibiliLogin::lookup_user(std::string_view login_cookie) const {
    // Bilibili's nav answer: read here, where it arrives.
    const JsonResponse answer =
        _json_request(api_url(BILIBILI_API_HOST, "/x/web-interface/nav"), login_cookie);
    const Json data = json::object_or_empty(answer.payload, "data");
    if (!code_is_zero(answer.payload) || !non_empty(data, "isLogin")) return std::nullopt;

    BiliUser user;
    user.name = as_text(non_empty(data, "uname"));
    const Json* mid = non_empty(data, "mid");
    user.mid = mid ? *mid : Json("");
    user.avatar = as_text(non_empty(data, "face"));
    user.vip = truthy_flag(json::get(data, "vipStatus")) ||
               truthy_flag(json::get(json::object_or_empty(data, "vip"), "status"));
    return user;
}

std::optional<BiliUser> BilibiliLogin::_user(std::string_view login_cookie) const {
    try {
        return lookup_user(login_cookie);
    } catch (const std::exception&) {
        // The account details are a nicety; a login without them is still a login.
        return std::nullopt;
    }
}

std::string BilibiliLogin::_qr_svg(std::string_view value) {
    const QrModules modules = encode_qr(value);
    const int size = (modules.width + 2 * SVG_BORDER) * SVG_BOX;
    const std::string side = std::to_string(size);

    // One rectangle per horizontal run of dark modules keeps the path short.
    std::string path;
    for (int y = 0; y < modules.width; ++y) {
        int x = 0;
        while (x < modules.width) {
            if (!modules.at(x, y)) {
                ++x;
                continue;
            }
            int run = 0;
            while (x + run < modules.width && modules.at(x + run, y)) ++run;
            const std::string length = std::to_string(run * SVG_BOX);
            path += "M" + std::to_string((x + SVG_BORDER) * SVG_BOX) + "," +
                    std::to_string((y + SVG_BORDER) * SVG_BOX) + "h" + length + "v" +
                    std::to_string(SVG_BOX) + "h-" + length + "z";
            x += run;
        }
    }

    // A white background of its own: the window is dark, and a scanner needs the light quiet zone.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
           side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side + "\">" + "<rect width=\"" +
           side + "\" height=\"" + side + "\" fill=\"#ffffff\"/>" + "<path d=\"" + path +
           "\" fill=\"#000000\" fill-rule=\"nonzero\" stroke=\"none\"/></svg>\n";
}

std::string BilibiliLogin::_qr_png_base64(std::string_view value) {
    const QrModules modules = encode_qr(value);
    const int size = (modules.width + 2 * PNG_BORDER) * PNG_BOX;

    // Palette index per pixel: 0 white, 1 black; with two palette entries libpng writes 1 bit a pixel.
    std::vector<png_byte> pixels(static_cast<std::size_t>(size) * size, 0);
    for (int y = 0; y < modules.width; ++y)
        for (int x = 0; x < modules.width; ++x) {
            if (!modules.at(x, y)) continue;
            for (int row = 0; row < PNG_BOX; ++row) {
                png_byte* line =
                    pixels.data() + static_cast<std::size_t>((y + PNG_BORDER) * PNG_BOX + row) * size;
                std::fill_n(line + (x + PNG_BORDER) * PNG_BOX, PNG_BOX, png_byte{1});
            }
        }
    static const png_byte palette[] = {255, 255, 255, 0, 0, 0};

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 2;

    png_alloc_size_t length = 0;
    if (!png_image_write_get_memory_size(image, length, 0, pixels.data(), 0, palette)) {
        png_image_free(&image);
        throw AppError(text::translate("Bilibili", "二维码生成失败。"));
    }
    std::string bytes(length, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, pixels.data(), 0, palette)) {
        png_image_free(&image);
        throw AppError(text::translate("Bilibili", "二维码生成失败。"));
    }
    bytes.resize(length);
    return base64::encode(bytes);
}

}  // namespace orvanta
