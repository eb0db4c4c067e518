// What the window's clipboard watch takes from a copied text: the first link of a supported
// platform, unless it is the video offered last time (copying the same link again, or another
// address of the same video, does not start a second parse).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct ClipboardOffer {
    std::string platform;  // "bilibili", "youtube" or "douyin"
    std::string link;      // the link as it stands in the text, without trailing punctuation
};

// Only this much of a copied text is read: a link sits near the start of a share text, and a huge
// copy must not stall the window.
inline constexpr std::size_t MAX_CLIPBOARD_SCAN = 16 * 1024;

class ClipboardLinks {
  public:
    // The link to offer for a text just copied, or nothing (no supported link, or the same video as
    // the last offer). An offer is remembered.
    std::optional<ClipboardOffer> offer(std::string_view copied);
    // Remembers a video as offered (one the person pasted or typed themselves).
    void remember(std::string_view platform, std::string_view link);

  private:
    std::string last_;  // video_identity of the last offer
};

}  // namespace orvanta
