// The video's cover picture for the result card: fetched through the platform client off the UI
// thread, decoded and scaled on it.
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

// Fetches the picture's bytes (any thread; no Qt). Throws on network errors.
std::string fetch_thumbnail(const std::string& platform, const std::string& address);

// Decodes and scales the picture to THUMBNAIL_HEIGHT (never wider than 16:9 allows); a null image
// when the bytes are no picture this Qt can read. On the UI thread: Qt's image readers keep
// per-thread state whose clean-up at the end of a worker thread crashes MinGW builds.
QImage decode_thumbnail(const std::string& bytes);

}  // namespace orvanta::ui
