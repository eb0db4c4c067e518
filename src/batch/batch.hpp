// Window-free logic of batch mode: turns a pasted block of text into distinct inputs for one platform,
// picks the default download of a parse result, and queues those defaults with the download manager.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/media_records.hpp"
#include "jobs/job_records.hpp"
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

// The request batch mode sends for a parse result: its default video (the first when the default is
// gone) with the default audio when that video needs one. Throws InputError for a result without any
// video option.
DownloadRequest default_download_request(Platform platform, const ParseResult& parsed,
                                         std::string_view container = "mp4");

// The quality text of the default video option of a parse result, shown in the batch list.
std::string default_quality(const ParseResult& parsed);

// What queuing one parsed item gave: the new job's record, or the sentence why not.
struct BatchQueued {
    std::optional<JobRecord> job;
    std::string error;  // at most BATCH_ERROR_CHARS
};
struct BatchQueueSummary {
    int queued = 0;
    int failed = 0;
    std::vector<std::pair<std::string, BatchQueued>> results;  // by item id, in queuing order
};
// {"queued", "failed", "results": {id: {"ok", "job" | "error"}}}.
Json to_json(const BatchQueueSummary& summary);

// Starts the default download of every item (item id, parse result; in queuing order). Never throws:
// each item's failure is recorded in its result.
BatchQueueSummary queue_batch_downloads(DownloadManager& manager, Platform platform,
                                        const std::vector<std::pair<std::string, ParseResult>>& parsed_items,
                                        std::string_view container = "mp4", const DownloadExtras& extras = {});

}  // namespace orvanta
