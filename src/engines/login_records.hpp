// What the login services answer: Bilibili's QR login and saved login, the Douyin verification's and
// the YouTube login's status. The window shows them and the command line prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_records.hpp"
#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// A Bilibili login's state: a QR login's while it runs, the saved login's ("empty" when there is none).
enum class BiliLoginState { empty, waiting, scanned, success, expired };
inline constexpr EnumRow<BiliLoginState> BILI_LOGIN_STATE_TEXTS[] = {{BiliLoginState::empty, "empty"},
                                                                     {BiliLoginState::waiting, "waiting"},
                                                                     {BiliLoginState::scanned, "scanned"},
                                                                     {BiliLoginState::success, "success"},
                                                                     {BiliLoginState::expired, "expired"}};

// A fresh QR login, waiting: its key and the code as an SVG document and as Base64 PNG.
struct BiliQrCode {
    std::string key;
    std::string qr_svg;
    std::string qr_png;
};

// One poll of a QR login; `user` only once it succeeded and the account could be read ({} otherwise).
struct BiliPoll {
    std::string key;
    BiliLoginState state = BiliLoginState::waiting;
    std::string message;
    std::optional<BiliUser> user;
};

// The saved login: "empty", "expired", or "success" with its account (key "saved").
struct BiliSavedLogin {
    BiliLoginState state = BiliLoginState::empty;
    std::optional<BiliUser> user;
};

// The Douyin verification as saved, and the verification browser.
struct DouyinStatus {
    bool verified = false;
    std::vector<std::string> names;
    // When it was saved; the inner nullopt writes null (none saved), the outer one leaves the member out
    // (the answer to clearing, which reads nothing back).
    std::optional<std::optional<double>> saved;
    bool browser_open = false;
    bool opened = false;  // the answer to opening the page: "state": "opened"
};

// The YouTube login as saved, and the login browser.
struct YouTubeLoginStatus {
    bool logged_in = false;
    std::int64_t count = 0;
    std::optional<double> saved;               // null without a login
    std::optional<YouTubeLoginSource> source;  // null without a login
    bool browser_open = false;
    bool opened = false;  // the answer to opening the page: "state": "opened"
};

Json to_json(const BiliQrCode& code);
Json to_json(const BiliPoll& poll);
Json to_json(const BiliSavedLogin& login);
Json to_json(const DouyinStatus& status);
Json to_json(const YouTubeLoginStatus& status);

}  // namespace orvanta
