// Failures of the network, the file system and the media tools as a person reads them: one short
// Chinese sentence that says what went wrong and what to try, with the technical text kept beside it
// for the detail line and the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::errors {

struct Explained {
    std::string sentence;   // "" when the text matches no known failure
    std::string technical;  // the text as it came, unchanged
};

// Recognises the failure behind a technical message (libcurl, HTTP status, file system, the
// downloader's own output). A text that is already one of the product's Chinese messages (or
// already carries a sentence of ours) gets no sentence, so nothing is ever wrapped twice.
Explained explain(std::string_view technical);

// One sentence for the notice: the matched sentence, or the text itself when it is already one of
// the product's own messages; "" when the text is technical and unrecognised.
std::string summary(std::string_view technical);

// The sentence followed by the technical text, or the text unchanged when nothing matched.
std::string readable(std::string_view technical);
// The same within `max_chars` characters: the sentence stays whole and the technical text keeps its
// last characters (where the tools put the decisive line); unmatched text is cut the same way.
std::string readable(std::string_view technical, std::size_t max_chars);
// A sentence found elsewhere framed the same way: "sentence（technical）" within `max_chars`.
std::string framed(std::string_view sentence, std::string_view technical, std::size_t max_chars);

}  // namespace orvanta::errors
