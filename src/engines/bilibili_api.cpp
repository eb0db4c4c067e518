/*
 * Turns a Bilibili video address into a MediaInfo whose formats carry their own stream addresses.
 * parse_bilibili_api drives it in a fixed order: a short link is followed first, then the view
 * call gives the title, the parts and the bvid, and the play call, which needs the bvid and the
 * chosen part's cid, gives the DASH streams. Both answers pass _bilibili_checked before anything
 * is read from them. Failures surface as InputError when the address names no video or a part that
 * does not exist, and as AppError when the site's answer is unusable. The only state shared
 * between calls is the two compiled patterns in _bilibili_id_query.
 */
#include "engines/bilibili_api.hpp"

#include <algorithm>
#include <climits>
#include <vector>

#include "config/identity.hpp"
#include "engines/input.hpp"
#include "engines/platform_http.hpp"
#include "engines/toolchain.hpp"
#include "net/http_client.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

using json::as_number;
using json::as_text;

// Searched by key, so the order of the rows carries no meaning. The texts reach format_note as
// they stand, without going through text::translate.
constexpr std::pair<std::int64_t, const char*> VIDEO_LABELS[] = {
    {127, "8K"},   {126, "杜比视界"}, {125, "HDR"}, {120, "4K"},  {116, "1080P60"}, {112, "1080P+"},
    {80, "1080P"}, {74, "720P60"},    {64, "720P"}, {32, "480P"}, {16, "360P"},
};
constexpr std::pair<std::int64_t, const char*> AUDIO_LABELS[] = {
    {30216, "低音质"}, {30232, "标准音质"}, {30280, "高音质"}, {30250, "杜比全景声"}, {30251, "Hi-Res 无损"},
};

// Taking the table by reference lets the compiler deduce N, so one scan serves tables of different
// lengths. An id without a row comes back as its digits: 999 gives "999".
template <std::size_t N>
std::string label(const std::pair<std::int64_t, const char*> (&table)[N], std::int64_t id) {
    for (const auto& [key, text] : table)
        if (key == id) return text;
    return std::to_string(id);
}

// A decimal integer with optional blanks and sign around it; nullopt for anything else.
std::optional<std::int64_t> parse_integer(const std::string& raw) {
    const std::string value = text::trim(raw);
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) return std::nullopt;
    std::int64_t number = 0;
    // Values too large for 64 bits stick at LLONG_MAX instead of overflowing: the test leaves room
    // for ten times the number plus a 9, and a number already stuck fails it again. Later
    // characters are still checked, so a long number with a letter at its end is refused. Negating
    // LLONG_MAX is within range too.
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
        number = number > (LLONG_MAX - 9) / 10 ? LLONG_MAX : number * 10 + (value[i] - '0');
    }
    return negative ? -number : number;
}

// Base addresses first, then the backups, without repeats.
std::vector<std::string> entry_addresses(const Json& entry) {
    // Both spellings of each key are read because an entry may use either. When it has both with
    // the same address, the pass below keeps the first one, so base addresses stay ahead of
    // backups. An entry without any address gives an empty list, which the callers take as a
    // reason to skip the stream.
    std::vector<std::string> addresses;
    for (const char* key : {"baseUrl", "base_url"})
        if (const Json* value = json::non_empty(entry, key)) addresses.push_back(as_text(value));
    for (const char* key : {"backupUrl", "backup_url"})
        for (const Json& value : json::array_or_empty(entry, key))
            if (!json::is_empty(value)) addresses.push_back(as_text(&value));
    std::vector<std::string> out;
    for (std::string& address : addresses)
        if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
    return out;
}

double bandwidth_of(const Json& entry) {
    return as_number(json::non_empty(entry, "bandwidth")).value_or(0.0);
}

}  // namespace

std::string bilibili_api_url(std::string_view path,
                             const std::vector<std::pair<std::string, std::string>>& query) {
    return "https://" + std::string(BILIBILI_API_HOST) + std::string(path) + "?" + url::encode_query(query);
}

// The code must be a JSON number: a missing code or the string "0" fails just like a non-zero one.
// `fallback` is the untranslated source text, marked with ORV_TRANSLATE_NOOP by the callers and
// translated here when the answer has no message of its own. The result refers to `payload`
// itself, so it lives no longer than the argument.
const Json& _bilibili_checked(const Json& payload, const char* fallback) {
    const Json* code = json::get(payload, "code");
    if (!code || !code->is_number() || code->get<double>() != 0) {
        const std::string message = as_text(json::non_empty(payload, "message"));
        throw AppError(message.empty() ? text::translate("Bilibili", fallback) : message);
    }
    return payload;
}

// The BV form is tried first, so an address with both forms is asked by bvid. For "/av170001" the
// result is {"aid", "170001"}. BV_PATTERN has to keep the identifier in its first group.
std::pair<std::string, std::string> _bilibili_id_query(std::string_view address) {
    static const Regex bv_pattern(BV_PATTERN);
    static const Regex av_pattern("/av(\\d+)", Regex::IGNORE_CASE);
    if (const auto bv = bv_pattern.search(address)) return {"bvid", bv->group(1)};
    if (const auto av = av_pattern.search(address)) return {"aid", av->group(1)};
    throw InputError(text::translate("Bilibili", "没有识别到 B站视频编号。"));
}

// A name of blanks counts as none: page 3 with part "  " gives "P3", with " Intro " it gives "P3
// Intro".
std::string bilibili_part_label(std::int64_t page_number, std::string_view part) {
    std::string out = "P" + std::to_string(page_number);
    const std::string name = text::trim(part);
    if (!name.empty()) out += " " + name;
    return out;
}

std::string bilibili_part_title(std::string_view title, std::int64_t page_number, std::string_view part) {
    return std::string(title) + " - " + bilibili_part_label(page_number, part);
}

std::string bili_video_label(std::int64_t quality_id) {
    return label(VIDEO_LABELS, quality_id);
}
std::string bili_audio_label(std::int64_t audio_id) {
    return label(AUDIO_LABELS, audio_id);
}

std::string _resolve_bilibili_url(std::string_view address) {
    // Any host other than the short-link one returns here without a network request.
    if (url::split(address).hostname != BILIBILI_SHORT_HOST) return std::string(address);
    net::HttpRequest request;
    request.url = std::string(address);
    request.timeout = SHORT_LINK_TIMEOUT;
    request.headers = {{"User-Agent", std::string(USER_AGENT)}, {"Referer", std::string(BILIBILI_HOME_URL)}};
    const net::HttpResponse response = net::_direct_opener().request(request);
    // The redirects decide where the address ends up, so the final host is checked before its
    // address is used for the video id and the "p" query.
    if (!url::host_within(url::split(response.final_url).hostname, BILIBILI_SITE))
        throw AppError(text::translate("Bilibili", "B站短链接跳转到了非官方地址，已停止解析。"));
    return response.final_url;
}

// Only the first "p" in the query counts. With three parts, "p=3" gives pages[2], "p=4" raises
// InputError, and "p=0", "p=-2" or "p=abc" select part 1. When the view lists no parts, `fallback`
// is returned as part 1 whatever "p" says.
std::pair<Json, std::int64_t> _bilibili_page(std::string_view address, const Json& pages,
                                             const Json& fallback) {
    std::int64_t number = 1;
    for (const auto& [name, value] : url::parse_query(url::split(address).query)) {
        if (name != "p") continue;
        number = parse_integer(value).value_or(1);
        break;
    }
    // Has to come before the index below, where number - 1 is cast to an unsigned type.
    if (number < 1) number = 1;
    if (!pages.is_array() || pages.empty()) return {fallback, 1};
    const auto count = static_cast<std::int64_t>(pages.size());
    if (number > count)
        throw InputError(text::arg(text::translate("Bilibili", "该 B站视频只有 %1 P，无法选择第 %2 P。"),
                                   std::to_string(count), std::to_string(number)));
    return {pages[static_cast<std::size_t>(number - 1)], number};
}

MediaInfo parse_bilibili_api(std::string_view raw_address, std::string_view cookie) {
    const std::string address = _resolve_bilibili_url(raw_address);

    // `view` must be a copy: _bilibili_checked returns a reference into the temporary response,
    // which is gone at the end of this statement. The same holds for `play` below.
    const Json view = _bilibili_checked(
        _json_request(bilibili_api_url("/x/web-interface/view", {_bilibili_id_query(address)}), cookie)
            .payload,
        ORV_TRANSLATE_NOOP("Bilibili", "B站视频信息解析失败。"));
    const Json data = json::object_or_empty(view, "data");
    const Json pages = json::array_or_empty(data, "pages");
    // Stands in for a part record when the view lists none, with the same members the code below
    // reads from a real one.
    Json fallback = Json::object();
    fallback["cid"] = data.contains("cid") ? data["cid"] : Json();
    fallback["duration"] = data.contains("duration") ? data["duration"] : Json();
    fallback["part"] = "";
    const auto [page, page_number] = _bilibili_page(address, pages, fallback);

    // Read from the answer rather than the address, so a video asked for by its av number also
    // goes on with its bvid.
    const std::string bvid = as_text(json::non_empty(data, "bvid"));
    // The pointer leads into `page` or `data` and is used again for info.cid at the end, so both
    // must stay alive and unchanged until then.
    const Json* cid_value = json::non_empty(page, "cid");
    if (!cid_value) cid_value = json::non_empty(data, "cid");
    const std::string cid = as_text(cid_value);
    if (bvid.empty() || cid.empty()) throw AppError(text::translate("Bilibili", "B站视频缺少播放编号。"));

    const Json play = _bilibili_checked(
        _json_request(bilibili_api_url(
                          "/x/player/playurl",
                          {{"bvid", bvid}, {"cid", cid}, {"qn", "127"}, {"fnval", "4048"}, {"fourk", "1"}}),
                      cookie)
            .payload,
        ORV_TRANSLATE_NOOP("Bilibili", "B站播放地址解析失败。"));
    const Json dash = json::object_or_empty(json::object_or_empty(play, "data"), "dash");

    // The chosen part's own length comes first, since the size estimates below are for that part;
    // the whole video's length and the one in the stream answer are substitutes.
    const Json* duration_value = json::non_empty(page, "duration");
    if (!duration_value) duration_value = json::non_empty(data, "duration");
    if (!duration_value) duration_value = json::non_empty(dash, "duration");
    const double duration = as_number(duration_value).value_or(0.0);

    std::vector<MediaFormat> formats;
    bool has_video = false;
    const Json videos = json::array_or_empty(dash, "video");
    for (std::size_t index = 0; index < videos.size(); ++index) {
        const Json& entry = videos[index];
        std::vector<std::string> addresses = entry_addresses(entry);
        if (addresses.empty()) continue;
        const std::int64_t quality_id = json::as_integer(json::non_empty(entry, "id"));
        const double bandwidth = bandwidth_of(entry);
        MediaFormat format;
        // The index is the position in the answer, counting skipped entries too. It tells apart
        // streams that share a quality id: id 80 at positions 2 and 3 gives "video-80-2" and
        // "video-80-3".
        format.format_id = "video-" + std::to_string(quality_id) + "-" + std::to_string(index);
        format.format_note = bili_video_label(quality_id);
        format.height = json::as_integer(json::non_empty(entry, "height"));
        format.width = json::as_integer(json::non_empty(entry, "width"));
        format.fps = json::non_empty(entry, "frameRate") ? entry["frameRate"] : Json(0);
        const std::string codecs = as_text(json::non_empty(entry, "codecs"));
        format.vcodec = codecs.empty() ? "video" : codecs;
        format.acodec = "none";
        format.ext = "mp4";
        format.tbr = bandwidth / 1000.0;
        // Bits per second times seconds, over 8, gives bytes: 2,000,000 for 300 s is about
        // 75,000,000, with a tbr of 2000. Without a bandwidth or a duration the estimate is 0.
        format.filesize_approx = bandwidth * duration / 8.0;
        format.direct_urls = std::move(addresses);
        has_video = has_video || format.vcodec != "none";
        formats.push_back(std::move(format));
    }
    // The plain tracks, then Dolby's (an array, null or "type" 0 when there is none) and the lossless
    // one (a single object, null without one, left out when "display" says the site hides it). The
    // index in the id runs on across the three so that every id stays unique.
    std::vector<const Json*> audios;
    // `audios` holds pointers, so the three sources are named locals that outlive the loop reading
    // them; pointing into temporaries would leave them dangling.
    const Json plain_audios = json::array_or_empty(dash, "audio");
    for (const Json& entry : plain_audios) audios.push_back(&entry);
    const Json dolby = json::object_or_empty(dash, "dolby");
    const Json* dolby_type = json::get(dolby, "type");
    const Json dolby_audios = json::array_or_empty(dolby, "audio");
    if (!dolby_type || dolby_type->is_null() || json::as_integer(dolby_type) != 0)
        for (const Json& entry : dolby_audios) audios.push_back(&entry);
    const Json flac = json::object_or_empty(dash, "flac");
    const Json* flac_display = json::get(flac, "display");
    const Json flac_audio = json::object_or_empty(flac, "audio");
    // When the lossless track is absent, an empty object is still added; it has no addresses, so
    // the loop below skips it.
    if (!flac_display || flac_display->is_null() || !json::is_empty(flac_display))
        audios.push_back(&flac_audio);
    for (std::size_t index = 0; index < audios.size(); ++index) {
        const Json& entry = *audios[index];
        std::vector<std::string> addresses = entry_addresses(entry);
        if (addresses.empty()) continue;
        const std::int64_t audio_id = json::as_integer(json::non_empty(entry, "id"));
        const double bandwidth = bandwidth_of(entry);
        MediaFormat format;
        format.format_id = "audio-" + std::to_string(audio_id) + "-" + std::to_string(index);
        format.format_note = bili_audio_label(audio_id);
        format.vcodec = "none";
        const std::string codecs = as_text(json::non_empty(entry, "codecs"));
        format.acodec = codecs.empty() ? "audio" : codecs;
        format.ext = "m4a";
        format.abr = bandwidth / 1000.0;
        format.filesize_approx = bandwidth * duration / 8.0;
        format.direct_urls = std::move(addresses);
        formats.push_back(std::move(format));
    }
    // Sound alone is not enough: without a video stream the call fails even when audio formats
    // were found.
    if (!has_video)
        throw AppError(text::translate("Bilibili", "没有找到可下载的 B站视频流；更高画质请先扫码登录。"));

    std::string title = as_text(json::non_empty(data, "title"));
    if (title.empty()) title = "bilibili-video";
    std::string canonical = std::string(BILIBILI_HOME_URL) + "video/" + bvid;
    std::string part_label;
    // Single-part videos keep their plain title and address. Otherwise, title "Trip" with part 2
    // named "Day 2" becomes "Trip - P2 Day 2", and the address ends in "?p=2", which
    // _bilibili_page reads back as the same part.
    if (pages.size() > 1) {
        part_label = bilibili_part_label(page_number, as_text(json::get(page, "part")));
        title += " - " + part_label;
        canonical += "?p=" + std::to_string(page_number);
    }

    MediaInfo info;
    info.id = bvid;
    info.title = title;
    info.part = part_label;
    info.description = as_text(json::non_empty(data, "desc"));
    info.uploader = as_text(json::non_empty(json::object_or_empty(data, "owner"), "name"));
    info.duration = duration;
    if (const Json* published = json::non_empty(data, "pubdate"))
        info.timestamp = json::as_integer(published);
    info.thumbnail = as_text(json::non_empty(data, "pic"));
    info.webpage_url = canonical;
    info.formats = std::move(formats);
    info.aid = json::as_integer(json::non_empty(data, "aid"));
    info.cid = json::as_integer(cid_value);
    const Json season = json::object_or_empty(data, "ugc_season");
    const std::int64_t episodes = json::as_integer(json::get(season, "ep_count"));
    const auto parts = static_cast<std::int64_t>(pages.size());
    // A list of one counts as none. One part in a season of 12 gives 12, five parts without a
    // season give 5, and a lone video gives 0.
    info.list_size = std::max(parts > 1 ? parts : 0, episodes > 1 ? episodes : 0);
    // The view lists the first part's subtitle languages (their addresses come with the player answer
    // when the download fetches them); a logged-out view may list none.
    for (const Json& track : json::array_or_empty(json::object_or_empty(data, "subtitle"), "list")) {
        const std::string code = as_text(json::non_empty(track, "lan"));
        if (code.empty()) continue;
        info.subtitles.push_back({.code = code,
                                  .name = as_text(json::non_empty(track, "lan_doc")),
                                  .automatic = code.starts_with("ai-") || json::as_integer(json::get(track, "type")) == 1});
    }
    // Moves the automatic languages behind the others while keeping the site's order within each
    // group: ai-zh, en, ja becomes en, ja, ai-zh.
    std::stable_partition(info.subtitles.begin(), info.subtitles.end(),
                          [](const SubtitleLanguage& language) { return !language.automatic; });
    return info;
}

}  // namespace orvanta
