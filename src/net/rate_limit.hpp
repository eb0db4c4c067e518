// The speed limit of the program's own transfers: one token bucket that every connection of every job
// takes its bytes from, served in turn so that no connection or job starves the others, and the
// notation of a rate on the command line ("2M", "500K", "1.5M", plain bytes).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace orvanta::net {

// The most a rate can say (1 TiB/s): beyond it a figure is a typing error, and the arithmetic on
// rates stays far from overflowing.
inline constexpr std::uint64_t MAX_RATE = std::uint64_t{1} << 40;
// The least limit worth having (1 KiB/s): below it, a job's connections each get less than the one byte
// a second that tells a slow connection from a stalled one.
inline constexpr std::uint64_t MIN_RATE_LIMIT = 1024;

// "2M", "500K", "1.5M", "2MiB", "1G", "300KB", "4096" or "4096B": bytes per second. The units are
// binary (K = 1024), whatever their spelling, as the downloader and curl read them; letter case does
// not matter; a fraction of a byte is rounded. Nullopt for anything else, a negative rate or one
// beyond MAX_RATE. "0" is 0 (no limit).
std::optional<std::uint64_t> parse_rate(std::string_view text);

// The bookkeeping of a limit, on a clock its caller reads: the tokens, how many may gather while
// nobody asks (the burst), and the order in which waiting requests are served. Tokens are handed out
// a quantum at a time. Among the groups with requests waiting, the one served the fewest bytes goes
// next, so every group gets the same share whatever its number of requests; a group back after a
// moment away (its connection was writing) catches up on what it missed, up to one burst. Within a
// group the requests take turns, so a large request never takes more than its turn. Not
// thread-safe: RateLimiter guards it.
class RateSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::uint64_t group = 0;
        std::uint64_t remaining = 0;  // bytes still to be granted
    };

    // No limit: every request is granted as soon as it is settled.
    explicit RateSchedule(Clock::time_point now = {});

    // A new rate from `now` on (0: none); the tokens gathered so far at the old rate stay, up to the
    // new burst. From no limit, the bucket starts full.
    void set_rate(std::uint64_t bytes_per_second, Clock::time_point now);
    std::uint64_t rate() const { return rate_; }
    std::uint64_t burst() const { return burst_; }
    std::uint64_t quantum() const { return quantum_; }

    // Queues a request at the back of its group's line (its group at the back of the turns when it
    // had none waiting). The request must stay where it is until it is granted or withdrawn.
    void enqueue(Request* request);
    // Takes a request out that will not wait any longer.
    void withdraw(Request* request);
    // Grants what the tokens gathered by `now` allow and gives the requests that got all their bytes
    // (they have left the schedule).
    std::vector<Request*> settle(Clock::time_point now);
    // The request served next; nullptr when none waits.
    Request* head() const;
    // When the tokens for the next quantum of the head will be there (Clock::time_point::max() when
    // none waits).
    Clock::time_point next_due() const;

  private:
    struct Line {
        std::deque<Request*> waiting;  // in turn
        std::uint64_t served = 0;      // bytes granted, on the common count of `level_`
    };
    void refill(Clock::time_point now);
    // The waiting group served next (turns_ not empty).
    std::deque<std::uint64_t>::const_iterator next_turn() const;

    std::uint64_t rate_ = 0;
    std::uint64_t burst_ = 0;
    std::uint64_t quantum_ = 0;
    double tokens_ = 0;
    Clock::time_point last_;
    std::map<std::uint64_t, Line> lines_;  // the groups seen lately
    std::deque<std::uint64_t> turns_;      // the groups with requests waiting, by arrival
    std::uint64_t level_ = 0;              // what the group served last had been served before
};

// Where RateLimiter reads the time and waits for it; tests give one whose time they move themselves.
class RateClock {
  public:
    using time_point = RateSchedule::Clock::time_point;
    virtual ~RateClock() = default;
    virtual time_point now() = 0;
    // Waits on `wake` (`lock` held on entry and on return) until it is notified or this clock reaches
    // `deadline` (time_point::max(): until notified). May return early.
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            time_point deadline) = 0;
};

// The thread-safe limit shared by every transfer of the program: a connection takes tokens for the
// bytes it received before it keeps them, and waits when there are none. Without a limit nothing ever
// waits or takes a lock.
class RateLimiter {
  public:
    // On the steady clock, or on `clock`.
    explicit RateLimiter(std::shared_ptr<RateClock> clock = nullptr);
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Bytes per second from now on (0: none). Waiting connections see it at once: a removed limit
    // lets them all go, a new rate is what their turn is timed by.
    void set_limit(std::uint64_t bytes_per_second);
    std::uint64_t limit() const { return limit_.load(std::memory_order_acquire); }

    // Takes `bytes` tokens for `group` (the connections of one job), waiting for its turns as long as
    // needed. False when `stop` was requested first (the tokens taken meanwhile are spent).
    bool acquire(std::size_t bytes, std::uint64_t group, std::stop_token stop = {});

    // A group number no other caller got (for the connections of one job run).
    std::uint64_t new_group() { return next_group_.fetch_add(1, std::memory_order_relaxed); }
    // Bytes granted while a limit was in force, since the start.
    std::uint64_t admitted() const { return admitted_.load(std::memory_order_relaxed); }

  private:
    struct Waiter;
    // Serves what is due, then wakes every waiter but `self` that got all its bytes, and the one served
    // next when it changed (or, with `retime`, in any case: its time to wait changed). Caller holds mutex_.
    void settle_and_wake(const Waiter* self, bool retime);

    const std::shared_ptr<RateClock> clock_;
    std::atomic<std::uint64_t> limit_{0};
    std::atomic<std::uint64_t> next_group_{1};
    std::atomic<std::uint64_t> admitted_{0};
    std::mutex mutex_;  // guards schedule_ and the waiters' flags
    RateSchedule schedule_;
};

}  // namespace orvanta::net
