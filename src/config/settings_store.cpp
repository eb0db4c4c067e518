/*
 * Keeps the user's settings in one JSON file and reads and writes them one member at a time.
 * Values are not cached: a getter loads the file, and a setter holds lock_ while it loads, changes
 * its member and saves, so that the other members stay and two setters on one store cannot undo
 * each other. Getters answer missing or wrongly typed values with a default. Cookies are plain
 * only in memory: save() protects those of the login records, and auth_record() makes them
 * readable again, while load() returns them as the file has them.
 */
#include "config/settings_store.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/legacy.hpp"
#include "config/name_template.hpp"
#include "config/paths.hpp"
#include "platform/data_protection.hpp"
#include "platform/folders.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// save() protects the cookies of these records only. A new kind of login has to be listed here, or
// its cookie would be written in plain form.
constexpr std::string_view AUTH_MEMBERS[] = {"bilibili_auth", "douyin_auth", "youtube_auth"};

// Undoes base64 and then the protection. A value that is no text or fails at either step gives
// nullopt, which callers treat as a login without a cookie.
std::optional<std::string> readable_cookie(const Json& protected_cookie) {
    const auto blob =
        protected_cookie.is_string() ? base64::decode(protected_cookie.get<std::string>()) : std::nullopt;
    const auto plain = blob ? platform::unprotect_data(*blob, protection_key_folder()) : std::nullopt;
    if (!plain) return std::nullopt;
    // The save methods sanitize their cookies too, so both sides of the comparison in
    // protect_record have gone through the same step.
    return text::sanitize(*plain);
}

// `previous`: the record as the file holds it now. A cookie it already holds protected keeps that
// protected text, so a record written back unchanged leaves the file as it was.
Json protect_record(const Json& record, const Json* previous) {
    // A record without a plain cookie, such as one that was just loaded from the file, passes
    // through with its protected text as it is.
    if (!record.is_object() || !record.contains("cookie")) return record;
    // If the stored record holds a plain cookie, any protected text beside it is not reused,
    // because the plain one takes precedence and has to be protected anew.
    const Json* kept = previous && previous->is_object() && !previous->contains("cookie")
                           ? json::get(*previous, "protected_cookie")
                           : nullptr;
    Json out = Json::object();
    for (const auto& [key, value] : record.items()) {
        if (key == "cookie") {
            const std::string plain =
                value.is_string() ? value.get<std::string>() : json::text_of(record, "cookie");
            // An unreadable stored text gives nullopt, which equals no cookie, so the new cookie
            // is then protected afresh.
            if (kept && readable_cookie(*kept) == plain)
                out["protected_cookie"] = *kept;
            else
                out["protected_cookie"] =
                    base64::encode(platform::protect_data(plain, protection_key_folder()));
        } else if (key != "protected_cookie") {
            out[key] = value;
        }
    }
    return out;
}

// The record as callers see it: "cookie" readable in place of "protected_cookie"; an unreadable
// protected cookie gives no cookie at all.
Json unprotect_record(const Json& record) {
    Json out = Json::object();
    for (const auto& [key, value] : record.items()) {
        if (key == "protected_cookie") {
            // With both forms in one record the plain cookie wins, as it does in protect_record.
            if (record.contains("cookie")) continue;
            if (auto plain = readable_cookie(value)) out["cookie"] = std::move(*plain);
        } else {
            out[key] = value;
        }
    }
    return out;
}

// Expands a leading "~" the way a shell would ("~" and "~/..." only).
fs::path expand_user(const std::string& value) {
    if (value == "~") return platform::home_folder();
    // Skips the separator along with the "~", because appending a path that starts with one would
    // replace the home folder instead of extending it. "~/Videos" gives the home folder with
    // "Videos" below it; "~name" is not expanded and stays relative.
    if (value.size() > 1 && value[0] == '~' && (value[1] == '/' || value[1] == '\\'))
        return platform::home_folder() / text::to_path(value.substr(2));
    return text::to_path(value);
}

// Normal form of a folder: lexically normal, native separators, no trailing separator.
std::string normal_folder_text(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    // A path such as "a/b/" has an empty file name, and its parent path is "a/b". A bare root such
    // as "/" has no relative part and is left alone.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return text::from_path(normal.make_preferred());
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A settings file that exists but cannot be read loads as {}; saving over it would lose for good the
// folders and logins it may still hold, so it is kept aside first.
void keep_damaged_file(const fs::path& path) {
    std::error_code ec;
    // Looks at the entry itself and does not follow a link, so a link to a missing target still
    // counts as existing and is not silently replaced.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    if (const auto text = files::read(path)) {
        const auto value = json::parse(*text);
        if (value && value->is_object()) return;
    }
    // When no copy results, nothing is logged and save() still goes on to write.
    if (const auto copy = files::set_aside_damaged(path))
        append_app_log("设置文件无法读取，已保留为 " + text::from_path(copy->filename()) +
                       "，并重新保存设置。");
}

// Errors are ignored because having no cookie file is an ordinary case when a login is cleared.
void remove_cookie_file(std::string_view platform) {
    std::error_code ignored;
    fs::remove(cookie_file(platform), ignored);
}

}  // namespace

// `stored` is the present content of the file. Each login record is paired with its stored
// counterpart, so that saving an unrelated setting or the same cookie does not produce a new
// protected text.
Json protect_login_cookies(const Json& settings, const Json& stored) {
    if (!settings.is_object()) return settings;
    Json out = settings;
    for (std::string_view member : AUTH_MEMBERS) {
        const std::string key(member);
        if (out.contains(key)) out[key] = protect_record(out[key], json::get(stored, key));
    }
    return out;
}

// Migrates before the first load, so that this store already sees the data taken over.
SettingsStore::SettingsStore() : path_(paths().settings_file) {
    migrate_legacy_data();
}

SettingsStore::SettingsStore(fs::path path) : path_(std::move(path)) {
    // A store on some other path, such as a temporary file, does not start a migration of the
    // user's data.
    if (path_ == paths().settings_file) migrate_legacy_data();
}

// Gives an object in every case: a file that is missing, unreadable, not valid JSON or of another
// JSON type loads as {}. Callers can therefore look up members without checking the result. The
// lock is recursive because save() and the setters call this while holding it.
Json SettingsStore::load() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto text = files::read(path_);
    if (!text) return Json::object();
    auto value = json::parse(*text);
    if (!value || !value->is_object()) return Json::object();
    return std::move(*value);
}

void SettingsStore::save(const Json& value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Protect first: a failing protection must leave the file untouched.
    const std::string body = json::dump_file(protect_login_cookies(value, load()));
    // Comes after the body is complete, so a failing protection does not set the old file aside
    // either, and before the write that replaces it.
    keep_damaged_file(path_);
    files::write_atomic(path_, body);
}

// Creates the folder on the way and throws when that fails; _download_dir_path only works out the
// name.
fs::path SettingsStore::download_dir(std::string_view platform) {
    const fs::path folder = _download_dir_path(platform);
    fs::create_directories(folder);
    return folder;
}

fs::path SettingsStore::_download_dir_path(std::string_view platform) {
    require_platform(platform);
    const Json settings = load();
    std::string stored;
    // settings is const, so operator[] cannot add a missing member, and contains has to be asked
    // first.
    if (settings.contains("downloads") && settings["downloads"].is_object())
        stored = text::trim(json::text_of(settings["downloads"], platform));
    fs::path folder = stored.empty() ? default_download_dir(platform) : expand_user(stored);
    // A relative path would depend on the current working directory, so a stored "Videos" is
    // passed over in favour of the default.
    if (!folder.is_absolute()) folder = default_download_dir(platform);
    return folder;
}

// Checks the folder before taking the lock, so a refused folder leaves the settings as they were
// and the disk test does not hold up other users of the store.
fs::path SettingsStore::set_download_dir(std::string_view platform, std::string_view folder_text) {
    require_platform(platform);
    const fs::path folder = check_download_dir(folder_text);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    // A missing or wrongly typed "downloads" is replaced by an empty object, into which the member
    // below can be written.
    if (!settings.contains("downloads") || !settings["downloads"].is_object())
        settings["downloads"] = Json::object();
    settings["downloads"][std::string(platform)] = normal_folder_text(folder);
    save(settings);
    return folder;
}

// Accepts a folder only after a file could really be written in it, and returns it in normal form.
// The refusals come before the folder is created, so a rejected path leaves nothing behind; if
// only the write test fails, the created folder remains.
fs::path SettingsStore::check_download_dir(std::string_view folder_text) {
    const fs::path folder = expand_user(std::string(folder_text));
    if (!folder.is_absolute()) throw InputError(text::translate("Settings", "请选择完整的下载目录。"));
    // An online update replaces the whole installation folder, and whatever was saved in it with it.
    const std::optional<fs::path> installation = installation_folder();
    if (installation && is_inside_folder(folder, *installation))
        throw InputError(text::arg(
            text::translate("Settings",
                            "下载目录不能放在%1安装目录里，在线更新会替换整个安装目录，请选择其他目录。"),
            APP_NAME));
    fs::create_directories(folder);

    const fs::path probe = folder / ("." + std::string(APP_ID) + ".write-test");
    // The error is held back until the probe file has been removed, since a failed write may leave
    // a partial file. A failure to remove it is ignored, so it cannot hide the real error.
    std::exception_ptr failure;
    try {
        files::write(probe, "ok");
    } catch (...) {
        failure = std::current_exception();
    }
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (failure) std::rethrow_exception(failure);
    return text::to_path(normal_folder_text(folder));
}

// nullopt means that there is no login record. A record whose cookie cannot be read still comes
// back, only without "cookie", so callers can tell the two cases apart.
std::optional<Json> SettingsStore::auth_record(std::string_view member) {
    const Json settings = load();
    const auto it = settings.find(std::string(member));
    if (it == settings.end() || !it->is_object()) return std::nullopt;
    return unprotect_record(*it);
}

// Removing a member that is not there is no error; the file is written all the same.
void SettingsStore::remove_member(std::string_view member) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings.erase(std::string(member));
    save(settings);
}

std::optional<BiliAuth> SettingsStore::bili_auth() {
    const std::optional<Json> record = auth_record("bilibili_auth");
    if (!record) return std::nullopt;
    return from_json<BiliAuth>(*record);
}

// Builds a fresh record in place of the old one, so members in the old record's `extra` are not
// carried over. The cookie is plain up to save(), which protects it.
void SettingsStore::save_bili_auth(std::string_view cookie, const std::optional<BiliUser>& user) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    BiliAuth record;
    record.cookie = text::sanitize(cookie);
    record.user = user;
    settings["bilibili_auth"] = to_json(record);
    save(settings);
}

// Removes the record first. If saving throws, the cookie file is not touched.
void SettingsStore::clear_bili_auth() {
    remove_member("bilibili_auth");
    // The downloader's copy of the login goes with it.
    remove_cookie_file("bilibili");
}

std::optional<DouyinAuth> SettingsStore::douyin_auth() {
    const std::optional<Json> record = auth_record("douyin_auth");
    if (!record) return std::nullopt;
    return from_json<DouyinAuth>(*record);
}

void SettingsStore::save_douyin_auth(std::string_view cookie,
                                     const std::optional<std::vector<std::string>>& names) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    DouyinAuth record;
    record.cookie = text::sanitize(cookie);
    // Set even when the caller gives no names, so the file then holds an empty list and not a
    // missing member.
    record.names.emplace();
    if (names)
        for (const auto& name : *names) record.names->push_back(text::sanitize(name));
    record.saved = now_seconds();
    settings["douyin_auth"] = to_json(record);
    save(settings);
}

void SettingsStore::clear_douyin_auth() {
    remove_member("douyin_auth");
    remove_cookie_file("douyin");
}

std::optional<YouTubeAuth> SettingsStore::youtube_auth() {
    const std::optional<Json> record = auth_record("youtube_auth");
    if (!record) return std::nullopt;
    return from_json<YouTubeAuth>(*record);
}

// `count` is stored as given and is not compared with the cookie text.
void SettingsStore::save_youtube_auth(std::string_view cookie_file_text, int count,
                                      YouTubeLoginSource source) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    YouTubeAuth record;
    record.cookie = text::sanitize(cookie_file_text);
    record.count = count;
    record.source = source;
    record.saved = now_seconds();
    settings["youtube_auth"] = to_json(record);
    save(settings);
}

void SettingsStore::clear_youtube_auth() {
    remove_member("youtube_auth");
    remove_cookie_file("youtube");
}

// A value that is no number gives the default, while a number outside the range is moved to its
// nearest end: 0 gives 1. Fractions are cut off.
int SettingsStore::download_connections() {
    const Json settings = load();
    const auto found = settings.find("downloadConnections");
    if (found == settings.end() || !found->is_number()) return DEFAULT_DOWNLOAD_CONNECTIONS;
    const double value = found->get<double>();
    // Written as a negation because a comparison with NaN is false; "value < 1" would let NaN
    // through to the cast.
    if (!(value >= 1)) return 1;  // also NaN
    // The upper bound is tested before the cast, since converting a double that does not fit into
    // an int is undefined.
    return value >= MAX_DOWNLOAD_CONNECTIONS ? MAX_DOWNLOAD_CONNECTIONS : static_cast<int>(value);
}

// Returns the value after clamping, so that the caller can show what was really stored.
int SettingsStore::set_download_connections(int count) {
    const int value = std::clamp(count, 1, MAX_DOWNLOAD_CONNECTIONS);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["downloadConnections"] = value;
    save(settings);
    return value;
}

// Unlike the connection count, anything below 1 gives 0 here, so a stored 0.5 or a negative number
// reads as 0. As there, the upper bound is tested before the cast.
std::int64_t SettingsStore::speed_limit() {
    const Json settings = load();
    const auto found = settings.find("speedLimit");
    if (found == settings.end() || !found->is_number()) return 0;
    const double value = found->get<double>();
    if (!(value >= 1)) return 0;  // also NaN
    return value >= static_cast<double>(MAX_SPEED_LIMIT_KIB) ? MAX_SPEED_LIMIT_KIB
                                                             : static_cast<std::int64_t>(value);
}

// Clamps to the range the getter can return, so a stored value reads back unchanged; a negative
// one becomes 0.
std::int64_t SettingsStore::set_speed_limit(std::int64_t kib_per_second) {
    const std::int64_t value = std::clamp<std::int64_t>(kib_per_second, 0, MAX_SPEED_LIMIT_KIB);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["speedLimit"] = value;
    save(settings);
    return value;
}

std::string SettingsStore::language() {
    const Json settings = load();
    const auto found = settings.find("language");
    if (found == settings.end() || !found->is_string()) return "auto";
    const std::string value = found->get<std::string>();
    // Only the two exact texts count. A stored "en_US", for instance, reads as "auto".
    return value == "zh_CN" || value == "en" ? value : "auto";
}

// An unsupported language is stored as "auto" and raises no error, in line with what the getter
// would make of it.
void SettingsStore::set_language(std::string_view language) {
    const std::string value = language == "zh_CN" || language == "en" ? std::string(language) : "auto";
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["language"] = value;
    save(settings);
}

// Off unless the file holds a real true; a text "true" or the number 1 does not switch it on.
bool SettingsStore::watch_clipboard() {
    const Json settings = load();
    const auto found = settings.find("watchClipboard");
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

void SettingsStore::set_watch_clipboard(bool enabled) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["watchClipboard"] = enabled;
    save(settings);
}

std::string SettingsStore::close_action() {
    const Json settings = load();
    const auto found = settings.find("closeAction");
    if (found == settings.end() || !found->is_string()) return "ask";
    const std::string value = found->get<std::string>();
    // Texts other than these two, including those from a file edited by hand, fall back to asking.
    return value == "tray" || value == "quit" ? value : "ask";
}

void SettingsStore::set_close_action(std::string_view action) {
    const std::string value = action == "tray" || action == "quit" ? std::string(action) : "ask";
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["closeAction"] = value;
    save(settings);
}

// Checks the stored template at each read, because the file can hold one that
// set_file_name_template would have refused. The fallback is logged each time, and the stored text
// stays in the file.
std::string SettingsStore::file_name_template() {
    const Json settings = load();
    const auto found = settings.find("fileNameTemplate");
    if (found == settings.end() || !found->is_string()) return std::string(DEFAULT_NAME_TEMPLATE);
    const std::string value = found->get<std::string>();
    try {
        check_name_template(value);
    } catch (const InputError& error) {
        append_app_log("设置中的文件名模板无效，已使用默认模板：" + std::string(error.what()));
        return std::string(DEFAULT_NAME_TEMPLATE);
    }
    return value;
}

void SettingsStore::set_file_name_template(std::string_view name_template) {
    // Throws before anything is loaded or saved, so an invalid template leaves the old one in
    // force.
    check_name_template(name_template);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["fileNameTemplate"] = std::string(name_template);
    save(settings);
}

bool SettingsStore::engine_update_check() {
    const Json settings = load();
    const auto found = settings.find("engine_update_check");
    // On by default, the reverse of watch_clipboard: only a stored false switches it off.
    return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

void SettingsStore::set_engine_update_check(bool enabled) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    settings["engine_update_check"] = enabled;
    save(settings);
}

// Without an entry for the platform the result is a default DownloadExtras. The key is not checked
// here, so an unknown platform also gets the defaults.
DownloadExtras SettingsStore::download_extras(std::string_view platform) {
    const Json settings = load();
    const auto all = settings.find("downloadExtras");
    if (all == settings.end() || !all->is_object()) return {};
    const auto found = all->find(platform);
    return found == all->end() ? DownloadExtras{} : from_json<DownloadExtras>(*found);
}

void SettingsStore::set_download_extras(std::string_view platform, const DownloadExtras& extras) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    // A reference into settings: what is written through it is what save() stores. A missing
    // member is created as null here and becomes an object on the next line, and the entries of
    // other platforms stay.
    Json& all = settings["downloadExtras"];
    if (!all.is_object()) all = Json::object();
    all[std::string(platform)] = to_json(extras);
    save(settings);
}

// The members are handed over unread; only the outer type is checked, so the caller has to deal
// with their content.
Json SettingsStore::danmaku_settings() {
    const Json settings = load();
    const auto found = settings.find("danmaku");
    return found != settings.end() && found->is_object() ? *found : Json::object();
}

void SettingsStore::set_danmaku_settings(const Json& value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Json settings = load();
    // Keeps the stored member an object, which is the only type the getter accepts.
    settings["danmaku"] = value.is_object() ? value : Json::object();
    save(settings);
}

// More than a plain read: download_dir creates each platform's folder and throws if it cannot, and
// proxy_status may wait for a probe of a local proxy port.
SettingsView SettingsStore::public_view() {
    SettingsView view;
    view.app_name = APP_NAME;
    view.version = APP_VERSION;
    for (std::string_view platform : PLATFORMS)
        view.downloads.emplace_back(platform, text::from_path(download_dir(platform)));
    view.proxy = proxy_status();
    return view;
}

}  // namespace orvanta
