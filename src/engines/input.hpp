// Turns what users paste (a link, a share text with a link in it, a BV or av number) into the one
// address a platform's parser works on. Pure text work: no network request.
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// Throws InputError with a message that tells the user what was expected.
std::string _normalize_video_input(std::string_view platform, std::string_view raw);

// The first http(s) link of a text, up to the next white space; empty when there is none.
std::string _first_link(std::string_view text);
// The link without a trailing run of "，。；,;)".
std::string _strip_link_tail(std::string_view link);

}  // namespace orvanta
