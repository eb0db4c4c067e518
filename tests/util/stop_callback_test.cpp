// A stop callback that goes away while another thread is still running it waits for that run to end.
// With the MinGW GCC 12 library that wait could miss its wake-up and hang for ever (its atomic wait has
// no futex there and lost notifications); the Windows build now makes the library wait on a real
// semaphore. A speed-limited download paused at the wrong moment hung this way.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>

namespace orvanta {
namespace {

TEST(StopCallback, GoingAwayWhileItsCallbackRunsElsewhereReturns) {
    // Each round: the owner registers a callback and drops it as soon as the stop is asked for, while
    // the asking thread is still inside the callback for a varying while. Thousands of rounds hit the
    // narrow moment the lost wake-up needed.
    constexpr int ROUNDS = 20000;
    std::optional<std::stop_source> source;
    std::atomic<int> round{-1};
    std::atomic<int> registered{-1};
    std::atomic<int> finished{-1};
    std::atomic<long> calls{0};
    std::thread owner([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            while (round.load() != i) std::this_thread::yield();
            {
                const std::stop_callback callback(source->get_token(), [&calls, i] {
                    for (int k = 0; k < (i * 7) % 3000; ++k) calls.fetch_add(0, std::memory_order_relaxed);
                    calls.fetch_add(1);
                });
                registered = i;
                while (!source->stop_requested()) std::this_thread::yield();
            }
            finished = i;
        }
    });
    for (int i = 0; i < ROUNDS; ++i) {
        source.emplace();
        round = i;
        while (registered.load() != i) std::this_thread::yield();
        source->request_stop();
        while (finished.load() != i) std::this_thread::yield();
    }
    owner.join();
    EXPECT_EQ(calls.load(), ROUNDS);
}

}  // namespace
}  // namespace orvanta
