// The direct HTTP transfer of a large file from a loopback server: our ranged client over 1 and 4
// connections writing 1 MiB blocks into a file, and the curl command-line tool fetching the same file
// in the same run; and the same transfer from a server that paces every connection, as media CDNs do,
// over 1, 2, 4 and 8 connections.
// ORVANTA_BENCH_TRANSFER_SIZE sets the file size (default 1G; 256M, 64MiB or plain bytes work too);
// ORVANTA_BENCH_PACED_SIZE the paced file's (default 256M) and ORVANTA_BENCH_PACE_MIBPS the rate of
// each paced connection (default 8);
// ORVANTA_BENCH_CURL=0 leaves curl out (the memory script does, so that peak RSS is ours alone);
// ORVANTA_BENCH_TRACE=1 prints every single transfer's time to stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_env.hpp"
#include "config/identity.hpp"
#include "engines/toolchain.hpp"
#include "job_records.hpp"
#include "jobs/ranged_transfer.hpp"
#include "loopback_server.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"

namespace orvanta::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t DEFAULT_TRANSFER_BYTES = std::uint64_t{1} << 30;
constexpr double MIB = 1024.0 * 1024.0;
const std::string JOB_ID = "job-transfer-bench";

// "1073741824", "64k", "256M", "256MiB", "1G", "1GB": binary units, whole numbers.
std::optional<std::uint64_t> parse_size(const std::string& value) {
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    if (digits == 0 || digits > 12) return std::nullopt;
    const std::uint64_t number = std::stoull(value.substr(0, digits));
    const std::string unit = text::ascii_lower(value.substr(digits));
    std::uint64_t scale = 0;
    if (unit.empty() || unit == "b")
        scale = 1;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        scale = std::uint64_t{1} << 10;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        scale = std::uint64_t{1} << 20;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        scale = std::uint64_t{1} << 30;
    if (scale == 0 || number == 0) return std::nullopt;
    return number * scale;
}

std::optional<std::uint64_t> size_setting(const char* name, std::uint64_t fallback) {
    const auto value = platform::get_env(name);
    if (!value || value->empty()) return fallback;
    return parse_size(*value);
}

std::optional<std::uint64_t> transfer_bytes() {
    return size_setting("ORVANTA_BENCH_TRANSFER_SIZE", DEFAULT_TRANSFER_BYTES);
}

bool switched_off(std::string_view name) {
    const std::string value = text::ascii_lower(platform::env_or_empty(name));
    return value == "0" || value == "off" || value == "no" || value == "false";
}

bool switched_on(std::string_view name) {
    const std::string value = platform::env_or_empty(name);
    return !value.empty() && !switched_off(name);
}

// One line per transfer, so that a slow outlier among the iterations can be told from a slow tool.
void trace(const char* who, std::uint64_t bytes, double seconds) {
    static const bool enabled = switched_on("ORVANTA_BENCH_TRACE");
    if (!enabled) return;
    std::fprintf(stderr, "  %-7s %8.1f MiB in %7.3f s = %7.1f MiB/s\n", who, static_cast<double>(bytes) / MIB,
                 seconds, static_cast<double>(bytes) / MIB / std::max(seconds, 1e-9));
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// curl fetching the file the way a user would (`curl -o`), timed from start to exit; nullopt with
// `problem` set when curl cannot be started or fails. Starting the process costs about a
// millisecond, nothing against the transfer.
std::optional<double> fetch_with_curl(const std::string& url, const fs::path& target, std::string& problem) {
    platform::ProcessOptions options;
    options.argv = {"curl",      "-q", "--silent", "--show-error",          "--fail",
                    "--noproxy", "*",  "--output", text::from_path(target), url};
    options.output = platform::OutputMode::Separate;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<platform::Process> process;
    try {
        process = platform::Process::start(options);
    } catch (const std::exception& error) {
        problem = std::string("curl not available, comparison skipped: ") + error.what();
        return std::nullopt;
    }
    const platform::ProcessResult result = process->communicate();
    const double seconds = seconds_since(started);
    if (result.exit_code != 0) {
        problem = "curl failed (exit " + std::to_string(result.exit_code) + "): " + text::trim(result.err);
        return std::nullopt;
    }
    return seconds;
}

// Our ranged transfer of the whole file into `target`, timed; throws when it fails or comes up short.
double our_transfer(DownloadManager& manager, const std::string& url, const fs::path& target,
                    std::uint64_t bytes) {
    static const net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                                         {"Referer", std::string(BILIBILI_HOME_URL)}};
    // Always a fresh transfer from the first byte, never the continuation of an earlier file.
    remove_quietly(target);
    const auto started = std::chrono::steady_clock::now();
    manager._download_http_component(JOB_ID, {url}, target, headers, "下载视频", 2, 66);
    const double seconds = seconds_since(started);
    const std::uintmax_t received = file_size_or_zero(target);
    remove_quietly(target);  // one large file on disk at a time
    if (received != bytes) throw std::runtime_error("the file has " + std::to_string(received) + " bytes");
    trace("orvanta", bytes, seconds);
    return seconds;
}

// curl's transfer of the same file, timed; nullopt with `problem` set when it cannot run or comes up short.
std::optional<double> curl_transfer(const std::string& url, const fs::path& target, std::uint64_t bytes,
                                    std::string& problem) {
    const std::optional<double> seconds = fetch_with_curl(url, target, problem);
    const std::uintmax_t received = file_size_or_zero(target);
    remove_quietly(target);
    if (seconds && received != bytes) {
        problem = "curl wrote " + std::to_string(received) + " bytes";
        return std::nullopt;
    }
    if (seconds) trace("curl", bytes, *seconds);
    return seconds;
}

// The reported time per iteration is our transfer alone (manual time); curl fetches the same file
// from the same server into the same folder in the same iteration and shows up as counters.
void BM_DirectTransfer(benchmark::State& state) {
    const std::optional<std::uint64_t> bytes = transfer_bytes();
    const int connections = static_cast<int>(state.range(0));
    if (!bytes) {
        state.SkipWithError("ORVANTA_BENCH_TRANSFER_SIZE must be a size such as 1G, 256M or 1048576");
        return;
    }
    bool with_curl = !switched_off("ORVANTA_BENCH_CURL");
    std::string curl_problem = with_curl ? "" : "curl left out (ORVANTA_BENCH_CURL)";

    const ScratchFolder folder("transfer");
    const GeneratedFileServer server("/upgcxcode/30080.m4s", *bytes);
    const std::string url = server.url();
    // A job the manager loaded, so that every block's progress update lands in a real record, as in
    // a download the user started.
    Json record = history_record(19);
    record["id"] = JOB_ID;
    LoadedJobs jobs(folder.path(), Json::array({record}));
    jobs.settings.set_download_connections(connections);
    const fs::path target = folder.path() / "video.m4s.part";
    const fs::path curl_target = folder.path() / "curl-video.m4s";

    // An untimed round first: the first large write after a quiet spell waits for the system (in a
    // virtual machine, the host) to hand over fresh memory for the page cache, and that should not
    // count against whichever tool happens to go first.
    try {
        our_transfer(jobs.manager, url, target, *bytes);
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("transfer failed: ") + error.what()).c_str());
        return;
    }
    if (with_curl && !curl_transfer(url, curl_target, *bytes, curl_problem)) with_curl = false;

    double our_seconds = 0.0;
    double curl_seconds = 0.0;
    std::int64_t curl_runs = 0;
    std::int64_t round = 0;
    const auto run_curl = [&] {
        if (!with_curl) return;
        const std::optional<double> seconds = curl_transfer(url, curl_target, *bytes, curl_problem);
        if (!seconds) {
            with_curl = false;
            return;
        }
        curl_seconds += *seconds;
        ++curl_runs;
    };
    for (auto _ : state) {
        // Who goes first alternates, so that neither always finds what the other left behind.
        const bool curl_first = round++ % 2 == 1;
        if (curl_first) run_curl();
        try {
            const double seconds = our_transfer(jobs.manager, url, target, *bytes);
            state.SetIterationTime(seconds);
            our_seconds += seconds;
        } catch (const std::exception& error) {
            state.SkipWithError((std::string("transfer failed: ") + error.what()).c_str());
            break;
        }
        if (!curl_first) run_curl();
    }
    if (state.error_occurred()) return;

    // The progress path really ran: the loaded job counted every byte.
    for (const Json& job : jobs.manager.list()["jobs"]) {
        if (job["id"] == JOB_ID && job["downloaded"] != *bytes) {
            state.SkipWithError("the job's progress does not show the whole file");
            return;
        }
    }

    const double our_rate = static_cast<double>(state.iterations()) * static_cast<double>(*bytes) / MIB /
                            std::max(our_seconds, 1e-9);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(*bytes));
    state.counters["size_MiB"] = static_cast<double>(*bytes) / MIB;
    state.counters["orvanta_MiBps"] = our_rate;
    if (curl_runs > 0) {
        const double curl_rate =
            static_cast<double>(curl_runs) * static_cast<double>(*bytes) / MIB / std::max(curl_seconds, 1e-9);
        state.counters["curl_MiBps"] = curl_rate;
        state.counters["orvanta_vs_curl"] = our_rate / curl_rate;
    }
    if (!curl_problem.empty()) {
        state.SetLabel(curl_problem);
        static bool told = false;
        if (!told) std::fprintf(stderr, "BM_DirectTransfer: %s\n", curl_problem.c_str());
        told = true;
    }
}
BENCHMARK(BM_DirectTransfer)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A server that paces every answer (each connection gets the same rate, whatever the others do):
// the gain of several connections over one. One transfer per iteration; use repetitions for medians.
void BM_PacedTransfer(benchmark::State& state) {
    const std::optional<std::uint64_t> bytes = size_setting("ORVANTA_BENCH_PACED_SIZE", std::uint64_t{256} << 20);
    const auto pace = platform::get_env("ORVANTA_BENCH_PACE_MIBPS");
    double mibps = 8.0;
    try {
        if (pace && !pace->empty()) mibps = std::stod(*pace);
    } catch (const std::exception&) {
        mibps = 0;
    }
    if (!bytes || !(mibps > 0)) {
        state.SkipWithError("ORVANTA_BENCH_PACED_SIZE must be a size and ORVANTA_BENCH_PACE_MIBPS a rate");
        return;
    }
    const int connections = static_cast<int>(state.range(0));
    const ScratchFolder folder("paced");
    const GeneratedFileServer server("/upgcxcode/30080.m4s", *bytes, mibps * MIB);
    Json record = history_record(19);
    record["id"] = JOB_ID;
    LoadedJobs jobs(folder.path(), Json::array({record}));
    jobs.settings.set_download_connections(connections);
    const fs::path target = folder.path() / "video.m4s.part";
    double seconds = 0.0;
    for (auto _ : state) {
        try {
            const double one = our_transfer(jobs.manager, server.url(), target, *bytes);
            state.SetIterationTime(one);
            seconds += one;
        } catch (const std::exception& error) {
            state.SkipWithError((std::string("transfer failed: ") + error.what()).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(*bytes));
    state.counters["pace_MiBps"] = mibps;
    state.counters["orvanta_MiBps"] =
        static_cast<double>(state.iterations()) * static_cast<double>(*bytes) / MIB / std::max(seconds, 1e-9);
}
BENCHMARK(BM_PacedTransfer)
    ->ArgName("connections")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
