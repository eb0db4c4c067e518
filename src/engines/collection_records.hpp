// The records of a listing: one link that stands for many videos (a multi-part video, a 合集, a
// favourites folder, an uploader, a YouTube playlist …) read into its entries, each entry a single
// video (or one part of one) that the single-video parser accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/identity.hpp"
#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

// What a listing is made of.
enum class CollectionKind {
    pages,             // the parts of one Bilibili video
    season,            // a Bilibili 合集 (ugc season)
    series,            // a Bilibili 系列 (video list)
    favourites,        // a Bilibili favourites folder
    uploader,          // every video of a Bilibili uploader
    watch_later,       // the logged-in account's 稍后再看
    youtube_playlist,  // a YouTube playlist (or mix)
    youtube_channel,   // a YouTube channel's videos, shorts or streams
};
inline constexpr EnumRow<CollectionKind> COLLECTION_KIND_TEXTS[] = {
    {CollectionKind::pages, "pages"},
    {CollectionKind::season, "season"},
    {CollectionKind::series, "series"},
    {CollectionKind::favourites, "favourites"},
    {CollectionKind::uploader, "uploader"},
    {CollectionKind::watch_later, "watch_later"},
    {CollectionKind::youtube_playlist, "youtube_playlist"},
    {CollectionKind::youtube_channel, "youtube_channel"},
};

// The platform whose videos a listing of that kind holds.
Platform collection_platform(CollectionKind kind);

// How a listing ended.
enum class ListingEnd {
    complete,      // every page was read
    cancelled,     // the caller stopped it
    risk_control,  // the platform kept refusing (Bilibili's 风控) after the back-off
    failed,        // a later page failed otherwise
};
inline constexpr EnumRow<ListingEnd> LISTING_END_TEXTS[] = {
    {ListingEnd::complete, "complete"},
    {ListingEnd::cancelled, "cancelled"},
    {ListingEnd::risk_control, "risk_control"},
    {ListingEnd::failed, "failed"},
};

// One video of a listing, or one part of a multi-part video.
struct CollectionEntry {
    std::int64_t index = 0;  // its place in the listing, from 1
    std::string title;
    std::optional<double> duration;  // seconds; absent when the listing does not say
    std::string cover;               // picture address, as the platform gives it
    // The single-video address the parser accepts: for a part of a Bilibili video
    // https://www.bilibili.com/video/BV…?p=N, for a whole one the same without the query.
    std::string url;
    std::string bvid;       // Bilibili only
    std::int64_t page = 0;  // the part's number for a part of a multi-part video; 0 for a whole video
    bool available = true;  // false: deleted, private … (kept so that the list shows it greyed out)
    std::string unavailable_reason;  // in Chinese, such as "视频已失效"; empty while available
};

// A listing as far as it was read.
struct Collection {
    CollectionKind kind = CollectionKind::pages;
    std::string id;  // the platform's id of the list (season id, media id, mid, playlist id, bvid …)
    std::string title;
    std::string owner;                  // the uploader's or folder owner's name; empty when unknown
    std::optional<std::int64_t> total;  // the count the platform reports (may differ from the entries)
    std::vector<CollectionEntry> entries;
    ListingEnd end = ListingEnd::complete;
    std::string stopped_reason;  // in Chinese, for the window; empty when complete
};

Json to_json(const CollectionEntry& entry);
template <>
CollectionEntry from_json(const Json& value);
Json to_json(const Collection& collection);
template <>
Collection from_json(const Json& value);

}  // namespace orvanta
