// The job table at its history limit: listing 500 jobs (what the window asks for on every refresh)
// and writing the history file of 500 jobs (after every start and every state change).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_env.hpp"
#include "config/identity.hpp"
#include "job_records.hpp"

namespace orvanta::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t JOB_COUNT = MAX_HISTORY_ITEMS;

// One call of list(platform) on a manager that loaded a full history; the caller's copy is dropped
// inside the loop because the window drops it too, once it has updated its rows.
void BM_List(benchmark::State& state, const std::string& platform) {
    const ScratchFolder folder("list");
    LoadedJobs jobs(folder.path(), history_records(JOB_COUNT));
    const std::size_t loaded = jobs.manager.list().size();
    if (loaded != JOB_COUNT) {
        state.SkipWithError(("the history file gave " + std::to_string(loaded) + " jobs").c_str());
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        std::vector<JobRecord> result =
            jobs.manager.list(platform.empty() ? std::nullopt : std::optional(platform_of(platform)));
        listed = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["loaded"] = static_cast<double>(loaded);
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(BM_List, all, std::string())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, youtube, std::string("youtube"))->Unit(benchmark::kMicrosecond);

// One history write: the snapshot under the lock, the file form, the ".tmp" file and its rename.
void BM_SaveHistory(benchmark::State& state) {
    const ScratchFolder folder("save");
    LoadedJobs jobs(folder.path(), history_records(JOB_COUNT));
    for (auto _ : state) JobInternals::save_history(jobs.manager);

    std::error_code ec;
    const auto size = fs::file_size(JobInternals::history_file(jobs.manager), ec);
    if (ec) {
        state.SkipWithError("the history file was not written");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["jobs"] = static_cast<double>(jobs.manager.list().size());
    state.counters["file_KiB"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
