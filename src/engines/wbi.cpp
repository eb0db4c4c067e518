#include "engines/wbi.hpp"

#include <algorithm>
#include <array>

#include "util/sha256.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

// The site script's permutation of the 64 key characters; the first 32 make the mixin key.
constexpr std::array<int, 64> MIXIN_ORDER = {
    46, 47, 18, 2,  53, 8,  23, 32, 15, 50, 10, 31, 58, 3,  45, 35, 27, 43, 5,  49, 33, 9,
    42, 19, 29, 28, 14, 39, 12, 38, 41, 13, 37, 48, 7,  16, 24, 55, 40, 61, 26, 17, 0,  1,
    60, 51, 30, 4,  22, 25, 54, 21, 56, 59, 6,  63, 57, 62, 11, 36, 20, 34, 44, 52,
};

// "https://i0.hdslb.com/bfs/wbi/7cd0….png" -> "7cd0…".
std::string key_of(const Json& wbi_img, std::string_view member) {
    const std::string address = json::text_of(wbi_img, member);
    const std::size_t slash = address.rfind('/');
    std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

std::optional<WbiKeys> wbi_keys_of(const Json& nav) {
    const Json* data = json::get(nav, "data");
    const Json* wbi_img = data ? json::get(*data, "wbi_img") : nullptr;
    if (!wbi_img) return std::nullopt;
    WbiKeys keys{key_of(*wbi_img, "img_url"), key_of(*wbi_img, "sub_url")};
    if (keys.img_key.empty() || keys.sub_key.empty()) return std::nullopt;
    return keys;
}

std::string wbi_mixin_key(const WbiKeys& keys) {
    const std::string raw = keys.img_key + keys.sub_key;
    std::string mixin;
    for (const int position : MIXIN_ORDER) {
        if (mixin.size() == 32) break;
        if (static_cast<std::size_t>(position) < raw.size())
            mixin.push_back(raw[static_cast<std::size_t>(position)]);
    }
    return mixin;
}

std::string wbi_signed_text(const QueryPairs& params, std::int64_t wts) {
    QueryPairs sorted = params;
    sorted.emplace_back("wts", std::to_string(wts));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (auto& [name, value] : sorted) {
        std::erase_if(value,
                      [](char c) { return c == '!' || c == '\'' || c == '(' || c == ')' || c == '*'; });
        if (!out.empty()) out += '&';
        out += url::percent_encode(name) + "=" + url::percent_encode(value);
    }
    return out;
}

std::string wbi_signature(const QueryPairs& params, std::int64_t wts, const WbiKeys& keys) {
    return md5_hex(wbi_signed_text(params, wts) + wbi_mixin_key(keys));
}

QueryPairs wbi_sign(QueryPairs params, const WbiKeys& keys, std::int64_t wts) {
    std::string signature = wbi_signature(params, wts, keys);
    params.emplace_back("wts", std::to_string(wts));
    params.emplace_back("w_rid", std::move(signature));
    return params;
}

bool bilibili_refused(const Json& payload, bool signed_call) {
    const std::int64_t code = json::as_integer(json::get(payload, "code"), -1);
    if (code == -352 || code == -412 || code == -799) return true;
    if (code == -403) return signed_call;
    const Json* data = json::get(payload, "data");
    return code == 0 && data && json::get(*data, "v_voucher") != nullptr;
}

std::optional<WbiKeys> WbiKeyCache::get() const {
    std::lock_guard guard(_lock);
    if (!_keys || std::chrono::steady_clock::now() - _fetched > WBI_KEY_LIFETIME) return std::nullopt;
    return _keys;
}

void WbiKeyCache::put(WbiKeys keys) {
    std::lock_guard guard(_lock);
    _keys = std::move(keys);
    _fetched = std::chrono::steady_clock::now();
}

void WbiKeyCache::forget() {
    std::lock_guard guard(_lock);
    _keys.reset();
}

WbiKeyCache& wbi_key_cache() {
    static WbiKeyCache cache;
    return cache;
}

}  // namespace orvanta
