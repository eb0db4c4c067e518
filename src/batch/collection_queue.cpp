/*
 * Turns chosen positions of a listed collection into download records; no job is started here. A
 * pick settles one platform and one folder for the whole collection, then walks the indices in the
 * order given and puts a padded number in front of each usable entry's title. Nothing is kept
 * between calls.
 */
#include "batch/collection_queue.hpp"

#include <algorithm>

#include "config/filenames.hpp"
#include "config/identity.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace {

std::string_view kind_name(CollectionKind kind) {
    static constexpr EnumRow<CollectionKind> NAMES[] = {
        {CollectionKind::pages, "分P视频"},
        {CollectionKind::season, "合集"},
        {CollectionKind::series, "视频列表"},
        {CollectionKind::favourites, "收藏夹"},
        {CollectionKind::uploader, "UP主投稿"},
        {CollectionKind::watch_later, "稍后再看"},
        {CollectionKind::youtube_playlist, "播放列表"},
        {CollectionKind::youtube_channel, "频道"},
    };
    return enum_text(NAMES, kind);
}

}  // namespace

// The fallback is cleaned too and has "collection" behind it, for the case that neither the title
// nor the kind with the id makes a name.
std::string collection_folder_name(const Collection& collection) {
    std::string fallback(kind_name(collection.kind));
    if (!collection.id.empty()) fallback += " " + collection.id;
    return sanitize_filename(collection.title, sanitize_filename(fallback, "collection"));
}

// Of 40 entries, index 7 becomes "007"; of 1200 it becomes "0007". A number already wider than
// that is left whole.
std::string entry_number(std::int64_t index, std::size_t entries) {
    const std::size_t width = std::max<std::size_t>(3, std::to_string(entries).size());
    std::string number = std::to_string(index);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return number;
}

CollectionPick pick_collection_entries(const Collection& collection, const std::vector<std::int64_t>& indices,
                                       QualityRule quality, std::string_view container,
                                       const std::filesystem::path& platform_folder) {
    const Platform platform = collection_platform(collection.kind);
    const std::string folder =
        text::from_path(platform_folder / text::to_path(collection_folder_name(collection)));

    CollectionPick pick;
    for (const std::int64_t index : indices) {
        // An index outside the list is dropped without counting as unavailable. Index 0 must not
        // get past this line, as `index - 1` would wrap to a huge position.
        if (index < 1 || static_cast<std::size_t>(index) > collection.entries.size()) continue;
        const CollectionEntry& entry = collection.entries[static_cast<std::size_t>(index - 1)];
        if (!entry.available || entry.url.empty()) {
            ++pick.unavailable;
            continue;
        }
        ListedDownload download;
        download.platform = platform;
        download.url = entry.url;
        // The width comes from the whole collection, not from the number of chosen entries, so
        // separate picks from the same list give names that sort together.
        download.index = entry_number(entry.index, collection.entries.size());
        download.title = download.index + " " + (entry.title.empty() ? std::string("video") : entry.title);
        download.folder = folder;
        download.quality = quality;
        download.container = std::string(container);
        pick.downloads.push_back(std::move(download));
    }
    return pick;
}

}  // namespace orvanta
