#include "engines/subtitles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include "config/identity.hpp"
#include "engines/bilibili_api.hpp"
#include "engines/platform_http.hpp"
#include "engines/toolchain.hpp"
#include "engines/wbi.hpp"
#include "net/http_client.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

using json::as_text;

// Subtitle tracks ---------------------------------------------------------------------------------

// The address as https; an address of any other kind has no use here.
std::string https_address(std::string_view address) {
    std::string out = url::with_https(address);
    return out.starts_with("https://") ? out : std::string();
}

bool is_ai_track(const Json& entry, const std::string& lang) {
    return lang.starts_with("ai-") || json::as_integer(json::get(entry, "type")) == 1 ||
           json::as_integer(json::get(entry, "ai_status")) > 0;
}

// The player answer, or nullopt when risk control turned it away (a refusal code or HTTP 412 with
// its error page).
std::optional<Json> player_call(std::string_view path, const QueryPairs& query, std::string_view cookie,
                                bool signed_call) {
    Json payload;
    try {
        payload = _json_request(bilibili_api_url(path, query), cookie).payload;
    } catch (const net::HttpError& error) {
        if (error.status() != 412) throw;
        return std::nullopt;
    }
    if (bilibili_refused(payload, signed_call)) return std::nullopt;
    return payload;
}

// The WBI keys, from the cache or a fresh nav answer (a logged-out one carries them too); nullopt
// when the site gives none.
std::optional<WbiKeys> current_keys(std::string_view cookie, bool fetch_again) {
    if (fetch_again) wbi_key_cache().forget();
    if (std::optional<WbiKeys> cached = wbi_key_cache().get()) return cached;
    const std::optional<Json> nav = player_call("/x/web-interface/nav", {}, cookie, false);
    std::optional<WbiKeys> keys = nav ? wbi_keys_of(*nav) : std::nullopt;
    if (keys) wbi_key_cache().put(*keys);
    return keys;
}

// The signed player answer; a refused signature is tried once more with fresh keys.
std::optional<Json> signed_player_answer(const QueryPairs& query, std::string_view cookie) {
    for (const bool fetch_again : {false, true}) {
        const std::optional<WbiKeys> keys = current_keys(cookie, fetch_again);
        if (!keys) return std::nullopt;
        std::optional<Json> payload =
            player_call("/x/player/wbi/v2", wbi_sign(query, *keys, std::time(nullptr)), cookie, true);
        if (payload) return payload;
    }
    return std::nullopt;
}

// SRT -----------------------------------------------------------------------------------------------

// SRT writes two digits of hours; nothing real lasts 100 hours.
constexpr std::int64_t MAX_MILLISECONDS = 99LL * 3600000 + 59 * 60000 + 59 * 1000 + 999;
// How long a cue whose end lies before its start stays on screen (less when the next one comes sooner).
constexpr std::int64_t FALLBACK_CUE_MILLISECONDS = 2000;

// Seconds as whole milliseconds, rounded half up on the decimal digits the number is written with
// (the shortest text that reads back as the same double), so that 1.9995 gives 2000 although its
// binary value lies a hair below. Negative times are 0; times past the SRT range are its end.
std::int64_t milliseconds(double seconds) {
    if (!(seconds >= 0.0001)) return 0;  // also NaN
    if (seconds >= static_cast<double>(MAX_MILLISECONDS) / 1000) return MAX_MILLISECONDS;
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (error != std::errc()) return std::llround(seconds * 1000);
    const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t point = written.find('.');
    std::int64_t whole = 0;
    for (const char digit : written.substr(0, point)) whole = whole * 10 + (digit - '0');
    const std::string_view fraction = point == std::string_view::npos ? "" : written.substr(point + 1);
    std::int64_t millis = 0;
    for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (fraction.size() > 3 && fraction[3] >= '5') ++millis;
    return std::min(whole * 1000 + millis, MAX_MILLISECONDS);
}

std::string srt_time(std::int64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buffer;
}

// The cue's lines with LF breaks; blank lines (which would end the cue in SRT) left out.
std::string cue_text(const Json* content) {
    if (!content || !(content->is_string() || content->is_number())) return {};
    const std::string raw = text::sanitize(as_text(content));
    std::string out;
    for (const std::string& line :
         text::split(text::replace_all(text::replace_all(raw, "\r\n", "\n"), "\r", "\n"), "\n")) {
        if (text::trim(line).empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

struct Cue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool end_known = false;
    std::string text;
};

// YouTube languages --------------------------------------------------------------------------------

// Machine translations worth offering, in this order: what this program's users read most.
constexpr std::string_view TRANSLATIONS[] = {"zh-Hans", "zh-Hant", "en", "ja", "ko"};

// A code the downloader's language list reads as exactly itself: its entries are split at commas
// and read as regular expressions, "all" means every language and a leading "-" excludes one. So
// only a letter followed by letters, digits, "-" and "_" passes, and never "all".
bool passable_code(std::string_view code) {
    if (code.empty() || code == "all") return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(code.front())) return false;
    return std::all_of(code.begin(), code.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

// The name the entries of a language give (the first that has one), else the code.
std::string language_name(const std::string& code, const Json& entries) {
    if (entries.is_array())
        for (const Json& entry : entries)
            if (const Json* name = json::non_empty(entry, "name"); name && name->is_string()) return *name;
    return code;
}

}  // namespace

Json to_json(const SubtitleTrack& track) {
    Json value = Json::object();
    value["lang"] = track.lang;
    value["name"] = track.name;
    value["ai"] = track.ai;
    value["url"] = track.url;
    value["id"] = track.id;
    return value;
}

template <>
SubtitleTrack from_json(const Json& value) {
    SubtitleTrack track;
    track.lang = json::text_of(value, "lang");
    track.name = json::text_of(value, "name");
    track.ai = !json::is_empty(json::get(value, "ai"));
    track.url = json::text_of(value, "url");
    track.id = json::text_of(value, "id");
    return track;
}

std::vector<SubtitleTrack> bilibili_subtitle_tracks(const Json& player_answer) {
    const Json* data = json::get(player_answer, "data");
    const Json* subtitle = data ? json::get(*data, "subtitle") : nullptr;
    const Json* list = subtitle ? json::get(*subtitle, "subtitles") : nullptr;
    std::vector<SubtitleTrack> people;
    std::vector<SubtitleTrack> machine;
    if (!list || !list->is_array()) return people;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        SubtitleTrack track;
        track.lang = as_text(json::non_empty(entry, "lan"));
        track.name = as_text(json::non_empty(entry, "lan_doc"));
        if (track.name.empty()) track.name = track.lang;
        track.ai = is_ai_track(entry, track.lang);
        track.url = https_address(as_text(json::non_empty(entry, "subtitle_url")));
        track.id = as_text(json::first_non_empty(entry, {"id_str", "id"}));
        (track.ai ? machine : people).push_back(std::move(track));
    }
    people.insert(people.end(), std::make_move_iterator(machine.begin()),
                  std::make_move_iterator(machine.end()));
    return people;
}

std::vector<SubtitleTrack> fetch_bilibili_subtitle_tracks(std::int64_t aid, std::int64_t cid,
                                                          std::string_view cookie) {
    const QueryPairs query = {{"aid", std::to_string(aid)}, {"cid", std::to_string(cid)}};
    std::optional<Json> payload = signed_player_answer(query, cookie);
    // The unsigned endpoint answers the same; the subtitles should not depend on the day's keys.
    if (!payload) payload = player_call("/x/player/v2", query, cookie, false);
    if (!payload)
        throw AppError(
            text::translate("Extras", "B站暂时限制了访问（风控），字幕列表读取失败，请稍后再试。"));
    return bilibili_subtitle_tracks(
        _bilibili_checked(*payload, ORV_TRANSLATE_NOOP("Bilibili", "B站字幕列表读取失败。")));
}

std::string fetch_subtitle_body(const SubtitleTrack& track) {
    if (track.url.empty())
        throw AppError(text::arg(
            text::translate("Extras", "B站没有给出字幕“%1”的地址：请点击“登录 B站”扫码登录后再试。"),
            track.name));
    net::HttpRequest request;
    request.url = track.url;
    request.timeout = API_TIMEOUT;
    request.headers = {
        {"User-Agent", std::string(USER_AGENT)},
        {"Referer", std::string(BILIBILI_HOME_URL)},
        {"Origin", "https://www.bilibili.com"},
    };
    request.allowed_hosts.assign(std::begin(BILIBILI_SUBTITLE_HOSTS), std::end(BILIBILI_SUBTITLE_HOSTS));
    return text::sanitize(net::_direct_opener().request(request).body);
}

std::string subtitle_json_to_srt(std::string_view body_json) {
    const std::optional<Json> parsed = json::parse(body_json);
    if (!parsed) throw AppError(text::translate("Extras", "字幕文件不是有效的 JSON，无法转换为 SRT。"));
    const Json* body = json::get(*parsed, "body");
    if (!body || !body->is_array())
        throw AppError(text::translate("Extras", "字幕文件里没有字幕内容（缺少 body）。"));

    std::vector<Cue> cues;
    for (const Json& entry : *body) {
        const std::optional<double> from = json::as_number(json::get(entry, "from"));
        if (!from) continue;
        Cue cue;
        cue.text = cue_text(json::get(entry, "content"));
        if (cue.text.empty()) continue;
        cue.start = milliseconds(*from);
        if (const std::optional<double> to = json::as_number(json::get(entry, "to"))) {
            cue.end = milliseconds(*to);
            cue.end_known = cue.end > cue.start;
        }
        cues.push_back(std::move(cue));
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });

    std::string out;
    for (std::size_t at = 0; at < cues.size(); ++at) {
        Cue& cue = cues[at];
        if (!cue.end_known) {
            cue.end = std::min(cue.start + FALLBACK_CUE_MILLISECONDS, MAX_MILLISECONDS);
            for (std::size_t next = at + 1; next < cues.size(); ++next)
                if (cues[next].start > cue.start) {
                    cue.end = std::min(cue.end, cues[next].start);
                    break;
                }
        }
        out += std::to_string(at + 1) + "\n" + srt_time(cue.start) + " --> " + srt_time(cue.end) + "\n" +
               cue.text + "\n\n";
    }
    return out;
}

Json to_json(const SubtitleLanguage& language) {
    Json value = Json::object();
    value["code"] = language.code;
    value["name"] = language.name;
    value["automatic"] = language.automatic;
    return value;
}

template <>
SubtitleLanguage from_json(const Json& value) {
    SubtitleLanguage language;
    language.code = json::text_of(value, "code");
    language.name = json::text_of(value, "name");
    language.automatic = !json::is_empty(json::get(value, "automatic"));
    return language;
}

std::vector<SubtitleLanguage> youtube_subtitle_languages(const Json& dump) {
    std::vector<SubtitleLanguage> out;
    const auto listed = [&out](std::string_view code) {
        return std::any_of(out.begin(), out.end(), [&](const SubtitleLanguage& l) { return l.code == code; });
    };
    if (const Json* manual = json::get(dump, "subtitles"); manual && manual->is_object())
        for (const auto& [code, entries] : manual->items())
            if (code != "live_chat" && passable_code(code) && !listed(code))
                out.push_back({code, language_name(code, entries), false});

    const Json* automatic = json::get(dump, "automatic_captions");
    if (!automatic || !automatic->is_object()) return out;
    for (const auto& [code, entries] : automatic->items())
        if (code.ends_with("-orig") && passable_code(code) && !listed(code))
            out.push_back({code, language_name(code, entries), true});
    // A translation into a language that has a track made by people adds nothing.
    for (const std::string_view code : TRANSLATIONS)
        if (const Json* entries = json::get(*automatic, code); entries && !listed(code))
            out.push_back({std::string(code), language_name(std::string(code), *entries), true});
    return out;
}

std::vector<std::string> youtube_subtitle_arguments(const std::vector<std::string>& codes, bool automatic,
                                                    bool embed) {
    std::vector<std::string> passed;
    for (const std::string& code : codes)
        if (passable_code(code) && std::find(passed.begin(), passed.end(), code) == passed.end())
            passed.push_back(code);
    if (passed.empty()) return {};
    // With both switches the downloader takes the track made by people where a language has one.
    std::vector<std::string> arguments = {"--write-subs"};
    if (automatic) arguments.push_back("--write-auto-subs");
    // SRT straight from the site where it offers it, else converted by FFmpeg.
    arguments.insert(arguments.end(), {"--sub-langs", text::join(passed, ","), "--sub-format", "srt/best",
                                       "--convert-subs", "srt"});
    if (embed) arguments.push_back("--embed-subs");
    return arguments;
}

}  // namespace orvanta
