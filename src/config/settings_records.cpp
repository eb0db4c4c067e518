/*
 * Converts the saved logins and the proxy status to JSON and back, and the settings view to JSON
 * only. A login reader takes the members it knows and collects the others in `extra`; the writer
 * appends `extra` again, so unknown members survive reading and writing a record. A new member
 * therefore has to be added to the writer, the reader and the reader's list of known names, or it
 * ends up in `extra` as well. Optional members without a value are mostly left out of the object.
 */
#include "config/settings_records.hpp"

#include "util/record_members.hpp"

namespace orvanta {

using record::append_members;
using record::number_member;
using record::text_member;
using record::true_member;
using record::unknown_members;

Json to_json(const BiliUser& user) {
    Json out = Json::object();
    out["name"] = user.name;
    out["mid"] = user.mid;
    out["avatar"] = user.avatar;
    out["vip"] = user.vip;
    append_members(out, user.extra);
    return out;
}

template <>
BiliUser from_json(const Json& value) {
    BiliUser user;
    user.name = json::text_of(value, "name");
    // Copied as the JSON value it is, so a number stays a number and a text stays a text. When it
    // is absent the default "" remains.
    if (const Json* mid = json::get(value, "mid")) user.mid = *mid;
    user.avatar = json::text_of(value, "avatar");
    user.vip = true_member(value, "vip");
    user.extra = unknown_members(value, {"name", "mid", "avatar", "vip"});
    return user;
}

Json to_json(const BiliAuth& auth) {
    Json out = Json::object();
    if (auth.cookie) out["cookie"] = *auth.cookie;
    // Written even without details, as {}. The reader turns {} back into nullopt, so the round
    // trip keeps the difference between an account and none.
    out["user"] = auth.user ? to_json(*auth.user) : Json::object();
    append_members(out, auth.extra);
    return out;
}

template <>
BiliAuth from_json(const Json& value) {
    BiliAuth auth;
    auth.cookie = text_member(value, "cookie");
    // An account that is no object, or an empty one, is a login without details.
    const Json* user = json::get(value, "user");
    if (user && user->is_object() && !user->empty()) auth.user = from_json<BiliUser>(*user);
    auth.extra = unknown_members(value, {"cookie", "user"});
    return auth;
}

Json to_json(const DouyinAuth& auth) {
    Json out = Json::object();
    if (auth.cookie) out["cookie"] = *auth.cookie;
    if (auth.names) out["names"] = *auth.names;
    if (auth.saved) out["saved"] = *auth.saved;
    append_members(out, auth.extra);
    return out;
}

template <>
DouyinAuth from_json(const Json& value) {
    DouyinAuth auth;
    auth.cookie = text_member(value, "cookie");
    // A missing list stays nullopt, while a member that is present but no array gives an empty
    // list. Elements that are not text are dropped: ["a", 5, "b"] gives two names.
    if (const Json* names = json::get(value, "names")) {
        auth.names.emplace();
        if (names->is_array())
            for (const Json& name : *names)
                if (name.is_string()) auth.names->push_back(name.get<std::string>());
    }
    auth.saved = number_member(value, "saved");
    auth.extra = unknown_members(value, {"cookie", "names", "saved"});
    return auth;
}

Json to_json(const YouTubeAuth& auth) {
    Json out = Json::object();
    if (auth.cookie) out["cookie"] = *auth.cookie;
    if (auth.count) out["count"] = *auth.count;
    // Stored as the text from the table, not as the enum's number, so reordering the enum does not
    // change the meaning of existing files.
    if (auth.source) out["source"] = enum_text(YOUTUBE_LOGIN_SOURCE_TEXTS, *auth.source);
    if (auth.saved) out["saved"] = *auth.saved;
    append_members(out, auth.extra);
    return out;
}

template <>
YouTubeAuth from_json(const Json& value) {
    YouTubeAuth auth;
    auth.cookie = text_member(value, "cookie");
    if (const Json* count = json::get(value, "count")) auth.count = json::as_integer(count);
    // A text outside the table gives nullopt. As "source" is on the list of known names below,
    // that text does not reach `extra` either, and writing the record again drops it.
    auth.source = enum_value(YOUTUBE_LOGIN_SOURCE_TEXTS, json::text_of(value, "source"));
    auth.saved = number_member(value, "saved");
    auth.extra = unknown_members(value, {"cookie", "count", "source", "saved"});
    return auth;
}

// The member names here, two of them in camel case, have to match those in the reader below.
Json to_json(const ProxyStatus& status) {
    Json out = Json::object();
    out["configured"] = status.configured;
    out["effective"] = status.effective;
    out["source"] = enum_text(PROXY_SOURCE_TEXTS, status.source);
    out["system"] = status.system;
    out["configuredUnavailable"] = status.configured_unavailable;
    out["systemUnavailable"] = status.system_unavailable;
    return out;
}

template <>
ProxyStatus from_json(const Json& value) {
    ProxyStatus status;
    status.configured = json::text_of(value, "configured");
    status.effective = json::text_of(value, "effective");
    // A text that is not in the table reads as none, because the field has no empty state.
    status.source =
        enum_value(PROXY_SOURCE_TEXTS, json::text_of(value, "source")).value_or(ProxySource::none);
    status.system = json::text_of(value, "system");
    status.configured_unavailable = true_member(value, "configuredUnavailable");
    status.system_unavailable = true_member(value, "systemUnavailable");
    return status;
}

Json to_json(const SettingsView& view) {
    Json out = Json::object();
    out["appName"] = view.app_name;
    out["version"] = view.version;
    Json downloads = Json::object();
    // The list of pairs becomes an object with the platform as key; if a key came twice, its last
    // folder would remain.
    for (const auto& [platform, folder] : view.downloads) downloads[platform] = folder;
    out["downloads"] = std::move(downloads);
    out["proxy"] = to_json(view.proxy);
    return out;
}

}  // namespace orvanta
