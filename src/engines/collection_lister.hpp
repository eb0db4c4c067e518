// Reads a collection link into its entries: Bilibili's web API page after page (paced, WBI-signed
// where the site demands it, backing off when its risk control refuses), YouTube's playlists and
// channels through the downloader's flat listing. Entries reach the caller as each page arrives;
// a stop request ends the listing between pages and during any pause.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <stop_token>

#include "engines/collection_links.hpp"
#include "engines/collection_records.hpp"

namespace orvanta {

class Toolchain;

// The pause between two requests of one listing: Bilibili's risk control trips on bursts.
inline constexpr std::chrono::milliseconds COLLECTION_PAGE_PAUSE{600};
static_assert(COLLECTION_PAGE_PAUSE >= std::chrono::milliseconds(500));

// After a refusal by risk control the same request is tried again twice, after these pauses; a
// third refusal ends the listing.
inline constexpr std::array<std::chrono::milliseconds, 2> RISK_CONTROL_BACKOFF = {std::chrono::seconds(5),
                                                                                  std::chrono::seconds(15)};

// The most the downloader may take for one flat listing (a channel of thousands of videos is read in
// pages of a hundred by the downloader itself).
inline constexpr std::chrono::minutes YOUTUBE_LISTING_LIMIT{5};

// The waits of a listing; tests shorten them.
struct ListingPauses {
    std::chrono::milliseconds page = COLLECTION_PAGE_PAUSE;
    std::array<std::chrono::milliseconds, 2> risk_control = RISK_CONTROL_BACKOFF;
    std::chrono::milliseconds youtube_limit = YOUTUBE_LISTING_LIMIT;
};

// What one page added, on the listing's own thread.
struct ListingProgress {
    const Collection& collection;                  // as far as it is known: title, owner, total, entries
    std::span<const CollectionEntry> new_entries;  // the entries this page added (the tail of the above)
};

struct ListingOptions {
    // Called after every page that added entries ("已读取 120 / 3400": collection.entries.size() and
    // collection.total). It must not throw.
    std::function<void(const ListingProgress&)> on_page;
    // Checked between requests and during every pause; a stopped listing returns what it read.
    std::stop_token stop;
    ListingPauses pauses;
};

// Lists the link's entries. Bilibili requests carry the saved login (watch-later needs it) and go
// without a proxy; YouTube runs the downloader as the single-video parse does (proxy, login).
// Failures before the first entry throw (InputError / AppError with the Chinese message the window
// shows). Later failures end the listing instead: the entries read so far come back, with `end`
// and `stopped_reason` saying why it stopped. A stop request returns what was read with `end` =
// cancelled.
Collection list_collection(const CollectionLink& link, const Toolchain& tools,
                           const ListingOptions& options = {});

}  // namespace orvanta
