// The parse run of batch mode: parses many inputs of one platform with a small pool of workers and
// reports each change as it happens, so that a window can follow it from another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/media_records.hpp"
#include "util/json.hpp"

namespace orvanta {

class ParserService;

// At most this many parses run at once.
inline constexpr std::size_t BATCH_PARSE_WORKERS = 3;

// A change of one item's row: the members that change, the others stay.
struct BatchRowChange {
    std::optional<std::string> state = std::nullopt;  // "success" or "error"
    std::optional<std::string> label = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> quality = std::nullopt;
    std::optional<std::string> error = std::nullopt;
    std::optional<ParseResult> parsed = std::nullopt;
};
Json to_json(const BatchRowChange& change);

// One row of the batch list: the input as pasted and what became of it.
struct BatchRow {
    std::string raw = {};
    std::string state = "pending";  // "pending", "success", "error" or "queued"
    std::string label = "等待解析";
    std::string title = {};
    std::string quality = {};
    std::string error = {};
    std::optional<ParseResult> parsed = std::nullopt;
};
// Takes over the members the change has.
void apply(BatchRow& row, const BatchRowChange& change);

struct BatchRunSummary {
    std::size_t total = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;
};
Json to_json(const BatchRunSummary& summary);

struct BatchRunCallbacks {
    std::function<void(const std::string& id, const BatchRowChange& changes)> publish;
    // The run's progress line ("正在解析 {completed}/{total}").
    std::function<void(const std::string& status)> progress;
};

// Parses every (item id, input) on `platform` with min(3, n) workers named "batch-parse-{n}". Every
// row first shows "正在解析"; results are reported in the order the parses complete. A failed parse
// is logged and never stops the others. Returns the counts once every worker has ended.
BatchRunSummary run_batch_parses(ParserService& parser, const std::string& platform,
                                 const std::vector<std::pair<std::string, std::string>>& items,
                                 const BatchRunCallbacks& callbacks);

}  // namespace orvanta
