// One file fetched from the program's own download addresses, over several ranged connections at
// once when the server allows it: media CDNs pace each connection, so a stream split into ranges
// arrives several times faster. Every connection writes its bytes in place in the one target file.
//
// A side file beside the target ("<target>.ranges") records the ranges, how much of each is on disk
// and which version of the file they are of (entity tag or modification time, size, address path); a
// later run (after a pause, a failure, a crash or a kill) continues every range from there, trusts
// nothing beyond it, and asks only for parts of that version: an answer of another version discards
// the partial file once and starts over. Without a side file (one an older version left) the target
// is a plain prefix of the stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/rate_limit.hpp"

namespace orvanta {

// Below this many bytes left a stream comes over one connection.
inline constexpr std::uint64_t SEGMENT_THRESHOLD = 4 * 1024 * 1024;

struct TransferStatus {
    std::uint64_t done = 0;   // bytes of the stream on disk
    std::uint64_t total = 0;  // 0: not known (yet)
    double speed = 0.0;       // bytes per second over the last few seconds
    int connections = 0;      // open right now
};

// The connections that the transfers of one job share (a video and its audio fetched at once). Every
// transfer always has its first connection; further ones are taken while the job has some to spare and
// given back when they end, and the transfers of the job are told so that one of them can take it.
class ConnectionBudget {
  public:
    explicit ConnectionBudget(int connections);
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // A transfer's first connection: always granted, and counted.
    void take_first();
    // One more connection, when fewer than the budget are open.
    bool take();
    void give_back();

    // `wake` is called (from any thread, never while the caller of take() waits for it) whenever a
    // connection is given back; until unwatch() returns.
    std::size_t watch(std::function<void()> wake);
    void unwatch(std::size_t id);

  private:
    std::mutex mutex_;
    const int connections_;
    int open_ = 0;
    std::size_t next_id_ = 0;
    std::map<std::size_t, std::function<void()>> watchers_;
};

struct RangedTransfer {
    // Addresses of the same bytes (mirrors), in the order to try them; a range that cannot be
    // completed on one moves on to the next.
    std::vector<std::string> addresses;
    std::filesystem::path target;
    net::Headers headers;
    int connections = 1;  // at most this many at once (within the budget, when there is one)
    // Shared with the other transfers of the job; none: a budget of `connections` of its own.
    std::shared_ptr<ConnectionBudget> budget;
    // The caller keeps the target's records until it no longer needs the bytes (it removes the whole
    // folder): the transfer then ends without forcing the file's data to the disk and leaves its
    // records, which after a crash or a power loss name only what was flushed.
    bool keep_records = false;
    std::chrono::milliseconds timeout{40000};  // connecting and every silence on the wire
    // The speed limit every connection takes its bytes from, shared with the other transfers of the
    // program (none: no limit); the connections of one job share the turns of `rate_group`. A
    // connection held back by it is neither a stalled one nor a slow one to take work from.
    std::shared_ptr<net::RateLimiter> rate_limiter;
    std::uint64_t rate_group = 0;
    // Called several times a second on the calling thread; may throw (a pause or cancel request),
    // which stops every connection, records what is on disk and reaches the caller.
    std::function<void()> check_stop;
    // Called several times a second on the calling thread while bytes flow.
    std::function<void(const TransferStatus&)> report;
};

// Runs the transfer to its end: the target then holds the whole stream, flushed to the disk, and no
// side file is left (with `keep_records`: unflushed, beside a record that names it complete).
// Throws what stopped it (the stop request, a write error, or the last address's error of a range no
// address could complete), with every received byte on disk and recorded for the next run.
void run_ranged_transfer(const RangedTransfer& transfer);

// "<target>.ranges"
std::filesystem::path ranges_file_for(const std::filesystem::path& target);
// "<target>.ranges.durable": the last record written after the file's data was flushed to the disk.
std::filesystem::path durable_ranges_file_for(const std::filesystem::path& target);
// Removes the target and its records (throws std::filesystem::filesystem_error when it cannot).
void remove_transfer_files(const std::filesystem::path& target);

// The size of the file at `path`, 0 when it is missing or unreadable.
std::uintmax_t file_size_or_zero(const std::filesystem::path& path);
// Removes the file when it exists; throws std::filesystem::filesystem_error when it cannot.
void remove_file_if_present(const std::filesystem::path& path);

}  // namespace orvanta
