// The Bilibili listings: a video's parts or its 合集 from the view answer, 合集 and 系列 archives,
// favourites folders, an uploader's videos (WBI-signed) and watch-later, page after page.
#include <ctime>
#include <optional>

#include "config/identity.hpp"
#include "engines/bilibili_api.hpp"
#include "engines/collection_listing.hpp"
#include "engines/platform_http.hpp"
#include "engines/wbi.hpp"
#include "net/http_client.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

using json::as_text;

constexpr const char* RISK_CONTROL_MESSAGE =
    ORV_TRANSLATE_NOOP("Bilibili", "B站暂时限制了访问（风控），请稍后再试。");
constexpr const char* WATCH_LATER_LOGIN =
    ORV_TRANSLATE_NOOP("Bilibili", "读取稍后再看需要登录 B站：请点击“登录 B站”扫码登录后再试。");
constexpr const char* VIEW_FAILED = ORV_TRANSLATE_NOOP("Bilibili", "B站视频信息解析失败。");

// Page sizes: what the site's own pages ask for (favourites allow no more than 20).
constexpr int ARCHIVE_PAGE_SIZE = 30;
constexpr int FAVOURITES_PAGE_SIZE = 20;
constexpr int UPLOADER_PAGE_SIZE = 30;

// One video of a listing as the answer describes it, before it becomes one entry or one per part.
struct Video {
    std::string id;  // "BV…", or "av…" when an answer has no bvid
    std::string bvid;
    std::string title;
    std::string cover;
    std::optional<double> duration;
    std::string unavailable_reason;
    const Json* pages = nullptr;  // its parts, when the answer lists them
    bool ask_view = false;        // it has several parts that only its own view answer lists
};

Video video_of(const Json& item, std::string_view title_key, std::string_view cover_key) {
    Video video;
    video.bvid = as_text(json::first_non_empty(item, {"bvid", "bv_id"}));
    const std::string aid = as_text(json::non_empty(item, "aid"));
    video.id = !video.bvid.empty() ? video.bvid : aid.empty() ? std::string() : "av" + aid;
    video.title = json::text_of(item, title_key);
    video.cover = json::text_of(item, cover_key);
    if (const Json* duration = json::non_empty(item, "duration")) video.duration = json::as_number(duration);
    return video;
}

// Archives (of a 合集, a 系列, watch-later, a 合集's episodes) below state 0 are deleted, locked or
// not yet public.
std::string archive_reason(const Json& archive) {
    return json::as_integer(json::get(archive, "state")) < 0 ? ORV_TRANSLATE_NOOP("Collections", "视频已失效")
                                                             : "";
}

// "MM:SS" or "H:MM:SS" (the minutes of the uploader listing go past 59: "102:05").
std::optional<double> clock_seconds(const std::string& clock) {
    std::optional<double> seconds;
    for (const std::string& part : text::split(clock, ":")) {
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        seconds = seconds.value_or(0) * 60 + std::stod(part);
    }
    return seconds;
}

std::string video_address(const std::string& id, std::int64_t page) {
    std::string address = std::string(BILIBILI_HOME_URL) + "video/" + id;
    if (page > 0) address += "?p=" + std::to_string(page);
    return address;
}

CollectionEntry whole(const Video& video) {
    CollectionEntry entry;
    entry.title = video.title;
    entry.duration = video.duration;
    entry.cover = video.cover;
    entry.url = video_address(video.id, 0);
    entry.bvid = video.bvid;
    entry.available = video.unavailable_reason.empty();
    entry.unavailable_reason = video.unavailable_reason;
    // An item that names no video (neither bvid nor aid) cannot be fetched.
    if (video.id.empty()) {
        entry.url.clear();
        entry.available = false;
        if (entry.unavailable_reason.empty())
            entry.unavailable_reason = ORV_TRANSLATE_NOOP("Collections", "视频已失效");
    }
    return entry;
}

// One entry per part when the video has several, numbered as the single-video parser selects them
// (by position); else the video as a whole.
void append_parts(const Video& video, const Json& pages, std::vector<CollectionEntry>& out) {
    if (!pages.is_array() || pages.size() < 2) {
        out.push_back(whole(video));
        return;
    }
    for (std::size_t at = 0; at < pages.size(); ++at) {
        const auto number = static_cast<std::int64_t>(at) + 1;
        CollectionEntry entry = whole(video);
        entry.title = bilibili_part_title(video.title, number, as_text(json::get(pages[at], "part")));
        entry.duration = json::as_number(json::non_empty(pages[at], "duration"));
        entry.url = video_address(video.id, number);
        entry.page = number;
        out.push_back(std::move(entry));
    }
}

const Json& data_of(const Json& answer) {
    static const Json empty = Json::object();
    const Json* data = json::get(answer, "data");
    return data && data->is_object() ? *data : empty;
}

// A member where it is there and not null, else an empty object: read in place, not copied.
const Json& member_or_empty(const Json& object, std::string_view key) {
    static const Json empty = Json::object();
    const Json* value = json::get(object, key);
    return value && !value->is_null() ? *value : empty;
}

// A member that is a list, else an empty one.
const Json& list_member(const Json& object, std::string_view key) {
    static const Json empty = Json::array();
    const Json* value = json::get(object, key);
    return value && value->is_array() ? *value : empty;
}

struct Call {
    std::string referer;  // the page the call is made from; the home page when empty
    bool signed_call = false;
    const char* fallback = ORV_TRANSLATE_NOOP("Bilibili", "B站列表读取失败。");
};

// An unsigned call from the home page whose refusal says `fallback` when the answer has no message.
Call plain_call(const char* fallback) {
    Call call;
    call.fallback = fallback;
    return call;
}

// The API as one listing uses it: the pause before each request, the saved login, the WBI
// signature, and the back-off when risk control refuses.
class BiliClient {
  public:
    BiliClient(ListingRun& run, const std::string& cookie) : run(run), cookie(cookie) {}

    // The answer as it came once risk control let it through (its code unchecked).
    Json answer(std::string_view path, const QueryPairs& query, const Call& call) {
        std::optional<WbiKeys> keys;
        if (call.signed_call) keys = _keys(false);
        bool keys_fetched_again = false;
        std::size_t backoffs = 0;
        for (;;) {
            run.pace();
            const QueryPairs sent = keys ? wbi_sign(query, *keys, std::time(nullptr)) : query;
            std::optional<Json> payload;
            try {
                payload =
                    _json_request(bilibili_api_url(path, sent), cookie, API_TIMEOUT, call.referer).payload;
            } catch (const net::HttpError& error) {
                // 412 and an HTML error page: the other face of risk control.
                if (error.status() != 412) throw;
            }
            if (payload && !bilibili_refused(*payload, call.signed_call)) return std::move(*payload);
            // Keys change about daily: a refused signature first gets fresh ones.
            if (payload && keys && !keys_fetched_again) {
                keys = _keys(true);
                keys_fetched_again = true;
                continue;
            }
            if (backoffs == run.options.pauses.risk_control.size())
                throw RiskControlRefusal(text::translate("Bilibili", RISK_CONTROL_MESSAGE));
            run.wait(run.options.pauses.risk_control[backoffs++]);
        }
    }

    // The answer when its code is 0; else AppError with its message (or the call's fallback).
    Json get(std::string_view path, const QueryPairs& query, const Call& call) {
        Json payload = answer(path, query, call);
        _bilibili_checked(payload, call.fallback);
        return payload;
    }

    ListingRun& run;
    const std::string& cookie;

  private:
    WbiKeys _keys(bool fetch_again) {
        if (fetch_again) wbi_key_cache().forget();
        if (std::optional<WbiKeys> cached = wbi_key_cache().get()) return *cached;
        // A logged-out nav answer says -101 and still carries the keys.
        const std::optional<WbiKeys> keys = wbi_keys_of(answer("/x/web-interface/nav", {}, {}));
        if (!keys)
            throw AppError(
                text::translate("Collections", "B站没有给出请求签名所需的密钥，暂时无法读取 UP 主的视频。"));
        wbi_key_cache().put(*keys);
        return *keys;
    }
};

// A video's own view answer, for its parts.
Json view_data(BiliClient& client, const std::pair<std::string, std::string>& id_query) {
    return member_or_empty(client.get("/x/web-interface/view", {id_query}, plain_call(VIEW_FAILED)), "data");
}

// The videos of one page as entries, the multi-part ones one entry per part (asking their view
// answers where the page does not list the parts), then reported together. When a view call ends
// the listing (a stop, risk control), the page's videos still go in, whole, before it ends.
void add_videos(const std::vector<Video>& videos, BiliClient& client) {
    std::vector<CollectionEntry> entries;
    std::size_t at = 0;
    try {
        for (; at < videos.size(); ++at) {
            const Video& video = videos[at];
            if (!video.unavailable_reason.empty()) {
                entries.push_back(whole(video));
            } else if (video.pages) {
                append_parts(video, *video.pages, entries);
            } else if (video.ask_view && !video.bvid.empty()) {
                Json pages;
                try {
                    pages = json::array_or_empty(view_data(client, {"bvid", video.bvid}), "pages");
                } catch (const AppError& error) {
                    // A video whose view fails stays whole; risk control ends the listing.
                    if (dynamic_cast<const RiskControlRefusal*>(&error)) throw;
                }
                append_parts(video, pages, entries);
            } else {
                entries.push_back(whole(video));
            }
        }
    } catch (...) {
        for (; at < videos.size(); ++at) entries.push_back(whole(videos[at]));
        client.run.add(std::move(entries));
        throw;
    }
    client.run.add(std::move(entries));
}

std::string owner_name(const Json& object, std::string_view key) {
    return json::text_of(member_or_empty(object, key), "name");
}

void list_bilibili_link(const CollectionLink& link, BiliClient& client);

// A video: its 合集 when it belongs to one (every episode, parts included), else its parts.
void list_video(const CollectionLink& link, BiliClient& client) {
    ListingRun& run = client.run;
    std::string address = link.video_url.empty() ? link.url : link.video_url;
    if (url::split(address).hostname == BILIBILI_SHORT_HOST) {
        run.pace();
        address = _resolve_bilibili_url(address);
        // A short link may lead to a space, a folder …: that is the list then.
        const std::optional<CollectionLink> target = collection_link("bilibili", address);
        if (target && target->kind != CollectionKind::pages) {
            run.collection.kind = target->kind;
            run.collection.id = target->id;
            list_bilibili_link(*target, client);
            return;
        }
    }
    const Json data = view_data(client, _bilibili_id_query(address));
    Collection& collection = run.collection;
    collection.owner = owner_name(data, "owner");
    const Json* season = json::non_empty(data, "ugc_season");
    if (!season || !season->is_object()) {
        Video video = video_of(data, "title", "pic");
        const Json& pages = member_or_empty(data, "pages");
        video.pages = &pages;
        collection.kind = CollectionKind::pages;
        collection.id = video.id;
        collection.title = video.title;
        collection.total = pages.is_array() && !pages.empty() ? static_cast<std::int64_t>(pages.size()) : 1;
        add_videos({video}, client);
        return;
    }
    collection.kind = CollectionKind::season;
    collection.id = as_text(json::non_empty(*season, "id"));
    collection.title = json::text_of(*season, "title");
    collection.total = json::as_integer(json::get(*season, "ep_count"));
    // One section at a time, so that episodes whose parts need their own view answers show up as
    // they are read.
    for (const Json& section : list_member(*season, "sections")) {
        std::vector<Video> videos;
        for (const Json& episode : list_member(section, "episodes")) {
            const Json& arc = member_or_empty(episode, "arc");
            Video video = video_of(episode, "title", "pic");
            video.cover = json::text_of(arc, "pic");
            if (const Json* duration = json::non_empty(arc, "duration"))
                video.duration = json::as_number(duration);
            video.unavailable_reason = archive_reason(arc);
            // Older answers list no parts: the episode's own view answer does.
            const Json* pages = json::get(episode, "pages");
            if (pages && pages->is_array())
                video.pages = pages;
            else
                video.ask_view = true;
            videos.push_back(std::move(video));
        }
        add_videos(videos, client);
    }
}

std::string space_page(const std::string& mid, std::string_view rest) {
    return "https://space.bilibili.com/" + url::percent_encode(mid) + std::string(rest);
}

// A 合集 or a 系列 from its archives, page after page.
void list_archives(const CollectionLink& link, BiliClient& client) {
    const bool season = link.kind == CollectionKind::season;
    Call call;
    call.referer = space_page(
        link.owner_id, "/lists/" + url::percent_encode(link.id) + (season ? "?type=season" : "?type=series"));
    call.fallback = season ? ORV_TRANSLATE_NOOP("Bilibili", "B站合集读取失败。")
                           : ORV_TRANSLATE_NOOP("Bilibili", "B站视频列表读取失败。");
    Collection& collection = client.run.collection;
    for (std::int64_t number = 1;; ++number) {
        QueryPairs query;
        if (!link.owner_id.empty()) query.emplace_back("mid", link.owner_id);
        if (season) {
            query.insert(query.end(), {{"season_id", link.id},
                                       {"sort_reverse", "false"},
                                       {"page_num", std::to_string(number)},
                                       {"page_size", std::to_string(ARCHIVE_PAGE_SIZE)}});
        } else {
            query.insert(query.end(), {{"series_id", link.id},
                                       {"pn", std::to_string(number)},
                                       {"ps", std::to_string(ARCHIVE_PAGE_SIZE)}});
        }
        const Json answer = client.get(
            season ? "/x/polymer/web-space/seasons_archives_list" : "/x/series/archives", query, call);
        const Json& data = data_of(answer);
        // A 合集 says its name; a 系列's archives do not.
        const Json& meta = member_or_empty(data, "meta");
        if (number == 1 && season) collection.title = json::text_of(meta, "name");
        const Json& page = member_or_empty(data, "page");
        const std::int64_t total = json::as_integer(json::get(page, "total"));
        collection.total = total;
        std::vector<Video> videos;
        for (const Json& archive : list_member(data, "archives")) {
            Video video = video_of(archive, "title", "pic");
            video.unavailable_reason = archive_reason(archive);
            videos.push_back(std::move(video));
        }
        if (videos.empty()) break;
        add_videos(videos, client);
        if (number * ARCHIVE_PAGE_SIZE >= total) break;
    }
}

// The media id of the owner's default folder (attr bit 1 clear), else of the first folder.
std::string default_folder(const std::string& mid, BiliClient& client) {
    const Json answer = client.get("/x/v3/fav/folder/created/list-all", {{"up_mid", mid}},
                                   plain_call(ORV_TRANSLATE_NOOP("Bilibili", "B站收藏夹读取失败。")));
    const Json* data = json::get(answer, "data");
    if (!data || !data->is_object()) throw AppError(text::translate("Collections", "该用户没有公开收藏夹。"));
    const Json& folders = member_or_empty(*data, "list");
    if (!folders.is_array() || folders.empty())
        throw AppError(text::translate("Collections", "该用户还没有收藏夹。"));
    for (const Json& folder : folders)
        if ((json::as_integer(json::get(folder, "attr")) & 2) == 0) return as_text(json::get(folder, "id"));
    return as_text(json::get(folders[0], "id"));
}

std::string favourite_reason(const Json& media) {
    const std::int64_t attr = json::as_integer(json::get(media, "attr"));
    if (attr == 0) return "";
    return attr == 9 ? ORV_TRANSLATE_NOOP("Collections", "视频已被 UP 主删除")
                     : ORV_TRANSLATE_NOOP("Collections", "视频已失效");
}

void list_favourites(const CollectionLink& link, BiliClient& client) {
    Collection& collection = client.run.collection;
    const std::string media_id = link.id.empty() ? default_folder(link.owner_id, client) : link.id;
    collection.id = media_id;
    for (std::int64_t number = 1;; ++number) {
        const Json answer = client.get("/x/v3/fav/resource/list",
                                       {{"media_id", media_id},
                                        {"pn", std::to_string(number)},
                                        {"ps", std::to_string(FAVOURITES_PAGE_SIZE)},
                                        {"platform", "web"}},
                                       plain_call(ORV_TRANSLATE_NOOP("Bilibili", "B站收藏夹读取失败。")));
        const Json& data = data_of(answer);
        const Json& info = member_or_empty(data, "info");
        collection.title = json::text_of(info, "title");
        collection.owner = owner_name(info, "upper");
        collection.total = json::as_integer(json::get(info, "media_count"));
        std::vector<Video> videos;
        for (const Json& media : list_member(data, "medias")) {
            // 12 is an audio, 21 a 合集: only videos are listed.
            if (json::as_integer(json::get(media, "type")) != 2) continue;
            Video video = video_of(media, "title", "cover");
            video.id = video.bvid.empty() ? "av" + as_text(json::get(media, "id")) : video.bvid;
            video.unavailable_reason = favourite_reason(media);
            video.ask_view = json::as_integer(json::get(media, "page")) > 1;
            videos.push_back(std::move(video));
        }
        add_videos(videos, client);
        const Json* more = json::get(data, "has_more");
        if (!more || *more != true || list_member(data, "medias").empty()) break;
    }
}

void list_uploader(const CollectionLink& link, BiliClient& client) {
    Collection& collection = client.run.collection;
    const std::string mid = link.owner_id.empty() ? link.id : link.owner_id;
    Call call;
    call.referer = space_page(mid, "/upload/video");
    call.signed_call = true;
    call.fallback = ORV_TRANSLATE_NOOP("Bilibili", "B站UP主视频列表读取失败。");
    for (std::int64_t number = 1;; ++number) {
        const Json answer = client.get("/x/space/wbi/arc/search",
                                       {{"mid", mid},
                                        {"ps", std::to_string(UPLOADER_PAGE_SIZE)},
                                        {"pn", std::to_string(number)},
                                        {"order", "pubdate"}},
                                       call);
        const Json& data = data_of(answer);
        const std::int64_t count = json::as_integer(json::get(member_or_empty(data, "page"), "count"));
        collection.total = count;
        std::vector<Video> videos;
        for (const Json& item : list_member(member_or_empty(data, "list"), "vlist")) {
            Video video = video_of(item, "title", "pic");
            video.duration = clock_seconds(json::text_of(item, "length"));
            // A co-uploaded video may name the other account: the owner is whoever has the space's mid.
            if (collection.owner.empty() && json::text_of(item, "mid") == mid)
                collection.owner = json::text_of(item, "author");
            videos.push_back(std::move(video));
        }
        if (collection.title.empty() && !collection.owner.empty())
            collection.title = collection.owner + " 的投稿";
        if (videos.empty()) break;
        add_videos(videos, client);
        if (number * UPLOADER_PAGE_SIZE >= count) break;
    }
}

void list_watch_later(BiliClient& client) {
    if (client.cookie.empty()) throw AppError(text::translate("Bilibili", WATCH_LATER_LOGIN));
    const Json answer = client.answer("/x/v2/history/toview", {}, {});
    if (json::as_integer(json::get(answer, "code")) == -101)
        throw AppError(text::translate("Bilibili", WATCH_LATER_LOGIN));
    _bilibili_checked(answer, ORV_TRANSLATE_NOOP("Bilibili", "B站稍后再看读取失败。"));
    const Json& data = data_of(answer);
    Collection& collection = client.run.collection;
    collection.title = "稍后再看";
    collection.total = json::as_integer(json::get(data, "count"));
    // The whole list comes in one answer; items name only their first part.
    std::vector<Video> videos;
    for (const Json& item : list_member(data, "list")) {
        Video video = video_of(item, "title", "pic");
        video.unavailable_reason = archive_reason(item);
        video.ask_view = json::as_integer(json::first_non_empty(item, {"videos", "count"})) > 1;
        videos.push_back(std::move(video));
    }
    add_videos(videos, client);
}

void list_bilibili_link(const CollectionLink& link, BiliClient& client) {
    switch (link.kind) {
        case CollectionKind::pages:
            return list_video(link, client);
        case CollectionKind::season:
        case CollectionKind::series:
            return list_archives(link, client);
        case CollectionKind::favourites:
            return list_favourites(link, client);
        case CollectionKind::uploader:
            return list_uploader(link, client);
        case CollectionKind::watch_later:
            return list_watch_later(client);
        case CollectionKind::youtube_playlist:
        case CollectionKind::youtube_channel:
            break;
    }
    throw AppError(text::translate("Errors", UNSUPPORTED_PLATFORM));
}

}  // namespace

void list_bilibili(const CollectionLink& link, const std::string& cookie, ListingRun& run) {
    BiliClient client(run, cookie);
    list_bilibili_link(link, client);
}

}  // namespace orvanta
