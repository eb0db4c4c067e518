// The speed limit's token bucket: how hungry connections and jobs share a rate (on a clock the test
// moves itself), how waiting connections learn of a changed limit or a stop, and how rates are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/rate_limit.hpp"
#include "support/test_env.hpp"

namespace orvanta::net {
namespace {

using Clock = RateSchedule::Clock;
using namespace std::chrono_literals;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
const Clock::time_point T0 = Clock::time_point{} + 1h;

TEST(RateText, ReadsBinaryUnitsAndRefusesTheRest) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"2M", 2 * MiB},
        {"500K", 500 * KiB},
        {"1.5M", 1536 * KiB},
        {"2MiB", 2 * MiB},
        {"2mb", 2 * MiB},
        {"300KB", 300 * KiB},
        {"1g", 1024 * MiB},
        {"4096", 4096},
        {"4096B", 4096},
        {" 2M ", 2 * MiB},
        {"0", 0},
        {"1.5", 2},  // a fraction of a byte is rounded
        {"1024G", MAX_RATE},
        {"1025G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1M", std::nullopt},
        {".5M", std::nullopt},
        {"5.M", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e6", std::nullopt},
        {"2 M", std::nullopt},
        {"2M/s", std::nullopt},
        {"2T", std::nullopt},
        {"２M", std::nullopt},  // full-width digit
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_rate(text), expected) << text;
}

// A connection that asks again for `piece` bytes as soon as it got the last ones.
struct Consumer {
    std::uint64_t group;
    std::uint64_t piece;
};

// Runs always-hungry consumers on a schedule for `seconds` of its clock, the rate changing to
// `then_rate` half way when there is one: the bytes each consumer was granted.
std::vector<std::uint64_t> run_schedule(std::uint64_t rate, const std::vector<Consumer>& consumers,
                                        double seconds, std::optional<std::uint64_t> then_rate) {
    RateSchedule schedule(T0);
    schedule.set_rate(rate, T0);
    std::vector<RateSchedule::Request> requests(consumers.size());
    std::vector<std::uint64_t> granted(consumers.size(), 0);
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        requests[i] = {consumers[i].group, consumers[i].piece};
        schedule.enqueue(&requests[i]);
    }
    const auto at = [](double s) {
        return T0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const Clock::time_point half = at(seconds / 2);
    const Clock::time_point end = at(seconds);
    bool changed = !then_rate;
    Clock::time_point now = T0;
    for (;;) {
        for (RateSchedule::Request* done : schedule.settle(now)) {
            const auto i = static_cast<std::size_t>(done - requests.data());
            granted[i] += consumers[i].piece;
            done->remaining = consumers[i].piece;
            schedule.enqueue(done);
        }
        const Clock::time_point next = schedule.next_due();
        if (!changed && next >= half) {
            now = half;
            schedule.set_rate(*then_rate, half);
            changed = true;
            continue;
        }
        if (next > end) break;
        now = std::max(next, now);
    }
    for (std::size_t i = 0; i < consumers.size(); ++i)
        granted[i] += consumers[i].piece - requests[i].remaining;
    return granted;
}

std::vector<Consumer> jobs_of(std::initializer_list<std::pair<std::uint64_t, int>> groups,
                              std::uint64_t piece = 16 * KiB) {
    std::vector<Consumer> consumers;
    for (const auto& [group, connections] : groups)
        for (int i = 0; i < connections; ++i) consumers.push_back({group, piece});
    return consumers;
}

// Every job gets the same share whatever its number of connections, every connection of a job the
// same part of it, a large request no more than its turns; the whole stays within the rate and the
// burst, also across a change of the rate.
TEST(RateSchedule, HungryJobsAndConnectionsShareTheRateEqually) {
    struct Case {
        const char* name;
        std::uint64_t rate;
        std::vector<Consumer> consumers;
        std::optional<std::uint64_t> then_rate;
    };
    std::vector<Consumer> mixed = {{1, 512 * KiB}, {2, 16 * KiB}, {3, 64 * KiB}};
    const Case cases[] = {
        {"one job of four connections", 4 * MiB, jobs_of({{1, 4}}), std::nullopt},
        {"three jobs of four connections", 4 * MiB, jobs_of({{1, 4}, {2, 4}, {3, 4}}), std::nullopt},
        {"a job of one connection beside one of eight", 2 * MiB, jobs_of({{1, 1}, {2, 8}}), std::nullopt},
        {"large requests beside small ones", 1 * MiB, mixed, std::nullopt},
        {"a rate below one quantum", 3000, jobs_of({{1, 2}, {2, 1}}), std::nullopt},
        {"a rate raised half way", 256 * KiB, jobs_of({{1, 2}, {2, 2}}), 1 * MiB},
        {"a rate lowered half way", 1 * MiB, jobs_of({{1, 3}, {2, 1}}), 64 * KiB},
    };
    constexpr double SECONDS = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateSchedule shape(T0);
        shape.set_rate(c.rate, T0);
        const std::vector<std::uint64_t> granted = run_schedule(c.rate, c.consumers, SECONDS, c.then_rate);

        // The whole: the first burst and the rate over the time, less at most the quantum not yet due.
        std::uint64_t total = 0;
        for (std::uint64_t bytes : granted) total += bytes;
        const double rate_time =
            c.then_rate ? (static_cast<double>(c.rate) + static_cast<double>(*c.then_rate)) * SECONDS / 2
                        : static_cast<double>(c.rate) * SECONDS;
        const double most = rate_time + static_cast<double>(shape.burst());
        EXPECT_LE(static_cast<double>(total), most + 1);
        EXPECT_GE(static_cast<double>(total), most - 2.0 * static_cast<double>(shape.quantum()) - 1);

        // Each job its equal share, each connection of a job its equal part, within a turn or two.
        std::map<std::uint64_t, std::uint64_t> by_job;
        std::map<std::uint64_t, int> connections;
        for (std::size_t i = 0; i < granted.size(); ++i) {
            by_job[c.consumers[i].group] += granted[i];
            ++connections[c.consumers[i].group];
        }
        const double job_share = static_cast<double>(total) / static_cast<double>(by_job.size());
        const double slack = 2.0 * static_cast<double>(shape.quantum());
        for (const auto& [group, bytes] : by_job)
            EXPECT_NEAR(static_cast<double>(bytes), job_share, slack * connections[group]) << "job " << group;
        for (std::size_t i = 0; i < granted.size(); ++i) {
            const std::uint64_t group = c.consumers[i].group;
            EXPECT_NEAR(static_cast<double>(granted[i]),
                        static_cast<double>(by_job[group]) / connections[group], slack)
                << "connection " << i;
        }
    }
}

// A clock whose time moves only when the test moves it: a waiter sleeps until it is notified, and
// every deadline it was given is kept, so the test sees when (and for when) a waiter re-timed its turn.
class HeldClock : public RateClock {
  public:
    time_point now() override { return T0; }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    time_point deadline) override {
        {
            std::lock_guard guard(mutex_);
            deadlines_.push_back(deadline);
        }
        wake.wait(lock);
    }
    std::vector<time_point> deadlines() {
        std::lock_guard guard(mutex_);
        return deadlines_;
    }
    // Whether the newest wait is for exactly `deadline`.
    bool waits_for(time_point deadline) {
        const auto all = deadlines();
        return !all.empty() && all.back() == deadline;
    }
    bool ever_waited_for(time_point deadline) {
        const auto all = deadlines();
        return std::find(all.begin(), all.end(), deadline) != all.end();
    }

  private:
    std::mutex mutex_;
    std::vector<time_point> deadlines_;
};

TEST(RateLimiter, WithoutALimitNothingWaits) {
    const auto clock = std::make_shared<HeldClock>();
    RateLimiter limiter(clock);
    EXPECT_TRUE(limiter.acquire(64 * MiB, 1));
    limiter.set_limit(4 * KiB);
    limiter.set_limit(0);
    EXPECT_TRUE(limiter.acquire(64 * MiB, 1));
    EXPECT_TRUE(clock->deadlines().empty());
    EXPECT_EQ(limiter.admitted(), 0u);
}

// The clock stands still: only the limiter's own notice can move a waiter on. A higher rate re-times
// its turn at once, a removed limit lets it go with its bytes.
TEST(RateLimiter, AChangedLimitReachesAWaiterAtOnce) {
    const auto clock = std::make_shared<HeldClock>();
    RateLimiter limiter(clock);
    limiter.set_limit(64 * KiB);                // a burst of 16 KiB, then a quantum every quarter second
    EXPECT_TRUE(limiter.acquire(16 * KiB, 1));  // the burst: no wait
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = limiter.acquire(64 * KiB, 1) ? 1 : 0; });
    EXPECT_TRUE(testing::eventually([&] { return clock->waits_for(T0 + 250ms); }));
    limiter.set_limit(1 * MiB);
    EXPECT_TRUE(testing::eventually([&] { return clock->waits_for(T0 + 15625us); }));
    EXPECT_EQ(result, -1);
    limiter.set_limit(0);
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(limiter.admitted(), 16 * KiB + 64 * KiB);
}

// A stop ends the wait without the bytes; the waiter behind a stopped one takes over watching the
// clock; a stop asked for before never waits.
TEST(RateLimiter, AStopEndsTheWaitAndTheNextWaiterTakesOver) {
    const auto clock = std::make_shared<HeldClock>();
    RateLimiter limiter(clock);
    limiter.set_limit(64 * KiB);
    EXPECT_TRUE(limiter.acquire(16 * KiB, 1));
    std::stop_source stop_first;
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    std::thread first_waiter([&] { first = limiter.acquire(16 * KiB, 1, stop_first.get_token()) ? 1 : 0; });
    EXPECT_TRUE(testing::eventually([&] { return clock->waits_for(T0 + 250ms); }));
    std::thread second_waiter([&] { second = limiter.acquire(32 * KiB, 1) ? 1 : 0; });
    // Behind the first of its job: it sleeps until its turn comes, without a deadline of its own.
    EXPECT_TRUE(testing::eventually([&] { return clock->ever_waited_for(RateClock::time_point::max()); }));

    stop_first.request_stop();
    first_waiter.join();
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(testing::eventually([&] { return clock->waits_for(T0 + 250ms); }));
    EXPECT_EQ(second, -1);
    EXPECT_FALSE(limiter.acquire(1, 3, stop_first.get_token()));

    limiter.set_limit(0);
    second_waiter.join();
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace orvanta::net
