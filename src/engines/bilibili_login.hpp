// Bilibili account login by QR code: asks the passport service for a QR login, polls it until the
// mobile app confirms, keeps the login cookie (protected) in the settings and reads the account behind it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

class BilibiliLogin {
  public:
    // Makes no request; the QR login table starts empty.
    explicit BilibiliLogin(SettingsStore& settings);

    // { "ok", "key", "state": "waiting", "qrSvg", "qrPng" } for a fresh QR login.
    Json create_qr();
    // { "ok", "key", "state", "message", "user" }: one poll; a confirmed login is stored.
    Json poll(std::string_view key);
    // The saved login: "empty", "expired" (validation found it logged out) or "success" with its user.
    Json saved(bool validate = false);
    // The saved login cookie, "" when none.
    std::string cookie();
    // Forgets the saved login and every QR login; asks Bilibili nothing.
    Json logout();

    // The kept login cookies of a response as "name=value; ..." in arrival order, first of a name wins.
    static std::string _parse_set_cookie(const net::HttpResponse& headers);
    // The text as a QR code: an SVG path document (level M, smallest version, border 2, 8 units a module).
    static std::string _qr_svg(std::string_view value);
    // The text as a QR code in a PNG image, as standard Base64 text.
    static std::string _qr_png_base64(std::string_view value);
    // The account behind the cookie; an empty record when it is not logged in or the call fails.
    Json _user(std::string_view cookie) const;

  private:
    // The account record, or an empty record when the nav answer says "not logged in"; a call that
    // could not be made (network, HTTP status, body that is not JSON) raises its error.
    Json lookup_user(std::string_view cookie) const;

    SettingsStore& _settings;
    mutable std::recursive_mutex _lock;
    std::map<std::string, Json, std::less<>> _logins;  // QR key -> QR login record
};

}  // namespace orvanta
