// The speed limit held by jobs that download at once: three jobs of four connections each fetch from
// loopback servers (each far faster than the limit) under one limit of 4 MiB/s, through the job
// manager's own transfer path. After a start-up of two seconds (connections, the split, the first
// burst), twenty one-second windows are counted twice: where the bytes are let through (the limiter)
// and as the jobs' records show them written (what the window shows; these lag by up to a few tenths
// of a second, so a single second reads a little high or low). Each job's share is read from its
// record at the end.
// Reported: the summed rate per second (lowest, highest, mean) and its worst distance from the limit
// ("within_5pct" is 1 when every second at the limiter stays within 5 %), and how evenly the jobs
// shared it (each job's rate, the lowest job against the highest, Jain's index: 1 is perfectly even).
// ORVANTA_BENCH_TRACE=1 prints every second's rates to stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.hpp"
#include "config/identity.hpp"
#include "job_records.hpp"
#include "jobs/ranged_transfer.hpp"
#include "loopback_server.hpp"
#include "platform/environment.hpp"
#include "util/errors.hpp"

namespace orvanta::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double MIB = 1024.0 * 1024.0;
constexpr int WARM_UP_SECONDS = 2;
constexpr int MEASURED_SECONDS = 20;
// Far more than a job gets in the time, so that no transfer ends before it is paused.
constexpr std::uint64_t FILE_BYTES = std::uint64_t{64} << 20;

struct Spread {
    double least = 0;
    double most = 0;
    double mean = 0;
};

Spread spread_of(const std::vector<double>& values) {
    Spread spread;
    if (values.empty()) return spread;
    spread.least = *std::min_element(values.begin(), values.end());
    spread.most = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (double value : values) sum += value;
    spread.mean = sum / static_cast<double>(values.size());
    return spread;
}

// Jain's fairness index: (sum x)^2 / (n * sum x^2).
double jain_index(const std::vector<double>& values) {
    double sum = 0;
    double squares = 0;
    for (double value : values) {
        sum += value;
        squares += value * value;
    }
    return squares > 0 ? sum * sum / (static_cast<double>(values.size()) * squares) : 0.0;
}

void BM_SpeedLimit(benchmark::State& state) {
    const double limit_mib = static_cast<double>(state.range(0));
    const int job_count = static_cast<int>(state.range(1));
    const int connections = static_cast<int>(state.range(2));
    const auto limit = static_cast<std::int64_t>(limit_mib * MIB);

    const ScratchFolder folder("speed-limit");
    // One server per job: each serves its job's connections from threads of its own.
    std::vector<std::unique_ptr<GeneratedFileServer>> servers;
    Json records = Json::array();
    std::vector<std::string> ids;
    for (int job = 0; job < job_count; ++job) {
        servers.push_back(std::make_unique<GeneratedFileServer>(
            "/upgcxcode/3008" + std::to_string(job) + ".m4s", FILE_BYTES));
        Json record = history_record(static_cast<std::size_t>(job));
        ids.push_back("job-speed-limit-" + std::to_string(job));
        record["id"] = ids.back();
        records.push_back(record);
    }
    LoadedJobs jobs(folder.path(), records);
    jobs.settings.set_download_connections(connections);
    const net::RateLimiter& limiter = JobInternals::rate_limiter(jobs.manager);
    const net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                                  {"Referer", std::string(BILIBILI_HOME_URL)}};
    static const bool trace = !platform::env_or_empty("ORVANTA_BENCH_TRACE").empty();

    for (auto _ : state) {
        jobs.manager.apply_speed_limit(limit);
        for (const std::string& id : ids)
            JobInternals::update(jobs.manager, id, {.stop_mode = StopMode::none});
        std::vector<std::exception_ptr> failures(ids.size());
        std::vector<std::thread> workers;
        for (std::size_t job = 0; job < ids.size(); ++job) {
            const fs::path target = folder.path() / ("video-" + std::to_string(job) + ".m4s.part");
            remove_transfer_files(target);
            workers.emplace_back([&, job, target] {
                try {
                    JobInternals::download_http_component(jobs.manager, ids[job], {servers[job]->url()},
                                                          target, headers, "下载视频", 2, 66, true);
                } catch (const JobPaused&) {
                } catch (...) {
                    failures[job] = std::current_exception();
                }
            });
        }

        // One sample a second, on the second, of what the limiter has let through and of what the
        // jobs' records show written.
        const auto written = [&] {
            std::uint64_t bytes = 0;
            for (const std::string& id : ids)
                if (const auto record = jobs.manager.job(id))
                    bytes += static_cast<std::uint64_t>(record->downloaded);
            return bytes;
        };
        const auto started = Clock::now();
        std::vector<std::uint64_t> admitted;
        std::vector<std::uint64_t> shown;
        for (int second = 0; second <= WARM_UP_SECONDS + MEASURED_SECONDS; ++second) {
            std::this_thread::sleep_until(started + std::chrono::seconds(second));
            if (second < WARM_UP_SECONDS) continue;
            admitted.push_back(limiter.admitted());
            shown.push_back(written());
        }
        for (const std::string& id : ids)
            JobInternals::update(jobs.manager, id, {.stop_mode = StopMode::pause});
        for (std::thread& worker : workers) worker.join();
        state.SetIterationTime(MEASURED_SECONDS);

        for (const std::exception_ptr& failure : failures) {
            if (!failure) continue;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                state.SkipWithError((std::string("transfer failed: ") + error.what()).c_str());
            }
            return;
        }

        std::vector<double> per_second;
        std::vector<double> written_per_second;
        double worst = 0;
        for (std::size_t i = 1; i < admitted.size(); ++i) {
            per_second.push_back(static_cast<double>(admitted[i] - admitted[i - 1]) / MIB);
            written_per_second.push_back(static_cast<double>(shown[i] - shown[i - 1]) / MIB);
            worst = std::max(worst, std::abs(per_second.back() / limit_mib - 1.0));
        }
        // Each job's whole download as its record holds it after the pause wrote everything down.
        std::vector<double> job_rates;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        for (const std::string& id : ids) {
            const auto record = jobs.manager.job(id);
            job_rates.push_back(record ? static_cast<double>(record->downloaded) / MIB / seconds : 0.0);
        }
        const Spread sum = spread_of(per_second);
        const Spread written_sum = spread_of(written_per_second);
        const Spread shares = spread_of(job_rates);
        state.counters["limit_MiBps"] = limit_mib;
        state.counters["sum_min_MiBps"] = sum.least;
        state.counters["sum_max_MiBps"] = sum.most;
        state.counters["sum_mean_MiBps"] = sum.mean;
        state.counters["worst_off_pct"] = worst * 100;
        state.counters["within_5pct"] = worst <= 0.05 ? 1 : 0;
        state.counters["written_min_MiBps"] = written_sum.least;
        state.counters["written_max_MiBps"] = written_sum.most;
        state.counters["written_mean_MiBps"] = written_sum.mean;
        for (std::size_t job = 0; job < job_rates.size(); ++job)
            state.counters["job" + std::to_string(job) + "_MiBps"] = job_rates[job];
        state.counters["jobs_min_vs_max"] = shares.most > 0 ? shares.least / shares.most : 0.0;
        state.counters["jobs_jain"] = jain_index(job_rates);
        if (trace) {
            std::fprintf(stderr, "  let through per second (MiB/s):");
            for (double rate : per_second) std::fprintf(stderr, " %.4f", rate);
            std::fprintf(stderr, "\n  written per second (MiB/s):");
            for (double rate : written_per_second) std::fprintf(stderr, " %.4f", rate);
            std::fprintf(stderr, "\n");
        }
    }
}
BENCHMARK(BM_SpeedLimit)
    ->ArgNames({"limit_MiBps", "jobs", "connections"})
    ->Args({4, 3, 4})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvanta::bench
