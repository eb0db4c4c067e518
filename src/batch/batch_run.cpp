// Batch parsing with a bounded pool: workers take the next input, the calling thread takes the
// finished parses in completion order and reports them.
#include "batch/batch_run.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/batch.hpp"
#include "config/app_log.hpp"
#include "engines/parser_service.hpp"
#include "platform/shell.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

// What a worker hands to the calling thread for one item. `index` leads back into `items`, which
// is how the item's id is found again when parses complete out of order. A missing `result` marks
// a failure, and only then are the two error strings filled.
struct Finished {
    std::size_t index = 0;
    std::optional<ParseResult> result;
    std::string error_kind;
    std::string error;
};

}  // namespace

// A key is written only when the change carries that member, so a missing key means "unchanged",
// while an empty string is a real value, such as the error text that a success clears.
Json to_json(const BatchRowChange& change) {
    Json value = Json::object();
    if (change.state) value["state"] = *change.state;
    if (change.label) value["label"] = *change.label;
    if (change.title) value["title"] = *change.title;
    if (change.quality) value["quality"] = *change.quality;
    if (change.error) value["error"] = *change.error;
    if (change.parsed) value["parsed"] = to_json(*change.parsed);
    return value;
}

// No change can take a parse result away again: an unset `parsed` is skipped, not copied as empty.
void apply(BatchRow& row, const BatchRowChange& change) {
    if (change.state) row.state = *change.state;
    if (change.label) row.label = *change.label;
    if (change.title) row.title = *change.title;
    if (change.quality) row.quality = *change.quality;
    if (change.error) row.error = *change.error;
    if (change.parsed) row.parsed = change.parsed;
}

Json to_json(const BatchRunSummary& summary) {
    return Json::object(
        {{"total", summary.total}, {"succeeded", summary.succeeded}, {"failed", summary.failed}});
}

BatchRunSummary run_batch_parses(ParserService& parser, const std::string& platform,
                                 const std::vector<std::pair<std::string, std::string>>& items,
                                 const BatchRunCallbacks& callbacks) {
    const std::size_t total = items.size();
    for (const auto& [id, input] : items)
        callbacks.publish(id, {.label = text::translate("Batch", "正在解析"), .error = ""});

    // The workers refer to these locals, to `items` and to `parser`, so every thread must be
    // joined before this function is left. `lock` guards `finished` alone; `next` is atomic and
    // needs no lock.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Finished> finished;
    std::atomic<std::size_t> next{0};

    std::vector<std::thread> pool;
    // Two items get two workers; no items get none, and the loop below then ends at once with zero
    // counts.
    const std::size_t workers = std::min(BATCH_PARSE_WORKERS, total);
    pool.reserve(workers);
    for (std::size_t n = 0; n < workers; ++n) {
        pool.emplace_back([&, n] {
            platform::set_current_thread_name("batch-parse-" + std::to_string(n + 1));
            // Reading and raising `next` is one atomic step, so no index is taken twice. With 5
            // items and 3 workers, the first indices are 0, 1 and 2, whoever is done first takes
            // 3, and a worker that draws 5 or more leaves.
            for (std::size_t index = next++; index < total; index = next++) {
                Finished done;
                done.index = index;
                try {
                    done.result = parser.parse(platform, items[index].second);
                } catch (const std::exception& error) {
                    done.error_kind = error_kind(error);
                    done.error = error.what();
                    // The row's detail line has the room for what the sentence stands for.
                    if (const auto* detailed = dynamic_cast<const DetailedError*>(&error))
                        done.error += "\n" + text::last_chars(detailed->detail(), BATCH_ERROR_CHARS / 2);
                } catch (...) {
                    // An exception that left the thread function would end the program, and the
                    // calling thread counts on one Finished for each index, so what is not a
                    // std::exception is turned into a failed item too.
                    done.error_kind = "Error";
                    done.error = text::translate("Errors", "未知错误。");
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    finished.push_back(std::move(done));
                }
                arrived.notify_one();
            }
        });
    }

    std::size_t completed = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    try {
        while (completed < total) {
            Finished done;
            {
                std::unique_lock<std::mutex> guard(lock);
                // The condition also covers a result pushed before this wait began, whose
                // notification found nobody waiting.
                arrived.wait(guard, [&] { return !finished.empty(); });
                done = std::move(finished.front());
                finished.pop_front();
            }
            // Failures count as completed too, so the progress line reaches the total.
            ++completed;
            callbacks.progress(text::arg(text::translate("Batch", "正在解析 %1/%2"),
                                         std::to_string(completed), std::to_string(total)));
            const std::string& id = items[done.index].first;
            if (!done.result) {
                ++failed;
                append_app_log("批量解析失败 [" + platform + "]：" + done.error_kind + ": " + done.error);
                callbacks.publish(id, {.state = "error",
                                       .label = text::translate("Batch", "解析失败"),
                                       .error = text::last_chars(done.error, BATCH_ERROR_CHARS)});
                continue;
            }
            ++succeeded;
            const ParseResult& result = *done.result;
            const std::string& title = result.video.title;
            callbacks.publish(id, {.state = "success",
                                   .label = text::translate("Batch", "解析成功"),
                                   .title = title.empty() ? text::translate("Batch", "未命名视频") : title,
                                   .quality = default_quality(result),
                                   .error = "",
                                   .parsed = result});
        }
    } catch (...) {
        // A failing report must not leave workers running on our stack's data.
        for (std::thread& worker : pool) worker.join();
        // Nothing tells the workers to stop early, so the exception travels on only after the
        // remaining items have been parsed.
        throw;
    }
    // All results are in, but a worker may still be inside its last notify, and destroying a
    // thread that was not joined would end the program.
    for (std::thread& worker : pool) worker.join();
    return {.total = total, .succeeded = succeeded, .failed = failed};
}

}  // namespace orvanta
