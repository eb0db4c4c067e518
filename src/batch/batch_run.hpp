// The parse run of batch mode: parses many inputs of one platform with a small pool of workers and
// reports each change as it happens, so that a window can follow it from another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

class ParserService;

// At most this many parses run at once.
inline constexpr std::size_t BATCH_PARSE_WORKERS = 3;

struct BatchRunCallbacks {
    // A change of one item's row: the members to merge into it ("state", "label", "title", "quality",
    // "error", "parsed").
    std::function<void(const std::string& id, const Json& changes)> publish;
    // The run's progress line ("正在解析 {completed}/{total}").
    std::function<void(const std::string& status)> progress;
};

// Parses every (item id, input) on `platform` with min(3, n) workers named "batch-parse-{n}". Every
// row first shows "正在解析"; results are reported in the order the parses complete. A failed parse
// is logged and never stops the others. Returns { "total", "succeeded", "failed" } once every
// worker has ended.
Json run_batch_parses(ParserService& parser, const std::string& platform,
                      const std::vector<std::pair<std::string, std::string>>& items,
                      const BatchRunCallbacks& callbacks);

}  // namespace orvanta
