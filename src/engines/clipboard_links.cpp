/*
 * Turns copied text into at most one offer: offer() and remember() both write the same single
 * platform-plus-video key, and offer() compares against it.
 */
#include "engines/clipboard_links.hpp"

#include "engines/input.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace {

constexpr std::string_view PLATFORMS[] = {"bilibili", "youtube", "douyin"};

}  // namespace

std::optional<ClipboardOffer> ClipboardLinks::offer(std::string_view copied) {
    // Cut at a character boundary so that the last link read is not split inside a code point.
    const std::string scanned = copied.size() > MAX_CLIPBOARD_SCAN
                                    ? text::sanitize(copied.substr(0, MAX_CLIPBOARD_SCAN))
                                    : text::sanitize(copied);
    for (const std::string& link : _links(scanned)) {
        // Links form the outer loop, so position in the text outranks the order of PLATFORMS.
        for (const std::string_view platform : PLATFORMS) {
            if (!_is_platform_link(platform, link)) continue;
            const std::string identity = std::string(platform) + "\n" + video_identity(platform, link);
            // A repeat ends the whole scan: with A just offered, copying "A B" yields nothing, not
            // B.
            if (identity == last_) return std::nullopt;
            last_ = identity;
            return ClipboardOffer{std::string(platform), link};
        }
    }
    return std::nullopt;
}

void ClipboardLinks::remember(std::string_view platform, std::string_view link) {
    // Must match the key built in offer(), or a remembered video would be offered again.
    last_ = std::string(platform) + "\n" + video_identity(platform, link);
}

}  // namespace orvanta
