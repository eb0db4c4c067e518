// Bilibili account login by QR code: asks the passport service for a QR login, polls it until the
// mobile app confirms, keeps the login cookie (protected) in the settings and reads the account behind it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings_records.hpp"
#include "engines/login_records.hpp"
#include "net/http_client.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

class BilibiliLogin {
  public:
    // Makes no request; the QR login table starts empty.
    explicit BilibiliLogin(SettingsStore& settings);

    // A fresh QR login, waiting.
    BiliQrCode create_qr();
    // One poll; a confirmed login is stored.
    BiliPoll poll(std::string_view key);
    // The saved login: "empty", "expired" (validation found it logged out) or "success" with its user.
    BiliSavedLogin saved(bool validate = false);
    // The saved login cookie, "" when none.
    std::string cookie();
    // Forgets the saved login and every QR login; asks Bilibili nothing. The login is then "empty".
    BiliSavedLogin logout();

    // The kept login cookies of a response as "name=value; ..." in arrival order, first of a name wins.
    static std::string _parse_set_cookie(const net::HttpResponse& headers);
    // The text as a QR code: an SVG path document (level M, smallest version, border 2, 8 units a module).
    static std::string _qr_svg(std::string_view value);
    // The text as a QR code in a PNG image, as standard Base64 text.
    static std::string _qr_png_base64(std::string_view value);
    // The account behind the cookie; nullopt when it is not logged in or the call fails.
    std::optional<BiliUser> _user(std::string_view cookie) const;

  private:
    // The account, or nullopt when the nav answer says "not logged in"; a call that could not be made
    // (network, HTTP status, body that is not JSON) raises its error.
    std::optional<BiliUser> lookup_user(std::string_view cookie) const;

    SettingsStore& _settings;
    mutable std::recursive_mutex _lock;
    // A QR login while it runs: its state, when it was made and last polled, the account it found.
    struct QrLogin {
        BiliLoginState state = BiliLoginState::waiting;
        double created = 0;
        double updated = 0;
        std::optional<BiliUser> user;
    };
    std::map<std::string, QrLogin, std::less<>> _logins;  // QR key -> QR login
};

}  // namespace orvanta
