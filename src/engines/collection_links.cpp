/*
 * Turns pasted text into a CollectionLink by matching URL paths and query parameters against fixed
 * patterns. collection_link finds the first link of the requested platform and hands it to that
 * platform's recogniser. For Bilibili the list pages are tried first, and whatever they turn down
 * goes on to the single-video parser and may come back as kind pages. YouTube looks for a playlist
 * id before a channel path. is_collection_link runs the same recognition and only filters its
 * result, so the two cannot disagree about what a link is.
 */
#include "engines/collection_links.hpp"

#include <utility>
#include <vector>

#include "engines/input.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

// The first value of each query parameter.
struct Query {
    std::vector<std::pair<std::string, std::string>> pairs;

    // A linear search in which the first match wins: for "sid=1&sid=2" it gives "1". An absent
    // parameter and one with an empty value both come back as "", so callers cannot tell them
    // apart.
    std::string operator[](std::string_view name) const {
        for (const auto& [key, value] : pairs)
            if (key == name) return value;
        return {};
    }
};

bool all_digits(std::string_view value) {
    // The empty check matters because the loop below would accept an empty string, and callers use
    // this to turn down a missing id.
    if (value.empty() || value.size() > 20) return false;
    for (const char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

const Regex& bv_pattern() {
    // Compiled on the first call and shared by later ones.
    static const Regex pattern(BV_PATTERN);
    return pattern;
}

// The video a list page plays ("bvid=BV…" beside the list); empty when none.
std::string played_video(const Query& query) {
    const std::string bvid = query["bvid"];
    // The whole value has to match, so a bvid with extra characters around it yields no video
    // instead of a broken address.
    if (bvid.empty() || !bv_pattern().full_match(bvid)) return {};
    return std::string(BILIBILI_HOME_URL) + "video/" + bvid;
}

CollectionLink make_link(CollectionKind kind, std::string id, std::string owner_id = {}) {
    CollectionLink link;
    link.kind = kind;
    link.id = std::move(id);
    link.owner_id = std::move(owner_id);
    return link;
}

// A path matched case-insensitively against one pattern; its groups.
std::optional<Regex::Match> path_match(std::string_view path, const char* pattern) {
    // A full match: the pattern must cover the whole path, which is why the patterns spell out
    // their optional trailing slash. The pattern is compiled anew on each call.
    return Regex(pattern, Regex::IGNORE_CASE).full_match(path);
}

// space.bilibili.com/{mid}/…
std::optional<CollectionLink> space_link(const std::string& path, const Query& query) {
    // "/123", "/123/video" and "/123/upload/video/" all give uploader 123, with the same mid as id
    // and as owner.
    if (const auto m = path_match(path, "/(\\d+)(?:/|/video/?|/upload/?|/upload/video/?)?"))
        return make_link(CollectionKind::uploader, m->group(1), m->group(1));
    if (const auto m = path_match(path, "/(\\d+)/channel/(collection|series)detail/?")) {
        const std::string sid = query["sid"];
        // Without a numeric sid there is nothing to list; bilibili_link then goes on to try the
        // link as a video.
        if (!all_digits(sid)) return std::nullopt;
        // The path was matched without regard to case, so the group may read "Series" and has to
        // be lowered before comparing.
        const bool series = text::ascii_lower(m->group(2)) == "series";
        return make_link(series ? CollectionKind::series : CollectionKind::season, sid, m->group(1));
    }
    // "/123/lists/45?type=series" gives series 45 of owner 123; any other type gives season 45.
    if (const auto m = path_match(path, "/(\\d+)/lists/(\\d+)/?")) {
        // The site's own links say "type=season" or "type=series"; a 合集 is what it shows without one.
        const bool series = text::ascii_lower(query["type"]) == "series";
        return make_link(series ? CollectionKind::series : CollectionKind::season, m->group(2), m->group(1));
    }
    if (const auto m = path_match(path, "/(\\d+)/favlist/?")) {
        const std::string fid = query["fid"];
        // With no folder named, the id stays empty and the owner's mid is all that identifies the
        // list.
        if (fid.empty()) return make_link(CollectionKind::favourites, "", m->group(1));
        // A fid that is present but not numeric is refused, not taken for the default folder.
        if (!all_digits(fid)) return std::nullopt;
        // A 合集 the owner collected is shown among the folders with "ftype=collect".
        if (text::ascii_lower(query["ftype"]) == "collect")
            return make_link(CollectionKind::season, fid, m->group(1));
        return make_link(CollectionKind::favourites, fid, m->group(1));
    }
    return std::nullopt;
}

// www.bilibili.com (and m.bilibili.com) pages that play or show a list.
std::optional<CollectionLink> site_list_link(const std::string& path, const Query& query) {
    // Stays unset when no branch accepts the link, including a matching path whose query ids are
    // unusable.
    std::optional<CollectionLink> link;
    if (path_match(path, "/(?:list/|medialist/play/)?watchlater/?"))
        link = make_link(CollectionKind::watch_later, "");
    else if (const auto m = path_match(path, "/(?:list|medialist/detail|medialist/play)/ml(\\d+)/?"))
        link = make_link(CollectionKind::favourites, m->group(1));
    else if (const auto m = path_match(path, "/space/(\\d+)/?"))
        link = make_link(CollectionKind::uploader, m->group(1), m->group(1));
    else if (const auto m = path_match(path, "/list/(\\d+)/?")) {
        // For "/list/123", no sid means the uploader's videos, a numeric sid means a series or
        // season of owner 123, and any other sid leaves the link unset.
        const std::string sid = query["sid"];
        if (sid.empty())
            link = make_link(CollectionKind::uploader, m->group(1), m->group(1));
        else if (all_digits(sid))
            link = make_link(text::ascii_lower(query["type"]) == "series" ? CollectionKind::series
                                                                          : CollectionKind::season,
                             sid, m->group(1));
    } else if (const auto m = path_match(path, "/medialist/play/(\\d+)/?")) {
        // "/medialist/play/123?business=space_series&business_id=45" gives series 45 of owner 123.
        // No business means uploader 123; an unknown business or a non-numeric business_id gives
        // no link.
        const std::string business = text::ascii_lower(query["business"]);
        const std::string business_id = query["business_id"];
        if (business.empty())
            link = make_link(CollectionKind::uploader, m->group(1), m->group(1));
        else if ((business == "space_series" || business == "space_collection") && all_digits(business_id))
            link = make_link(business == "space_series" ? CollectionKind::series : CollectionKind::season,
                             business_id, m->group(1));
    }
    // Done once for all the branches above, so any of these pages can carry a playing video; links
    // from space_link never do.
    if (link) link->video_url = played_video(query);
    return link;
}

// `found` is the link taken from the text and may be empty; `decoded` then serves as the input,
// which is how a bare video number gets here.
std::optional<CollectionLink> bilibili_link(const std::string& found, const std::string& decoded) {
    if (!found.empty()) {
        const url::Parts parts = url::split(found);
        const Query query{url::parse_query(parts.query)};
        std::optional<CollectionLink> link = parts.hostname == "space.bilibili.com"
                                                 ? space_link(parts.path, query)
                                                 : site_list_link(parts.path, query);
        if (link) {
            link->url = found;
            return link;
        }
    }
    // Anything else that names a video (or a short link, which only the listing resolves) may have
    // parts or belong to a 合集.
    std::string video;
    try {
        // Throws InputError when the input names no video. That is an ordinary "no" here and
        // becomes nullopt, while other exceptions pass through.
        video = _normalize_video_input("bilibili", found.empty() ? decoded : found);
    } catch (const InputError&) {
        return std::nullopt;
    }
    const url::Parts parts = url::split(video);
    CollectionLink link = make_link(CollectionKind::pages, "");
    // A short link does not show its video's number, so its id stays empty. Otherwise
    // "/video/av170001/" gives the id "av170001".
    if (parts.hostname != BILIBILI_SHORT_HOST) {
        static const Regex id_pattern("/video/((?:BV|av)[0-9A-Za-z]+)", Regex::IGNORE_CASE);
        const auto id = id_pattern.search(parts.path);
        if (!id) return std::nullopt;  // a page of the site that shows no video
        link.id = id->group(1);
    }
    // Has to come before the next line, which moves `video` away. A bare number has no link of its
    // own, so the normalised address stands in for it.
    link.url = found.empty() ? video : found;
    link.video_url = std::move(video);
    return link;
}

bool youtube_list_id(std::string_view id) {
    // The length bounds apply to the whole value; a list id that fails them is ignored, and the
    // link is then tried as a channel.
    static const Regex pattern("[A-Za-z0-9_-]{2,64}");
    return pattern.full_match(id).has_value();
}

std::optional<CollectionLink> youtube_link(const std::string& found) {
    const url::Parts parts = url::split(found);
    const Query query{url::parse_query(parts.query)};
    const std::string list = query["list"];
    const bool short_link = parts.hostname == YOUTUBE_SHORT_HOST;
    if (!list.empty() && youtube_list_id(list)) {
        CollectionLink link = make_link(CollectionKind::youtube_playlist, list);
        link.url = found;
        // A video played inside the list: the link is that video too.
        const bool watch = path_match(parts.path, "/watch/?") && !query["v"].empty();
        const bool video_path = path_match(parts.path, "/(?:shorts|live|embed)/[A-Za-z0-9_-]+/?").has_value();
        // On the short host the whole path is the video id, a form that on other hosts could be
        // any page.
        const bool short_video = short_link && path_match(parts.path, "/[A-Za-z0-9_-]+/?").has_value();
        if (watch || video_path || short_video) link.video_url = found;
        return link;
    }
    // The channel patterns must not be tried on the short host, where a path names a video.
    if (short_link) return std::nullopt;
    // A channel and the tab that lists its videos; its other tabs (playlists, community …) list no videos.
    const auto m = path_match(parts.path,
                              "/(@[^/]+|channel/UC[A-Za-z0-9_-]+|c/[^/]+|user/[^/]+)"
                              "(?:/(featured|videos|shorts|streams))?/?");
    if (!m) return std::nullopt;
    // The id keeps its prefix, such as "@name" or "c/name", and is decoded because a handle may
    // arrive percent-encoded.
    CollectionLink link = make_link(CollectionKind::youtube_channel, url::percent_decode(m->group(1)));
    const std::string tab = text::ascii_lower(m->group(2));
    // "/@name" and "/@name/featured" both list the "videos" tab; "/@name/Shorts" gives "shorts".
    link.tab = tab.empty() || tab == "featured" ? "videos" : tab;
    link.url = found;
    return link;
}

// A Douyin user's page ("/user/…", the share site's "/share/user/…") that does not open one of its
// videos ("modal_id=").
bool douyin_user_page(const std::string& found) {
    const url::Parts parts = url::split(found);
    if (!path_match(parts.path, "/(?:share/)?user/[^/]+/?")) return false;
    return Query{url::parse_query(parts.query)}["modal_id"].empty();
}

}  // namespace

std::optional<CollectionLink> collection_link(std::string_view platform, std::string_view text) {
    const std::string pasted = text::trim(text);
    const std::string decoded = url::percent_decode(pasted);
    if (decoded.empty() || !is_platform(platform)) return std::nullopt;

    // The link as pasted keeps its own percent-encoding; the decoded text only serves a share text
    // that arrived percent-encoded as a whole.
    std::string found;
    // The pasted form goes first so that a normal link keeps its encoding; the decoded form is
    // searched only if that finds nothing and the two differ.
    for (const std::string* value : {&pasted, &decoded}) {
        for (std::string& link : _links(*value)) {
            // Links of other platforms are passed over, so a share text may hold several before
            // the wanted one.
            if (!_is_platform_link(platform, link)) continue;
            found = std::move(link);
            break;
        }
        if (!found.empty() || decoded == pasted) break;
    }

    // Comes before the empty check because Bilibili also accepts text without a link, such as a
    // bare BV number.
    if (platform == "bilibili") return bilibili_link(found, decoded);
    if (found.empty()) return std::nullopt;
    if (platform == "youtube") return youtube_link(found);
    if (douyin_user_page(found))
        throw InputError(
            text::translate("Collections", "暂不支持读取抖音用户主页的全部视频，请粘贴单个视频的分享链接。"));
    return std::nullopt;
}

bool is_collection_link(std::string_view platform, std::string_view text) {
    const std::optional<CollectionLink> link = collection_link(platform, text);
    // A YouTube watch link with "list=" counts as a collection although it has a video_url,
    // because its kind is not pages.
    return link && !(link->kind == CollectionKind::pages && !link->video_url.empty());
}

}  // namespace orvanta
