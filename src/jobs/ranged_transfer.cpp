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
#include <stop_token>
#include <thread>

#include "platform/positioned_file.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t UNKNOWN_END = UINT64_MAX;
// No video stream comes near this (64 TiB); a record naming more is damaged.
constexpr std::uint64_t MAX_PLAUSIBLE_SIZE = std::uint64_t{1} << 46;
// The smallest range a stream is split into at the start.
constexpr std::uint64_t MIN_PART = 1024 * 1024;
// A connection that ran out of work takes over the second half of the largest range still being
// fetched when that half is at least this large (a new connection costs a TLS handshake).
constexpr std::uint64_t MIN_TAKEOVER = 2 * 1024 * 1024;
// Failed attempts in a row on one address before a range moves on to the next address.
constexpr int ATTEMPTS_PER_ADDRESS = 3;
constexpr std::size_t BLOCK_BYTES = 1024 * 1024;
// libcurl's receive buffer per connection: its default of 16 KiB costs a callback and a copy every
// 16 KiB, which a fast line feels.
constexpr std::size_t RECEIVE_BUFFER = 512 * 1024;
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

// An answer shows that the file behind the addresses is no longer the one the partial file came from
// (another size, another validator, a whole file in answer to a conditional range): none of the bytes
// on disk can be continued.
class FileChanged : public AppError {
  public:
    FileChanged()
        : AppError(text::translate("Jobs", "下载地址上的文件已经改变，已重新下载仍未成功，请稍后重试。")) {}
};

// What names the version of a file: its entity tag, else its modification time; and the path of the
// address it came from (mirrors carry the same file under other hosts, and CDN addresses carry query
// strings that expire, so neither host nor query tells which file it is). The tag and the time are
// the host's own: mirrors serve the same bytes but may tag them each their own way, so they are only
// compared with answers of the host that gave them; a mirror's answer is held to the size alone.
struct Validator {
    std::string etag;
    std::string last_modified;
    std::string path;
    std::string host;
};

std::string address_path(const std::string& address) {
    return url::split(address).path;
}

// Weak and strong tags of the same version differ only in the "W/" prefix.
std::string opaque_tag(const std::string& etag) {
    return text::starts_with(etag, "W/") ? etag.substr(2) : etag;
}

Validator validator_of(const net::HttpResponse& head, const std::string& address) {
    Validator seen;
    seen.etag = text::trim(head.header("ETag").value_or(""));
    seen.last_modified = text::trim(head.header("Last-Modified").value_or(""));
    const url::Parts parts = url::split(address);
    seen.path = parts.path;
    seen.host = parts.hostname;
    return seen;
}

// Whether the record's tag and time can be compared with what `host` says (a record of an older run
// names no host: it came from the addresses of the same stream, as before).
bool same_host(const Validator& record, const std::string& host) {
    return record.host.empty() || record.host == host;
}

// Whether an answer names another version than the record: the entity tags differ, or (without
// tags on either side to compare) the modification times. What one side does not name tells nothing.
bool other_version(const Validator& record, const Validator& seen) {
    if (!same_host(record, seen.host)) return false;
    if (!record.etag.empty() && !seen.etag.empty()) return opaque_tag(record.etag) != opaque_tag(seen.etag);
    if (!record.last_modified.empty() && !seen.last_modified.empty())
        return record.last_modified != seen.last_modified;
    return false;
}

// The "If-Range" value for a record: a strong entity tag, else the modification time; empty when
// the record has neither (a server may only compare strong tags there).
std::string if_range_of(const Validator& record) {
    if (!record.etag.empty() && !text::starts_with(record.etag, "W/")) return record.etag;
    return record.last_modified;
}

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

// "bytes */1000": the size a server names when the range asked for starts at or past the end.
std::optional<std::uint64_t> unsatisfied_size(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    const std::string value = text::trim(*header);
    if (!text::starts_with(text::ascii_lower(value), "bytes ")) return std::nullopt;
    const std::string rest = text::trim(value.substr(6));
    if (!text::starts_with(rest, "*/")) return std::nullopt;
    return number(text::trim(rest.substr(2)));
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

// A side file as read: the ranges and the version of the file they belong to.
struct SideRecord {
    std::uint64_t size = 0;  // 0: a single stream whose size is not known
    std::deque<std::unique_ptr<Range>> ranges;
    Validator validator;
};

// The record in `text`, when it is whole and fits the file on disk (`on_disk` bytes); nullopt for an
// empty, damaged or impossible one.
std::optional<SideRecord> parse_side_record(const std::string& text, const std::string& boot,
                                            std::uintmax_t on_disk) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object() || !(*parsed)["size"].is_number_unsigned() ||
        !(*parsed)["ranges"].is_array() || (*parsed)["ranges"].empty())
        return std::nullopt;
    SideRecord record;
    record.size = (*parsed)["size"].get<std::uint64_t>();
    if (record.size > MAX_PLAUSIBLE_SIZE) return std::nullopt;
    // Written during this boot, the bytes written are in the system's cache even if the process that
    // wrote them died; after a restart of the system only the flushed ones count.
    const Json* written_in = json::get(*parsed, "boot");
    const bool same_boot =
        !boot.empty() && written_in && written_in->is_string() && written_in->get<std::string>() == boot;
    std::uint64_t next = 0;
    for (const Json& item : (*parsed)["ranges"]) {
        if (!item.is_array() || item.size() != 4 || !item[0].is_number_unsigned() ||
            !item[1].is_number_unsigned() || !item[2].is_number_unsigned() || !item[3].is_number_unsigned() ||
            item[3].get<std::uint64_t>() > item[2].get<std::uint64_t>())
            return std::nullopt;
        auto range = std::make_unique<Range>();
        range->start = item[0].get<std::uint64_t>();
        range->end = item[1].get<std::uint64_t>();
        range->durable = item[3].get<std::uint64_t>();
        range->done = range->claimed = same_boot ? item[2].get<std::uint64_t>() : range->durable;
        if (record.size == 0) {
            // One stream of unknown size: a prefix from its first byte, nothing beyond the file.
            if (!record.ranges.empty() || range->start != 0 || range->end != 0 || range->done > on_disk)
                return std::nullopt;
            range->end = UNKNOWN_END;
            record.ranges.push_back(std::move(range));
            continue;
        }
        // The ranges cover the stream from its first to its last byte in order, and every byte they
        // name as written lies inside the file.
        if (range->start != next || range->end <= range->start || range->end > record.size ||
            range->done > range->length() || (range->done && range->start + range->done > on_disk))
            return std::nullopt;
        next = range->end;
        record.ranges.push_back(std::move(range));
    }
    if (record.size != 0 && next != record.size) return std::nullopt;
    record.validator.etag = json::text_of(*parsed, "etag");
    record.validator.last_modified = json::text_of(*parsed, "lastModified");
    record.validator.path = json::text_of(*parsed, "path");
    record.validator.host = json::text_of(*parsed, "host");
    return record;
}

class Transfer {
  public:
    explicit Transfer(const RangedTransfer& job)
        : job_(job),
          side_file_(ranges_file_for(job.target)),
          durable_file_(durable_ranges_file_for(job.target)),
          boot_(platform::boot_identity()),
          limit_(std::max(1, job.connections)),
          budget_(job.budget ? job.budget : std::make_shared<ConnectionBudget>(limit_)) {}

    // Whatever way run() ends, no worker outlives the transfer.
    ~Transfer() {
        {
            std::lock_guard lock(mutex_);
            stop_.request_stop();
        }
        changed_.notify_all();  // a connection waiting for the record to write goes too
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Throws FileChanged when an answer shows that the partial file is of another version.
    void run();

  private:
    // Setting out ------------------------------------------------------------------------------
    bool load_record();
    // Coordinating -----------------------------------------------------------------------------
    void start_worker(Range* range);
    bool wants_connection() const;
    void grow();
    void record(bool durable);
    void report(Clock::time_point now);
    void stop_workers();
    // Workers ----------------------------------------------------------------------------------
    void work(Range* range);
    Range* take_work();
    void fetch(Range& range);
    void settle_failure(Range& range, std::uint64_t done_before);
    void file_changed();
    void write(Range& range, std::uint64_t at, std::string_view bytes);
    bool stopping() const { return stop_.stop_requested(); }

    const RangedTransfer& job_;
    const fs::path side_file_;
    const fs::path durable_file_;
    const std::string boot_;
    std::unique_ptr<platform::PositionedFile> file_;

    std::mutex mutex_;  // guards everything below but `stop_`
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Range>> ranges_;  // stable addresses; ordered by start when recorded
    std::uint64_t total_ = 0;
    Validator validator_;  // the version the bytes on disk are of
    bool known_ = false;   // validator_ and total_ come from a record or an answer: a record may be written
    bool segmented_ = false;
    // The side file describes the current version and split. Until it does, only the first connection
    // writes (the prefix from the file's end on): the others connect, then wait for the record.
    bool recorded_ = true;
    bool file_changed_ = false;
    int limit_;        // connections allowed
    int running_ = 0;  // worker threads still working
    const std::shared_ptr<ConnectionBudget> budget_;
    std::uint64_t budget_changes_ = 0;  // connections the job's other transfers gave back
    std::exception_ptr failure_;
    // Every connection stops: a stop request, a failure, an answer of another version. A connection
    // waiting for the speed limit's tokens is woken by it too.
    std::stop_source stop_;
    std::vector<std::thread> threads_;

    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // coordinator only
};

// --- setting out ----------------------------------------------------------------------------------

// The side file of an earlier run, when it describes this target; false (with every file of the
// transfer gone when they cannot be trusted) otherwise. The quick record is the newer one; when it is
// empty or damaged (a power loss can leave it so) the last durable one counts.
bool Transfer::load_record() {
    const std::uintmax_t on_disk = file_size_or_zero(job_.target);
    std::optional<SideRecord> record;
    bool found = false;
    for (const fs::path& file : {side_file_, durable_file_}) {
        const auto text = files::read(file);
        if (!text) continue;
        found = true;
        record = parse_side_record(*text, boot_, on_disk);
        if (record) break;
    }
    if (!found) return false;
    // A record of a stream that none of these addresses serves (a new parse chose another stream)
    // describes another file.
    const bool ours =
        record && (record->validator.path.empty() ||
                   std::any_of(job_.addresses.begin(), job_.addresses.end(), [&](const std::string& address) {
                       return address_path(address) == record->validator.path;
                   }));
    if (!ours) {
        // Damaged, or written for another file: nothing of the partial file can be trusted.
        remove_transfer_files(job_.target);
        return false;
    }
    ranges_ = std::move(record->ranges);
    total_ = record->size;
    validator_ = record->validator;
    known_ = true;
    // A single range is a prefix that one connection left: its first answer may still split the rest.
    segmented_ = ranges_.size() > 1;
    return true;
}

// --- coordinating ---------------------------------------------------------------------------------

void Transfer::run() {
    if (job_.addresses.empty()) throw AppError(text::translate("Jobs", "没有可用的下载地址。"));
    fs::create_directories(job_.target.parent_path());
    if (!load_record()) {
        // A plain prefix of the stream (or nothing): one range from the first byte, continued where
        // the file ends, its size to be learnt from the first answer.
        auto range = std::make_unique<Range>();
        range->done = range->claimed = range->durable = file_size_or_zero(job_.target);
        ranges_.push_back(std::move(range));
    }
    file_ = platform::PositionedFile::open(job_.target);

    // A connection another transfer of the job gives back may be one for this one.
    const std::size_t watch = budget_->watch([this] {
        {
            std::lock_guard lock(mutex_);
            ++budget_changes_;
        }
        changed_.notify_all();
    });
    struct Unwatch {
        ConnectionBudget& budget;
        std::size_t id;
        ~Unwatch() { budget.unwatch(id); }
    } unwatch{*budget_, watch};

    // The first connection is this transfer's own; a stream that an earlier run completed needs none.
    // The budget is never asked while the transfer's lock is held: its watchers take that lock.
    const bool open =
        std::any_of(ranges_.begin(), ranges_.end(), [](const auto& range) { return !range->complete(); });
    if (open) {
        budget_->take_first();
        std::lock_guard lock(mutex_);
        start_worker(take_work());
    }
    grow();

    std::exception_ptr stopped;
    auto last_record = Clock::now();
    auto last_durable = last_record;
    std::uint64_t budget_seen = 0;
    const auto note_failure = [&] {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_.request_stop();
    };
    for (;;) {
        bool record_first = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, TICK,
                              [&] { return running_ == 0 || !recorded_ || budget_changes_ != budget_seen; });
            if (running_ == 0) break;
            record_first = !recorded_;
            budget_seen = budget_changes_;
        }
        if (record_first) {
            // The side file names the version and the ranges before any connection writes outside
            // the prefix; the connections of a split are already on their way meanwhile.
            try {
                record(true);
            } catch (...) {
                note_failure();
            }
            last_record = last_durable = Clock::now();
            {
                std::lock_guard lock(mutex_);
                recorded_ = true;
            }
            changed_.notify_all();
        }
        grow();
        const auto now = Clock::now();
        report(now);
        bool record_now = false;
        {
            std::lock_guard lock(mutex_);
            record_now = known_ && recorded_ && now - last_record >= RECORD_INTERVAL;
        }
        if (record_now) {
            try {
                const bool durable = now - last_durable >= DURABLE_INTERVAL;
                record(durable);
                if (durable) last_durable = now;
            } catch (...) {
                note_failure();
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

    bool known = false;
    bool complete = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        known = known_;
        changed = file_changed_;
        complete =
            std::all_of(ranges_.begin(), ranges_.end(), [](const auto& range) { return range->complete(); });
    }
    report(Clock::now());
    if (!complete && known && !changed) {
        try {
            record(true);  // exactly what is on disk, for the next run
        } catch (...) {
            if (!stopped && !failure_) throw;  // else the first trouble is the one to tell
        }
    }
    if (stopped) std::rethrow_exception(stopped);
    if (changed) throw FileChanged();
    if (failure_) std::rethrow_exception(failure_);
    if (!complete) throw AppError(text::translate("Jobs", "下载未完成。"));
    if (job_.keep_records) {
        // Complete, for a run after a crash during this boot; after a restart of the system the last
        // durable record counts, as for any partial file.
        record(false);
        file_.reset();
        return;
    }
    // The data reaches the disk before the record that guards it goes: after a power loss, a file of
    // full length without its record counts as complete, unflushed holes and all.
    file_->sync();
    file_.reset();
    remove_file_if_present(side_file_);
    remove_file_if_present(durable_file_);
}

// Starts a worker thread on `range` with a connection already counted (caller holds the lock).
void Transfer::start_worker(Range* range) {
    threads_.emplace_back([this, range] { work(range); });
    ++running_;
}

// Whether another connection would have work: a range nobody fetches, or half of a large one still
// being fetched (caller holds the lock).
bool Transfer::wants_connection() const {
    if (stopping() || !segmented_ || running_ >= limit_) return false;
    std::uint64_t largest = 0;
    for (const auto& range : ranges_) {
        if (!range->busy && !range->complete()) return true;
        if (range->busy) largest = std::max(largest, range->length() - range->claimed);
    }
    return largest >= 2 * MIN_TAKEOVER;
}

// Opens connections while there is work for them and the job has some to spare (caller does not hold
// the lock).
void Transfer::grow() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!wants_connection()) return;
        }
        if (!budget_->take()) return;
        bool started = false;
        {
            std::lock_guard lock(mutex_);
            if (wants_connection()) {
                if (Range* range = take_work()) {
                    start_worker(range);
                    started = true;
                }
            }
        }
        if (!started) {
            budget_->give_back();
            return;
        }
    }
}

// The version, the ranges and what of them is written, in the side file. A durable record flushes
// the file's data first and names what it held as durable, and is also written, itself flushed to the
// disk, under a name of its own: the quick replacement left to the system's cache can be empty after a
// power loss, and then the durable one counts.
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
    Json record = Json::object();
    {
        std::lock_guard lock(mutex_);
        std::vector<const Range*> ordered;
        for (const auto& range : ranges_) ordered.push_back(range.get());
        std::sort(ordered.begin(), ordered.end(),
                  [](const Range* a, const Range* b) { return a->start < b->start; });
        Json ranges = Json::array();
        for (const Range* range : ordered)
            ranges.push_back(Json::array(
                {range->start, range->end == UNKNOWN_END ? 0 : range->end, range->done, range->durable}));
        record["size"] = total_;
        record["boot"] = boot_;
        record["ranges"] = std::move(ranges);
        if (!validator_.etag.empty()) record["etag"] = validator_.etag;
        if (!validator_.last_modified.empty()) record["lastModified"] = validator_.last_modified;
        if (!validator_.path.empty()) record["path"] = validator_.path;
        if (!validator_.host.empty()) record["host"] = validator_.host;
    }
    const std::string text = record.dump();
    if (durable) files::write_atomic(durable_file_, text);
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
    stop_.request_stop();
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

// --- workers --------------------------------------------------------------------------------------

// A connection's life: its range, then the next one it finds, until there is none. Its place in the
// job's budget goes back when it ends.
void Transfer::work(Range* range) {
    try {
        while (range) {
            fetch(*range);
            std::lock_guard lock(mutex_);
            range = stopping() || running_ > limit_ ? nullptr : take_work();
        }
    } catch (...) {
        // Nothing may escape a thread; whatever it was ends the transfer.
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_.request_stop();
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
    budget_->give_back();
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
        if (range->busy &&
            (!largest || range->length() - range->claimed > largest->length() - largest->claimed))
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

constexpr const char* NOT_THE_RANGE = ORV_TRANSLATE_NOOP("Jobs", "下载地址没有按请求返回文件的指定部分。");

// One request for the rest of a range, on its current address; failures are settled here. Until a
// transfer is split, its one request is the probe that learns the size and whether ranges are served.
void Transfer::fetch(Range& range) {
    std::uint64_t from = 0;
    std::uint64_t requested_end = UNKNOWN_END;
    std::string address;
    std::uint64_t done_before = 0;
    bool probe = false;
    std::string if_range;
    {
        std::lock_guard lock(mutex_);
        probe = !segmented_;
        from = range.start + range.done;
        range.claimed = range.done;
        requested_end = range.end;
        address = job_.addresses[range.address];
        done_before = range.done;
        if (known_ && same_host(validator_, url::split(address).hostname)) if_range = if_range_of(validator_);
    }
    net::HttpRequest request;
    request.url = address;
    request.timeout = job_.timeout;
    request.headers = job_.headers;
    request.receive_buffer = RECEIVE_BUFFER;
    bool ranged = true;
    if (requested_end != UNKNOWN_END)
        request.headers.emplace_back(
            "Range", "bytes=" + std::to_string(from) + "-" + std::to_string(requested_end - 1));
    else if (from > 0 || job_.connections > 1)  // asking for a range tells whether the server has them
        request.headers.emplace_back("Range", "bytes=" + std::to_string(from) + "-");
    else
        ranged = false;
    // A server whose file is no longer the version on disk answers with the whole new file instead of
    // the part; without it, a part of the new file would land beside bytes of the old one.
    if (ranged && !if_range.empty()) request.headers.emplace_back("If-Range", if_range);

    // The size and version an answer names, and the split of the rest among further connections;
    // true when the stream was split.
    const auto settle_head = [&](bool whole, const std::optional<ContentRange>& content,
                                 const std::optional<std::uint64_t>& length, const Validator& seen) {
        std::lock_guard lock(mutex_);
        const bool same =
            known_ && !other_version(validator_, seen) && (!seen.etag.empty() || !seen.last_modified.empty());
        std::uint64_t total = 0;
        if (!whole && content->size)
            total = content->size;
        else if (length)
            total = (whole ? 0 : from) + *length;
        else if (whole && same)
            total = total_;  // the same version without a length: its size is the recorded one
        if (whole) {
            range.done = range.claimed = range.durable = 0;
            from = 0;
        }
        // What names this version from now on; an older record without a validator gains one here.
        if (whole || !known_) {
            validator_ = seen;
        } else {
            if (validator_.etag.empty()) validator_.etag = seen.etag;
            if (validator_.last_modified.empty()) validator_.last_modified = seen.last_modified;
            if (validator_.path.empty()) validator_.path = seen.path;
            if (validator_.host.empty()) validator_.host = seen.host;
        }
        total_ = total;
        known_ = true;
        recorded_ = false;
        changed_.notify_all();
        if (total == 0) {
            range.end = UNKNOWN_END;  // one stream of unknown size to its end
            return false;
        }
        range.end = total;
        requested_end = !whole ? content->last + 1 : total;
        if (whole || !content->size || limit_ < 2 || total - from <= SEGMENT_THRESHOLD) return false;

        // Split: this connection keeps the first part (and the prefix already on disk), the others go
        // to further connections as the job's budget allows.
        const std::uint64_t rest = total - from;
        const std::uint64_t parts =
            std::max<std::uint64_t>(1, std::min<std::uint64_t>(limit_, rest / MIN_PART));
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
        return true;
    };
    const auto on_head = [&](const net::HttpResponse& head) {
        const auto content = parse_content_range(head.header("Content-Range"));
        const auto length = content_length(head);
        const Validator seen = validator_of(head, address);
        bool whole = false;  // the whole file from its first byte
        {
            std::lock_guard lock(mutex_);
            const bool other = known_ && other_version(validator_, seen);
            if (head.status == 206) {
                if (!content) {
                    // An empty part for a range that starts at the end ("bytes */size"): the stream
                    // an earlier run completed.
                    const auto size = unsatisfied_size(head.header("Content-Range"));
                    if (!probe || from == 0 || size != from || (total_ && total_ != from))
                        throw RangeRefused(text::translate("Jobs", NOT_THE_RANGE));
                    if (other) throw FileChanged();
                    range.end = from;
                    total_ = from;
                    return;
                }
                // Exactly the bytes asked for (the first one included), of the file on disk.
                if (content->first != from || (total_ && !content->size))
                    throw RangeRefused(text::translate("Jobs", NOT_THE_RANGE));
                if ((total_ && content->size != total_) || other) throw FileChanged();
                if (!probe) return;
            } else {
                if (!probe) {
                    // A range of a split stream answered with a whole file: another version, or an
                    // address that does not serve ranges.
                    if (other || (length && *length != total_)) throw FileChanged();
                    throw RangeRefused(text::translate("Jobs", NOT_THE_RANGE));
                }
                whole = true;
            }
        }
        if (whole) file_->resize(0);  // what the file held goes: it comes again from its first byte
        // The other ranges' connections start at once; they write once the side file names them.
        if (settle_head(whole, content, length, seen)) grow();
    };
    bool cleared = probe;  // the first connection writes its prefix at once; the others once recorded
    const auto sink = [&](std::string_view block) {
        std::uint64_t at = 0;
        std::size_t take = block.size();
        bool ended = false;
        {
            std::unique_lock lock(mutex_);
            if (!cleared) {
                changed_.wait(lock, [&] { return recorded_ || stopping(); });
                if (stopping()) throw StopRequested{};
                cleared = true;
            }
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
        if (stopping()) throw StopRequested{};
    };
    net::StreamPacing pacing;
    pacing.block_size = BLOCK_BYTES;
    pacing.flush_after = FLUSH_AFTER;
    pacing.poll = [&] {
        if (stopping()) throw StopRequested{};
        std::lock_guard lock(mutex_);
        if (range.end != UNKNOWN_END && range.claimed >= range.length()) throw RangeEnd{};
    };
    // Under a speed limit the connection waits for its turn before it keeps what it received, and the
    // server's bytes wait unread meanwhile. libcurl's stall check looks at the average of the last
    // seconds, which every connection's share of the smallest limit keeps far above its byte a second.
    if (job_.rate_limiter)
        pacing.admit = [&](std::size_t bytes) {
            if (!job_.rate_limiter->acquire(bytes, job_.rate_group, stop_.get_token())) throw StopRequested{};
        };

    try {
        if (stopping()) throw StopRequested{};
        net::_direct_opener().stream(request, on_head, sink, pacing);
        std::lock_guard lock(mutex_);
        if (range.end == UNKNOWN_END) {
            // A stream of unknown size ends with its last byte.
            range.end = range.start + range.done;
            total_ = range.end;
        }
        // A body cut short, by a connection that closed before the size it named or that a record
        // knows: the rest is asked for again.
        if (!range.complete())
            throw net::HttpError(text::arg(text::translate("Network", "网络请求失败：%1"),
                                           text::translate("Network", "连接在文件结束前断开")),
                                 0);
    } catch (const RangeEnd&) {
    } catch (const StopRequested&) {
    } catch (const FileChanged&) {
        file_changed();
    } catch (const net::HttpError& error) {
        // A file finished by an earlier run asks for a range past its end (an empty stream, for
        // its first byte). Servers answer 416 and name the full size; when that is exactly what we
        // hold (and what a record names), the file is complete. Another size: the file changed.
        bool finished = false;
        bool changed = false;
        if (error.status() == 416) {
            const auto size = unsatisfied_size(error.response().header("Content-Range"));
            std::lock_guard lock(mutex_);
            if (probe && size == from && (!total_ || total_ == from)) {
                range.end = from;
                total_ = from;
                finished = true;
            } else if (from > 0 && (probe || !size || *size != total_)) {
                // A part the record places inside the file lies beyond its end now.
                changed = true;
            }
        }
        if (changed)
            file_changed();
        else if (!finished)
            settle_failure(range, done_before);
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

// An answer showed another version of the file: every connection stops, and the caller starts over.
void Transfer::file_changed() {
    std::lock_guard lock(mutex_);
    file_changed_ = true;
    stop_.request_stop();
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
    // A missing file, a refusal or an answer of another file is not cured by asking again. A dropped
    // connection is, on the same address, split or not: the next address may be another file (a
    // watermarked one) or a slower mirror.
    const bool hopeless = refused || (status >= 400 && status < 500 && status != 408 && status != 429);
    if (hopeless || range.failures >= ATTEMPTS_PER_ADDRESS) {
        range.failures = 0;
        if (++range.address >= job_.addresses.size()) {
            range.address = job_.addresses.size() - 1;
            if (!failure_) failure_ = error;
            stop_.request_stop();
            changed_.notify_all();
            return;
        }
        return;
    }
    // The same address again after a short rest, unless a stop comes first.
    changed_.wait_for(lock, std::chrono::milliseconds(300) * range.failures, [&] { return stopping(); });
}

}  // namespace

ConnectionBudget::ConnectionBudget(int connections) : connections_(std::max(1, connections)) {}

void ConnectionBudget::take_first() {
    std::lock_guard lock(mutex_);
    ++open_;
}

bool ConnectionBudget::take() {
    std::lock_guard lock(mutex_);
    if (open_ >= connections_) return false;
    ++open_;
    return true;
}

void ConnectionBudget::give_back() {
    std::lock_guard lock(mutex_);
    --open_;
    // Under the lock, so that unwatch() never returns while a watcher still runs.
    for (const auto& [id, wake] : watchers_) wake();
}

std::size_t ConnectionBudget::watch(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    watchers_.emplace(next_id_, std::move(wake));
    return next_id_++;
}

void ConnectionBudget::unwatch(std::size_t id) {
    std::lock_guard lock(mutex_);
    watchers_.erase(id);
}

void run_ranged_transfer(const RangedTransfer& transfer) {
    try {
        Transfer(transfer).run();
        return;
    } catch (const FileChanged&) {
    }
    // The partial file is of another version than the one the addresses serve now: it goes, once, and
    // the stream comes anew. Should the file change again during this run, that is the error to tell.
    remove_transfer_files(transfer.target);
    try {
        Transfer(transfer).run();
    } catch (const FileChanged&) {
        // Nothing of a file that keeps changing is worth continuing.
        remove_transfer_files(transfer.target);
        throw;
    }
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

fs::path durable_ranges_file_for(const fs::path& target) {
    fs::path side = target;
    side += ".ranges.durable";
    return side;
}

void remove_transfer_files(const fs::path& target) {
    remove_file_if_present(ranges_file_for(target));
    remove_file_if_present(durable_ranges_file_for(target));
    remove_file_if_present(target);
}

}  // namespace orvanta
