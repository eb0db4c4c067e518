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
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace orvanta {

// Below this many bytes left a stream comes over one connection.
inline constexpr std::uint64_t SEGMENT_THRESHOLD = 4 * 1024 * 1024;

struct TransferStatus {
    std::uint64_t done = 0;   // bytes of the stream on disk
    std::uint64_t total = 0;  // 0: not known (yet)
    double speed = 0.0;       // bytes per second over the last few seconds
    int connections = 0;      // open right now
};

struct RangedTransfer {
    // Addresses of the same bytes (mirrors), in the order to try them; a range that cannot be
    // completed on one moves on to the next.
    std::vector<std::string> addresses;
    std::filesystem::path target;
    net::Headers headers;
    int connections = 1;                       // at most this many at once
    std::chrono::milliseconds timeout{40000};  // connecting and every silence on the wire
    // Called several times a second on the calling thread; may throw (a pause or cancel request),
    // which stops every connection, records what is on disk and reaches the caller.
    std::function<void()> check_stop;
    // Called several times a second on the calling thread while bytes flow.
    std::function<void(const TransferStatus&)> report;
};

// Runs the transfer to its end: the target then holds the whole stream, flushed to the disk, and no
// side file is left.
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
