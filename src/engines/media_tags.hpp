// What a downloaded file says about itself: the tags written into it and the NFO document that media
// servers read beside it, both made from the video's description.
#pragma once

#include <string>
#include <string_view>

#include "engines/media_records.hpp"

namespace orvanta {

// MediaTags (engines/media_records.hpp): title, uploader, date, description, link, cover, id, platform.

// The tags of a description fetched from `source_url` (its page address when that is empty). The
// date is the downloader's upload date where it gives one, else the publishing time as the
// platform's own pages show it: China Standard Time for Bilibili and Douyin, UTC otherwise.
MediaTags tags_of(const MediaInfo& info, std::string_view source_url);

// A media server's NFO document (<movie>, UTF-8, LF line ends): title, plot, premiered, the uploader
// as studio and director, the cover as thumb and the id as uniqueid of the platform's type; empty
// values leave their element out. Text is escaped and characters XML cannot hold are dropped, so
// the document is well-formed whatever the description holds.
std::string nfo_document(const MediaTags& tags);

}  // namespace orvanta
