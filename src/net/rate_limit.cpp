// The token bucket behind the speed limit: its schedule of turns, the waiting of the connections on
// it, and the reading of rates.
#include "net/rate_limit.hpp"

#include <algorithm>
#include <cmath>

#include "util/text.hpp"

namespace orvanta::net {

namespace {

using Clock = RateSchedule::Clock;

// Tokens are handed out in pieces of at most this many bytes: small enough that a dozen connections
// take turns many times a second, large enough that a fast limit costs few wake-ups.
constexpr std::uint64_t QUANTUM = 16 * 1024;
// Tokens gather for at most this long while nobody takes them: a connection that comes back after a
// pause on the disk gets going at once, and the limit is never exceeded by more than this.
constexpr double BURST_SECONDS = 0.1;
// Rounding of the token arithmetic that must not keep a request waiting for a few billionths of a byte.
constexpr double SLACK = 1e-3;

std::uint64_t burst_for(std::uint64_t rate) {
    if (rate == 0) return 0;
    // At least one quantum (or a second's worth of a slower rate), so that every turn can be served.
    const auto share = static_cast<std::uint64_t>(static_cast<double>(rate) * BURST_SECONDS);
    return std::max(share, std::min(rate, QUANTUM));
}

class SteadyClock final : public RateClock {
  public:
    time_point now() override { return Clock::now(); }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    time_point deadline) override {
        if (deadline == time_point::max())
            wake.wait(lock);
        else
            wake.wait_until(lock, deadline);
    }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint64_t> parse_rate(std::string_view input) {
    const std::string text = text::trim(input);
    std::size_t at = 0;
    std::uint64_t whole = 0;
    while (at < text.size() && is_digit(text[at])) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (whole > MAX_RATE) return std::nullopt;
        ++at;
    }
    if (at == 0) return std::nullopt;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        double scale = 0.1;
        for (; at < text.size() && is_digit(text[at]); ++at, scale /= 10)
            fraction += static_cast<double>(text[at] - '0') * scale;
        if (at == first) return std::nullopt;
    }
    const std::string unit = text::ascii_lower(std::string_view(text).substr(at));
    double multiplier = 0;
    if (unit.empty() || unit == "b")
        multiplier = 1;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        multiplier = 1024.0;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        multiplier = 1024.0 * 1024.0;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        multiplier = 1024.0 * 1024.0 * 1024.0;
    else
        return std::nullopt;
    const double value = (static_cast<double>(whole) + fraction) * multiplier;
    if (!(value <= static_cast<double>(MAX_RATE))) return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(value));
}

// --- the schedule ---------------------------------------------------------------------------------

RateSchedule::RateSchedule(Clock::time_point now) : last_(now) {}

void RateSchedule::refill(Clock::time_point now) {
    if (now <= last_) return;
    if (rate_ > 0) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(static_cast<double>(burst_), tokens_ + static_cast<double>(rate_) * seconds);
    }
    last_ = now;
}

void RateSchedule::set_rate(std::uint64_t bytes_per_second, Clock::time_point now) {
    refill(now);
    last_ = std::max(last_, now);
    const bool was_unlimited = rate_ == 0;
    rate_ = std::min(bytes_per_second, MAX_RATE);
    burst_ = burst_for(rate_);
    quantum_ = std::clamp<std::uint64_t>(burst_, 1, QUANTUM);
    if (rate_ == 0)
        tokens_ = 0;
    else if (was_unlimited)
        tokens_ = static_cast<double>(burst_);
    else
        tokens_ = std::min(tokens_, static_cast<double>(burst_));
}

void RateSchedule::enqueue(Request* request) {
    const auto [found, fresh] = lines_.try_emplace(request->group);
    Line& line = found->second;
    if (line.waiting.empty()) {
        // A new group starts level with the others; one back after a moment away gets the turns it
        // missed meanwhile, but no more than a burst of them.
        const std::uint64_t credit = std::min(level_, burst_);
        line.served = fresh ? level_ : std::max(line.served, level_ - credit);
        turns_.push_back(request->group);
    }
    line.waiting.push_back(request);
}

void RateSchedule::withdraw(Request* request) {
    const auto found = lines_.find(request->group);
    if (found == lines_.end()) return;
    std::erase(found->second.waiting, request);
    if (found->second.waiting.empty()) std::erase(turns_, request->group);
}

std::deque<std::uint64_t>::const_iterator RateSchedule::next_turn() const {
    // The fewest bytes served first; among equals, the one waiting longest.
    auto best = turns_.begin();
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn)
        if (lines_.at(*turn).served < lines_.at(*best).served) best = turn;
    return best;
}

RateSchedule::Request* RateSchedule::head() const {
    if (turns_.empty()) return nullptr;
    return lines_.at(*next_turn()).waiting.front();
}

std::vector<RateSchedule::Request*> RateSchedule::settle(Clock::time_point now) {
    refill(now);
    std::vector<Request*> granted;
    while (!turns_.empty()) {
        const auto turn = next_turn();
        const std::uint64_t group = *turn;
        Line& line = lines_.at(group);
        Request* request = line.waiting.front();
        const std::uint64_t piece = rate_ == 0 ? request->remaining : std::min(request->remaining, quantum_);
        if (rate_ > 0) {
            if (tokens_ + SLACK < static_cast<double>(piece)) break;
            tokens_ = std::max(0.0, tokens_ - static_cast<double>(piece));
        }
        request->remaining -= piece;
        level_ = line.served;
        line.served += piece;
        // Served: the request goes to the back of its group's line, the group to the back of the turns.
        line.waiting.pop_front();
        if (request->remaining == 0)
            granted.push_back(request);
        else
            line.waiting.push_back(request);
        turns_.erase(turn);
        if (!line.waiting.empty()) turns_.push_back(group);
    }
    // A group away for longer than a burst would start level again anyway: it is forgotten.
    std::erase_if(lines_, [&](const auto& entry) {
        return entry.second.waiting.empty() && entry.second.served + burst_ <= level_;
    });
    return granted;
}

Clock::time_point RateSchedule::next_due() const {
    const Request* next = head();
    if (!next) return Clock::time_point::max();
    if (rate_ == 0) return last_;
    const double missing = static_cast<double>(std::min(next->remaining, quantum_)) - tokens_;
    if (missing <= SLACK) return last_;
    return last_ + std::chrono::ceil<Clock::duration>(
                       std::chrono::duration<double>(missing / static_cast<double>(rate_)));
}

// --- the limiter ----------------------------------------------------------------------------------

struct RateLimiter::Waiter : RateSchedule::Request {
    std::condition_variable wake;
    bool stopped = false;  // guarded by the limiter's mutex
};

RateLimiter::RateLimiter(std::shared_ptr<RateClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()), schedule_(clock_->now()) {}

void RateLimiter::set_limit(std::uint64_t bytes_per_second) {
    const std::uint64_t rate = std::min(bytes_per_second, MAX_RATE);
    std::lock_guard lock(mutex_);
    schedule_.set_rate(rate, clock_->now());
    limit_.store(rate, std::memory_order_release);
    // Whoever is served next times its turn by the new rate.
    settle_and_wake(nullptr, true);
}

void RateLimiter::settle_and_wake(const Waiter* self, bool retime) {
    const RateSchedule::Request* before = schedule_.head();
    for (RateSchedule::Request* granted : schedule_.settle(clock_->now()))
        if (granted != self) static_cast<Waiter*>(granted)->wake.notify_one();
    // Only the waiter served next watches the clock; the others sleep until their turn comes.
    RateSchedule::Request* next = schedule_.head();
    if (next && next != self && (retime || next != before)) static_cast<Waiter*>(next)->wake.notify_one();
}

bool RateLimiter::acquire(std::size_t bytes, std::uint64_t group, std::stop_token stop) {
    if (bytes == 0 || limit() == 0) return true;
    Waiter waiter;
    waiter.group = group;
    waiter.remaining = bytes;
    // Runs on the thread that asks for the stop, never under this thread's lock: the lock below is
    // released before this goes out of scope.
    const std::stop_callback on_stop(stop, [&] {
        std::lock_guard lock(mutex_);
        waiter.stopped = true;
        waiter.wake.notify_one();
    });
    std::unique_lock lock(mutex_);
    if (waiter.stopped) return false;
    schedule_.enqueue(&waiter);
    for (;;) {
        settle_and_wake(&waiter, false);
        if (waiter.remaining == 0) {
            admitted_.fetch_add(bytes, std::memory_order_relaxed);
            return true;
        }
        if (waiter.stopped) {
            schedule_.withdraw(&waiter);
            // Another waiter may be first now, and has to watch the clock.
            settle_and_wake(&waiter, true);
            return false;
        }
        const bool first = schedule_.head() == &waiter;
        clock_->wait_until(waiter.wake, lock, first ? schedule_.next_due() : RateClock::time_point::max());
    }
}

}  // namespace orvanta::net
