// The ranged transfer: a first request learns whether the server serves ranges and how large the
// stream is; when it is large enough the rest is split among further connections, each a worker
// thread with a request of its own. The calling thread coordinates: it reports progress, records
// the ranges in the side file, passes on stop requests and waits for the workers.
#include "jobs/ranged_transfer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/positioned_file.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t UNKNOWN_END = UINT64_MAX;
// The smallest range a stream is split into at the start.
constexpr std::uint64_t MIN_PART = 1024 * 1024;
// A connection that ran out of work takes over the second half of the largest range still being
// fetched when that half is at least this large (a new connection costs a TLS handshake).
constexpr std::uint64_t MIN_TAKEOVER = 2 * 1024 * 1024;
// Failed attempts in a row on one address before a range moves on to the next address.
constexpr int ATTEMPTS_PER_ADDRESS = 3;
constexpr std::size_t BLOCK_BYTES = 1024 * 1024;
constexpr std::size_t WRITE_SLICE = 128 * 1024;
constexpr auto TICK = std::chrono::milliseconds(200);
// A slow body is written and counted at least this often, well within a quarter second.
constexpr auto FLUSH_AFTER = std::chrono::milliseconds(200);
// How often the side file is brought up to date while bytes flow: what a crashed or killed process
// leaves is known to within this. Every DURABLE_INTERVAL the file's data is flushed to the disk first
// and what it held is recorded as durable: after a power loss only that counts. Flushing at every
// record would force every byte to the disk at once, several times slower than the network on a fast
// line.
constexpr auto RECORD_INTERVAL = std::chrono::milliseconds(250);
constexpr auto DURABLE_INTERVAL = std::chrono::seconds(5);
constexpr auto SPEED_WINDOW = std::chrono::seconds(3);

// The stop request as a worker sees it; never leaves this file.
struct StopRequested {};
// A range is complete (or was shortened by a takeover) while its answer still runs.
struct RangeEnd {};

// An answer that is not the requested part of the same file: the address cannot serve this range.
class RangeRefused : public AppError {
  public:
    using AppError::AppError;
};

struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t size = 0;  // 0: "*"
};

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// "bytes 0-99/1000" (the size may be "*").
std::optional<ContentRange> parse_content_range(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string value = text::trim(*header);
    if (!text::starts_with(text::ascii_lower(value), "bytes ")) return std::nullopt;
    value = text::trim(value.substr(6));
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return std::nullopt;
    const auto first = number(text::trim(value.substr(0, dash)));
    const auto last = number(text::trim(value.substr(dash + 1, slash - dash - 1)));
    const std::string size_text = text::trim(value.substr(slash + 1));
    const auto size = size_text == "*" ? std::optional<std::uint64_t>(0) : number(size_text);
    if (!first || !last || !size || *last < *first || (*size && *last >= *size)) return std::nullopt;
    return ContentRange{*first, *last, *size};
}

std::optional<std::uint64_t> content_length(const net::HttpResponse& head) {
    const auto value = head.header("Content-Length");
    return value ? number(text::trim(*value)) : std::nullopt;
}

struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = UNKNOWN_END;  // exclusive
    std::uint64_t done = 0;           // bytes written from `start` on
    std::uint64_t durable = 0;        // of those, bytes flushed to the disk (durable <= done)
    std::uint64_t claimed = 0;        // bytes a connection wrote or is writing (done <= claimed)
    bool busy = false;
    std::size_t address = 0;
    int failures = 0;  // failed attempts in a row on `address`

    std::uint64_t length() const { return end - start; }
    bool complete() const { return end != UNKNOWN_END && done >= length(); }
};

class Transfer {
  public:
    explicit Transfer(const RangedTransfer& job)
        : job_(job),
          side_file_(ranges_file_for(job.target)),
          boot_(platform::boot_identity()),
          limit_(std::max(1, job.connections)) {}

    // Whatever way run() ends, no worker outlives the transfer.
    ~Transfer() {
        stopping_ = true;
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void run();

  private:
    // Setting out ------------------------------------------------------------------------------
    bool load_record();
    // Coordinating -----------------------------------------------------------------------------
    void spawn();
    void record(bool durable);
    void report(Clock::time_point now);
    void stop_workers();
    // Workers ----------------------------------------------------------------------------------
    void work();
    Range* take_work();
    void fetch(Range& range);
    void settle_failure(Range& range, std::uint64_t done_before);
    void write(Range& range, std::uint64_t at, std::string_view bytes);

    const RangedTransfer& job_;
    const fs::path side_file_;
    const std::string boot_;
    std::unique_ptr<platform::PositionedFile> file_;

    std::mutex mutex_;  // guards everything below but `stopping_`
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Range>> ranges_;  // stable addresses; ordered by start when recorded
    std::uint64_t total_ = 0;
    bool segmented_ = false;
    bool recorded_ = false;  // the side file describes the current split
    int limit_;              // connections allowed
    int running_ = 0;        // worker threads still working
    std::exception_ptr failure_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;

    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // coordinator only
};

// --- setting out ----------------------------------------------------------------------------------

// The side file of an earlier run, when it describes this target; false (with both files gone when
// they cannot be trusted) otherwise.
bool Transfer::load_record() {
    const auto text = files::read(side_file_);
    if (!text) return false;
    const auto parsed = json::parse(*text);
    std::deque<std::unique_ptr<Range>> ranges;
    std::uint64_t size = 0;
    bool valid = parsed && parsed->is_object() && (*parsed)["size"].is_number_unsigned() &&
                 (*parsed)["ranges"].is_array() && !(*parsed)["ranges"].empty();
    if (valid) {
        size = (*parsed)["size"].get<std::uint64_t>();
        // Written during this boot, the bytes written are in the system's cache even if the process
        // that wrote them died; after a restart of the system only the flushed ones count.
        const Json* boot = json::get(*parsed, "boot");
        const bool same_boot = !boot_.empty() && boot && boot->is_string() && boot->get<std::string>() == boot_;
        std::uint64_t next = 0;
        const std::uintmax_t on_disk = file_size_or_zero(job_.target);
        for (const Json& item : (*parsed)["ranges"]) {
            if (!item.is_array() || item.size() != 4 || !item[0].is_number_unsigned() ||
                !item[1].is_number_unsigned() || !item[2].is_number_unsigned() || !item[3].is_number_unsigned() ||
                item[3].get<std::uint64_t>() > item[2].get<std::uint64_t>()) {
                valid = false;
                break;
            }
            auto range = std::make_unique<Range>();
            range->start = item[0].get<std::uint64_t>();
            range->end = item[1].get<std::uint64_t>();
            range->durable = item[3].get<std::uint64_t>();
            range->done = range->claimed = same_boot ? item[2].get<std::uint64_t>() : range->durable;
            // The ranges cover the stream from its first to its last byte in order, and every byte
            // they name as written lies inside the file.
            if (range->start != next || range->end <= range->start || range->end > size ||
                range->done > range->length() || (range->done && range->start + range->done > on_disk)) {
                valid = false;
                break;
            }
            next = range->end;
            ranges.push_back(std::move(range));
        }
        valid = valid && next == size && size > 0;
    }
    if (!valid) {
        // Damaged, or written for another file: nothing of the partial file can be trusted.
        remove_file_if_present(job_.target);
        remove_file_if_present(side_file_);
        return false;
    }
    ranges_ = std::move(ranges);
    total_ = size;
    segmented_ = true;
    recorded_ = true;
    return true;
}

// --- coordinating ---------------------------------------------------------------------------------

void Transfer::run() {
    if (job_.addresses.empty()) throw AppError("没有可用的下载地址。");
    fs::create_directories(job_.target.parent_path());
    const bool resumed = load_record();
    if (!resumed) {
        // A plain prefix of the stream (or nothing): one range from the first byte, continued where
        // the file ends, its size to be learnt from the first answer.
        auto range = std::make_unique<Range>();
        range->done = range->claimed = range->durable = file_size_or_zero(job_.target);
        ranges_.push_back(std::move(range));
    }
    file_ = platform::PositionedFile::open(job_.target);

    {
        std::lock_guard lock(mutex_);
        if (resumed) {
            const int open = static_cast<int>(std::count_if(
                ranges_.begin(), ranges_.end(), [](const auto& range) { return !range->complete(); }));
            for (int i = 0; i < std::min(open, limit_); ++i) spawn();
        } else {
            spawn();
        }
    }

    std::exception_ptr stopped;
    auto last_record = Clock::now();
    auto last_durable = last_record;
    for (;;) {
        bool split_now = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, TICK, [&] { return running_ == 0 || (segmented_ && !recorded_); });
            if (running_ == 0) break;
            split_now = segmented_ && !recorded_;
        }
        if (split_now) {
            // The side file names the ranges before any connection writes outside the prefix.
            record(true);
            last_record = last_durable = Clock::now();
            std::lock_guard lock(mutex_);
            recorded_ = true;
            for (int i = 1; i < limit_ && !stopping_; ++i) spawn();
        }
        const auto now = Clock::now();
        report(now);
        bool record_now = false;
        {
            std::lock_guard lock(mutex_);
            record_now = segmented_ && recorded_ && now - last_record >= RECORD_INTERVAL;
        }
        if (record_now) {
            try {
                const bool durable = now - last_durable >= DURABLE_INTERVAL;
                record(durable);
                if (durable) last_durable = now;
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                stopping_ = true;
            }
            last_record = now;
        }
        if (job_.check_stop && !stopped) {
            try {
                job_.check_stop();
            } catch (...) {
                stopped = std::current_exception();
                stop_workers();
            }
        }
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();

    bool segmented = false;
    bool complete = false;
    {
        std::lock_guard lock(mutex_);
        segmented = segmented_;
        complete = std::all_of(ranges_.begin(), ranges_.end(), [](const auto& range) { return range->complete(); });
    }
    report(Clock::now());
    if (!complete && segmented) {
        try {
            record(true);  // exactly what is on disk, for the next run
        } catch (...) {
            if (!stopped && !failure_) throw;  // else the first trouble is the one to tell
        }
    }
    file_.reset();
    if (stopped) std::rethrow_exception(stopped);
    if (failure_) std::rethrow_exception(failure_);
    if (!complete) throw AppError("下载未完成。");
    remove_file_if_present(side_file_);
}

// Starts a worker thread (caller holds the lock).
void Transfer::spawn() {
    threads_.emplace_back([this] { work(); });
    ++running_;
}

// The ranges and what of them is written, in the side file. A durable record flushes the file's data
// first and names what it held as durable, and reaches the disk itself before it replaces the old
// record; the others are replaced in one step but left to the system's cache.
void Transfer::record(bool durable) {
    if (durable) {
        std::vector<std::pair<Range*, std::uint64_t>> written;
        {
            std::lock_guard lock(mutex_);
            for (const auto& range : ranges_) written.emplace_back(range.get(), range->done);
        }
        file_->sync();
        std::lock_guard lock(mutex_);
        for (const auto& [range, done] : written) range->durable = std::min(done, range->done);
    }
    Json ranges = Json::array();
    std::uint64_t size = 0;
    {
        std::lock_guard lock(mutex_);
        std::vector<const Range*> ordered;
        for (const auto& range : ranges_) ordered.push_back(range.get());
        std::sort(ordered.begin(), ordered.end(), [](const Range* a, const Range* b) { return a->start < b->start; });
        for (const Range* range : ordered)
            ranges.push_back(Json::array({range->start, range->end, range->done, range->durable}));
        size = total_;
    }
    const std::string text =
        Json::object({{"size", size}, {"boot", boot_}, {"ranges", std::move(ranges)}}).dump();
    if (durable)
        files::write_atomic(side_file_, text);
    else
        files::replace_quickly(side_file_, text);
}

void Transfer::report(Clock::time_point now) {
    TransferStatus status;
    {
        std::lock_guard lock(mutex_);
        for (const auto& range : ranges_) {
            status.done += range->done;
            if (range->busy) ++status.connections;
        }
        status.total = total_;
    }
    samples_.emplace_back(now, status.done);
    while (samples_.size() > 2 && now - samples_[1].first >= SPEED_WINDOW) samples_.pop_front();
    const auto& [since, then] = samples_.front();
    const double seconds = std::chrono::duration<double>(now - since).count();
    if (seconds > 0.05 && status.done >= then)  // the first sample counts what an earlier run left
        status.speed = static_cast<double>(status.done - then) / seconds;
    if (job_.report) job_.report(status);
}

void Transfer::stop_workers() {
    stopping_ = true;
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

// --- workers --------------------------------------------------------------------------------------

void Transfer::work() {
    try {
        for (;;) {
            Range* range = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (stopping_ || running_ > limit_) break;
                range = take_work();
                if (!range) break;
            }
            fetch(*range);
        }
    } catch (...) {
        // Nothing may escape a thread; whatever it was ends the transfer.
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stopping_ = true;
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

// A range nobody fetches that still has bytes to come, else the second half of the busiest one
// (caller holds the lock).
Range* Transfer::take_work() {
    for (const auto& range : ranges_) {
        if (!range->busy && !range->complete()) {
            range->busy = true;
            return range.get();
        }
    }
    if (!segmented_) return nullptr;
    Range* largest = nullptr;
    for (const auto& range : ranges_)
        if (range->busy && (!largest || range->length() - range->claimed > largest->length() - largest->claimed))
            largest = range.get();
    if (!largest || largest->length() - largest->claimed < 2 * MIN_TAKEOVER) return nullptr;
    const std::uint64_t from = largest->start + largest->claimed;
    auto half = std::make_unique<Range>();
    half->start = from + (largest->end - from) / 2;
    half->end = largest->end;
    half->address = largest->address;
    half->busy = true;
    largest->end = half->start;
    ranges_.push_back(std::move(half));
    return ranges_.back().get();
}

void Transfer::write(Range& range, std::uint64_t at, std::string_view bytes) {
    // Handed to the system in slices: single 1 MiB writes proved several times slower than the same
    // bytes in smaller pieces on some virtual machines.
    for (std::size_t offset = 0; offset < bytes.size(); offset += WRITE_SLICE)
        file_->write_at(at + offset, bytes.substr(offset, WRITE_SLICE));
    std::lock_guard lock(mutex_);
    range.done += bytes.size();
}

// One request for the rest of a range, on its current address; failures are settled here. Until a
// transfer is split, its one request is the probe that learns the size and whether ranges are served.
void Transfer::fetch(Range& range) {
    std::uint64_t from = 0;
    std::uint64_t requested_end = UNKNOWN_END;
    std::string address;
    std::uint64_t done_before = 0;
    bool probe = false;
    {
        std::lock_guard lock(mutex_);
        probe = !segmented_;
        from = range.start + range.done;
        range.claimed = range.done;
        requested_end = range.end;
        address = job_.addresses[range.address];
        done_before = range.done;
    }
    net::HttpRequest request;
    request.url = address;
    request.timeout = job_.timeout;
    request.headers = job_.headers;
    if (requested_end != UNKNOWN_END)
        request.headers.emplace_back("Range",
                                     "bytes=" + std::to_string(from) + "-" + std::to_string(requested_end - 1));
    else if (from > 0 || job_.connections > 1)  // asking for a range tells whether the server has them
        request.headers.emplace_back("Range", "bytes=" + std::to_string(from) + "-");

    const auto on_head = [&](const net::HttpResponse& head) {
        const auto content = parse_content_range(head.header("Content-Range"));
        if (!probe) {
            // A part of a stream whose size we know: exactly the bytes asked for, of the same file.
            std::lock_guard lock(mutex_);
            if (head.status != 206 || !content || content->first != from || content->size != total_)
                throw RangeRefused("下载地址没有按请求返回文件的指定部分。");
            return;
        }
        if (head.status == 206 && from > 0 && content && content->first != from)
            throw RangeRefused("下载地址没有按请求返回文件的指定部分。");
        const bool partial = head.status == 206 && (from > 0 || content);
        if (!partial) file_->resize(0);  // the whole stream from its first byte: what the file held goes
        std::lock_guard lock(mutex_);
        if (!partial) {
            range.done = range.claimed = range.durable = 0;
            from = 0;
        }
        const auto length = content_length(head);
        std::uint64_t total = 0;
        if (partial && content && content->size)
            total = content->size;
        else if (length)
            total = from + *length;
        total_ = total;
        if (total == 0) return;  // one stream of unknown size to its end
        range.end = total;
        requested_end = partial && content ? content->last + 1 : total;
        if (!partial || !content || !content->size || limit_ < 2 || total - from <= SEGMENT_THRESHOLD) return;

        // Split: this connection keeps the first part (and the prefix already on disk), the others
        // are left for the connections the coordinator starts once the side file names them.
        const std::uint64_t rest = total - from;
        const std::uint64_t parts = std::max<std::uint64_t>(1, std::min<std::uint64_t>(limit_, rest / MIN_PART));
        const std::uint64_t part = rest / parts;
        range.end = from + part;
        for (std::uint64_t i = 1; i < parts; ++i) {
            auto next = std::make_unique<Range>();
            next->start = from + i * part;
            next->end = i + 1 == parts ? total : from + (i + 1) * part;
            next->address = range.address;
            ranges_.push_back(std::move(next));
        }
        segmented_ = true;
        recorded_ = false;
        changed_.notify_all();
    };
    const auto sink = [&](std::string_view block) {
        std::uint64_t at = 0;
        std::size_t take = block.size();
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            at = range.start + range.claimed;
            if (range.end != UNKNOWN_END) {
                const std::uint64_t room = range.end - at;
                if (room < take) {
                    take = static_cast<std::size_t>(room);
                    ended = true;
                }
            }
            range.claimed += take;
            // Shortened by a takeover while its answer runs on: the rest is someone else's.
            if (range.end != UNKNOWN_END && range.claimed == range.length() && requested_end > range.end)
                ended = true;
        }
        write(range, at, block.substr(0, take));
        if (ended) throw RangeEnd{};
        if (stopping_) throw StopRequested{};
    };
    net::StreamPacing pacing;
    pacing.block_size = BLOCK_BYTES;
    pacing.flush_after = FLUSH_AFTER;
    pacing.poll = [&] {
        if (stopping_) throw StopRequested{};
        std::lock_guard lock(mutex_);
        if (range.end != UNKNOWN_END && range.claimed >= range.length()) throw RangeEnd{};
    };

    try {
        if (stopping_) throw StopRequested{};
        net::_direct_opener().stream(request, on_head, sink, pacing);
        std::lock_guard lock(mutex_);
        if (range.end == UNKNOWN_END) {
            // A stream of unknown size ends with its last byte.
            range.end = range.start + range.done;
            total_ = range.end;
        }
        if (!range.complete()) throw net::HttpError("网络请求失败：连接在文件结束前断开", 0);
    } catch (const RangeEnd&) {
    } catch (const StopRequested&) {
    } catch (const net::HttpError& error) {
        // A file finished by an earlier run asks for a range past its end (an empty stream, for
        // its first byte). Servers answer 416 and name the full size; when that is exactly what we
        // hold, the file is complete.
        bool finished = false;
        if (probe && error.status() == 416 &&
            error.response().header("Content-Range") == "bytes */" + std::to_string(from)) {
            std::lock_guard lock(mutex_);
            range.end = from;
            total_ = from;
            finished = true;
        }
        if (!finished) settle_failure(range, done_before);
    } catch (const fs::filesystem_error&) {
        throw;  // the disk, not the connection: nothing to retry
    } catch (const std::exception&) {
        settle_failure(range, done_before);
    }
    std::lock_guard lock(mutex_);
    range.claimed = range.done;
    range.busy = false;
    changed_.notify_all();
}

// After a failed request (called inside its catch block): try again, on this address or the next,
// give the range back for fewer connections, or end the transfer with this error.
void Transfer::settle_failure(Range& range, std::uint64_t done_before) {
    const std::exception_ptr error = std::current_exception();
    long status = 0;
    bool refused = false;
    try {
        throw;
    } catch (const net::HttpError& http) {
        status = http.status();
    } catch (const RangeRefused&) {
        refused = true;
    } catch (...) {
    }
    std::unique_lock lock(mutex_);
    if (segmented_ && (status == 403 || status == 429) && running_ > 1) {
        // Too many connections for this server: this one gives its range back and ends.
        limit_ = std::max(1, running_ - 1);
        return;
    }
    if (range.done > done_before) range.failures = 0;
    ++range.failures;
    // A missing file, a refusal or an answer of another file is not cured by asking again.
    const bool hopeless = refused || (status >= 400 && status < 500 && status != 408 && status != 429);
    if (hopeless || !segmented_ || range.failures >= ATTEMPTS_PER_ADDRESS) {
        range.failures = 0;
        if (++range.address >= job_.addresses.size()) {
            range.address = job_.addresses.size() - 1;
            if (!failure_) failure_ = error;
            stopping_ = true;
            changed_.notify_all();
            return;
        }
        return;
    }
    // The same address again after a short rest, unless a stop comes first.
    changed_.wait_for(lock, std::chrono::milliseconds(300) * range.failures, [&] { return stopping_.load(); });
}

}  // namespace

void run_ranged_transfer(const RangedTransfer& transfer) {
    Transfer(transfer).run();
}

std::uintmax_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

void remove_file_if_present(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw fs::filesystem_error("cannot remove file", path, ec);
}

fs::path ranges_file_for(const fs::path& target) {
    fs::path side = target;
    side += ".ranges";
    return side;
}

}  // namespace orvanta
