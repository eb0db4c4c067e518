// The downloader's YouTube failures that the user can fix from the window: sign-in and bot checks,
// age limits and members-only videos point to the "YouTube 登录" button, changes of YouTube's site
// that a current yt-dlp handles point to "更新下载组件".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// One sentence naming the fix, worded for whether a login is saved (then it may have expired); ""
// when the text is none of those failures.
std::string youtube_fix_sentence(std::string_view technical, bool logged_in);

// The text for a failed YouTube job: that sentence followed by the technical text within
// `max_chars` characters, or errors::readable's wording when the failure is another one.
std::string youtube_readable(std::string_view technical, bool logged_in, std::size_t max_chars);

}  // namespace orvanta
