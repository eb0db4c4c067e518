#include "engines/login_records.hpp"

namespace orvanta {

namespace {

Json user_json(const std::optional<BiliUser>& user) {
    return user ? to_json(*user) : Json::object();
}

}  // namespace

Json to_json(const BiliQrCode& code) {
    Json out = Json::object();
    out["ok"] = true;
    out["key"] = code.key;
    out["state"] = enum_text(BILI_LOGIN_STATE_TEXTS, BiliLoginState::waiting);
    out["qrSvg"] = code.qr_svg;
    out["qrPng"] = code.qr_png;
    return out;
}

Json to_json(const BiliPoll& poll) {
    Json out = Json::object();
    out["ok"] = true;
    out["key"] = poll.key;
    out["state"] = enum_text(BILI_LOGIN_STATE_TEXTS, poll.state);
    out["message"] = poll.message;
    out["user"] = user_json(poll.user);
    return out;
}

Json to_json(const BiliSavedLogin& login) {
    Json out = Json::object();
    out["ok"] = true;
    out["state"] = enum_text(BILI_LOGIN_STATE_TEXTS, login.state);
    if (login.state != BiliLoginState::success) return out;
    out["key"] = "saved";
    out["user"] = user_json(login.user);
    return out;
}

Json to_json(const DouyinStatus& status) {
    Json out = Json::object();
    out["ok"] = true;
    out["verified"] = status.verified;
    out["names"] = status.names;
    if (status.saved) out["saved"] = *status.saved ? Json(**status.saved) : Json(nullptr);
    out["browserOpen"] = status.browser_open;
    if (status.opened) out["state"] = "opened";
    return out;
}

Json to_json(const YouTubeLoginStatus& status) {
    Json out = Json::object();
    out["ok"] = true;
    out["loggedIn"] = status.logged_in;
    out["count"] = status.count;
    out["saved"] = status.saved ? Json(*status.saved) : Json(nullptr);
    out["source"] =
        status.source ? Json(enum_text(YOUTUBE_LOGIN_SOURCE_TEXTS, *status.source)) : Json(nullptr);
    out["browserOpen"] = status.browser_open;
    if (status.opened) out["state"] = "opened";
    return out;
}

}  // namespace orvanta
