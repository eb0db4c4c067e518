// The video's cover picture for the result card: fetched through the platform client, decoded and
// scaled off the UI thread.
#pragma once

#include <QImage>

#include <string>

namespace orvanta::ui {

// Height of the picture in the result card.
inline constexpr int THUMBNAIL_HEIGHT = 108;
inline constexpr int COMPACT_THUMBNAIL_HEIGHT = 30;  // no taller than the compact card's line

// The address to fetch for a parse result's "thumbnail": YouTube's WebP pictures have a JPEG twin,
// used when this Qt cannot read WebP.
std::string thumbnail_address(const std::string& url);

// Fetches and decodes the picture, scaled to THUMBNAIL_HEIGHT (never wider than 16:9 allows).
// Throws on network errors; a null image when the bytes are no picture this Qt can read.
QImage fetch_thumbnail(const std::string& platform, const std::string& url);

}  // namespace orvanta::ui
