// Window-free logic of batch mode: turns a pasted block of text into distinct inputs for one platform,
// picks the default download of a parse result, and queues those defaults with the download manager.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

class DownloadManager;

// The most distinct inputs one batch may hold.
inline constexpr std::size_t MAX_BATCH_ITEMS = 50;

// Row errors of a batch keep only this many trailing characters.
inline constexpr std::size_t BATCH_ERROR_CHARS = 1200;

// The inputs of a pasted text, in order of first appearance, each as it will be handed to
// ParserService::parse. Throws InputError with the user-facing message.
std::vector<std::string> extract_batch_inputs(std::string_view platform, std::string_view text,
                                              std::size_t limit = MAX_BATCH_ITEMS);

// What extraction found: the inputs (as extract_batch_inputs returns them) and how many candidates
// were dropped as repeats of an earlier one, so that the batch dialog can say so.
struct BatchExtraction {
    std::vector<std::string> inputs;
    std::size_t merged = 0;
};
BatchExtraction extract_batch(std::string_view platform, std::string_view text,
                              std::size_t limit = MAX_BATCH_ITEMS);

// The platform an input belongs to when it is not one of `platform` but another platform's
// recognition takes it (a Douyin link pasted on the Bilibili tab); "" otherwise.
std::string other_platform_of(std::string_view platform, std::string_view input);

// Whether an address points at the platform, judged by its host alone (the rule input recognition uses).
bool _platform_url(std::string_view platform, std::string_view value);

// The DownloadRequest that batch mode sends for a ParseResult: platform, token, videoKey, audioKey,
// container. Throws InputError for an unknown platform or a result without any video option.
Json default_download_payload(std::string_view platform, const Json& parsed,
                              std::string_view container = "mp4");

// The quality text of the default video option of a ParseResult, shown in the batch list.
std::string default_quality(const Json& parsed);

// Starts the default download of every item (item id -> ParseResult, in queuing order) and returns
// { "queued", "failed", "results" }. Never throws: each item's failure is recorded in its result.
Json queue_batch_downloads(DownloadManager& manager, std::string_view platform, const Json& parsed_items,
                           std::string_view container = "mp4");

}  // namespace orvanta
