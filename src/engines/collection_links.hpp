// Recognition of links that stand for more than one video: Bilibili collections, series, favourites,
// uploader spaces and watch-later, videos that may have parts or belong to a 合集, and YouTube
// playlists and channels. Pure text work, like engines/input: no network request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engines/collection_records.hpp"

namespace orvanta {

// A recognised collection link: what to list and where.
struct CollectionLink {
    CollectionKind kind = CollectionKind::pages;
    // What the kind is listed by: the season, series or media id, the uploader's mid, the YouTube
    // playlist id, the channel's path ("@handle", "channel/UC…", "c/name", "user/name"), or the
    // video's "BV…" / "av…" for pages. Empty for watch-later, for an uploader's default favourites
    // folder and for a short link (b23.tv) that only the listing resolves.
    std::string id;
    std::string owner_id;  // Bilibili: the mid of the space the link belongs to; empty when it names none
    std::string tab;       // YouTube channels: "videos", "shorts" or "streams"
    std::string url;       // the link as it stands in the text, without trailing punctuation
    // The one video the link also stands for, as the single-video parser takes it (a watch link with
    // "list=", a favourites player page with "bvid=", every Bilibili video link); empty when the
    // link is a list only.
    std::string video_url;
};

// The collection the text's link stands for; nullopt when it holds none (a single video of YouTube
// or Douyin, a foreign or unknown link). A Bilibili video link (or a bare BV / av number) comes back
// as kind `pages` with its `video_url`: whether it has parts or belongs to a 合集 only its view
// answer tells, so the listing decides (a video with one part and no 合集 lists as one entry).
// Throws InputError for a Douyin user page, whose listing is not supported.
std::optional<CollectionLink> collection_link(std::string_view platform, std::string_view text);

// Whether the text's link is a list on its own or a video that visibly carries one ("list=",
// "bvid=" on a list page): the window offers the listing for it. False for a plain Bilibili video
// link, which collection_link still reports as possible pages. Throws like collection_link.
bool is_collection_link(std::string_view platform, std::string_view text);

}  // namespace orvanta
