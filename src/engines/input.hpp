// Turns what users paste (a link, a share text with a link in it, a BV or av number) into the one
// address a platform's parser works on. Pure text work: no network request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// An http(s) link as it stands in pasted text, searched case-insensitively. It ends at white space,
// an angle bracket or a quote, and at the first CJK character or full-width punctuation mark: share
// texts glue the next sentence to a link ("…/abc。太好笑了"), while real addresses carry such
// characters percent-encoded. Single and batch recognition read links with this one pattern.
inline constexpr std::string_view LINK_PATTERN =
    "https?://[^\\s<>\"'"
    "\\x{2010}-\\x{2027}"    // dashes, curly quotes, ellipsis
    "\\x{2E80}-\\x{9FFF}"    // CJK radicals, symbols and punctuation, kana, ideographs
    "\\x{AC00}-\\x{D7FF}"    // Hangul syllables
    "\\x{F900}-\\x{FAFF}"    // compatibility ideographs
    "\\x{FE10}-\\x{FE1F}"    // vertical forms
    "\\x{FE30}-\\x{FE6F}"    // compatibility and small forms
    "\\x{FF00}-\\x{FFEF}"    // full-width and half-width forms
    "\\x{20000}-\\x{3FFFF}"  // ideographs beyond the basic plane
    "]+";

// A BV number as Bilibili issues them: "BV1" and nine base-58 characters (no 0, O, I or l), standing
// on its own, with no ASCII letter or digit right before or after it, so that none is read out of a
// longer word or a random string. "BV" may be typed in either case. Group 1 is the number.
inline constexpr std::string_view BV_PATTERN =
    "(?<![0-9A-Za-z])([Bb][Vv]1[1-9A-HJ-NP-Za-km-z]{9})(?![0-9A-Za-z])";

// Punctuation that share texts put right after a link; any run of these is cut from a link's end.
inline constexpr std::u32string_view TRAILING_PUNCTUATION = U"，。；、,;!！?？)]}】）>";

// Throws InputError with a message that tells the user what was expected.
std::string _normalize_video_input(std::string_view platform, std::string_view raw);

// What identifies a video for "already in the download list": the platform and the page address as
// recognition reads it (the part of a multi-part video included), without letter case; an address
// recognition refuses stands for itself.
std::string video_identity(std::string_view platform, std::string_view address);

// Every link of a text (LINK_PATTERN), in order, each without its trailing punctuation.
std::vector<std::string> _links(std::string_view text);

// Whether a link points at the platform, judged by its host alone (see is_platform_host). A link
// whose host cannot be read is foreign.
bool _is_platform_link(std::string_view platform, std::string_view link);

}  // namespace orvanta
