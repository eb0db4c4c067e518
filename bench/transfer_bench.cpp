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
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

const net::Headers& media_headers() {
    static const net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                                         {"Referer", std::string(BILIBILI_HOME_URL)}};
    return headers;
}

// Our ranged transfer of the whole file into `target`, as a job's own download runs it (the partial
// file keeps its records until the job's folder goes), timed; throws when it fails or comes up short.
double our_transfer(DownloadManager& manager, const std::string& url, const fs::path& target,
                    std::uint64_t bytes) {
    // Always a fresh transfer from the first byte, never the continuation of an earlier file.
    remove_transfer_files(target);
    const auto started = std::chrono::steady_clock::now();
    JobInternals::download_http_component(manager, JOB_ID, {url}, target, media_headers(), "下载视频", 2, 66,
                                          true);
    const double seconds = seconds_since(started);
    const std::uintmax_t received = file_size_or_zero(target);
    remove_transfer_files(target);  // one large file on disk at a time
    if (received != bytes) throw std::runtime_error("the file has " + std::to_string(received) + " bytes");
    trace("orvanta", bytes, seconds);
    return seconds;
}

// The single connection as the program fetched a stream before the ranged transfer existed: one
// request streamed in 1 MiB blocks (or what came within 200 ms), each appended to the file in 128 KiB
// slices and reported to the job, with a stop check per block. The yardstick for one connection.
double previous_engine_transfer(DownloadManager& manager, const std::string& url, const fs::path& target,
                                std::uint64_t bytes) {
    constexpr std::size_t slice = 128 * 1024;
    remove_quietly(target);
    net::HttpRequest request;
    request.url = url;
    request.timeout = MEDIA_TIMEOUT;
    request.headers = media_headers();
    std::ofstream out;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto on_head = [&](const net::HttpResponse& head) {
        total = std::stoull(head.header("Content-Length").value_or("0"));
        out.open(target, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot open " + target.string());
    };
    const auto sink = [&](std::string_view block) {
        for (std::size_t at = 0; at < block.size(); at += slice)
            out.write(block.data() + at, static_cast<std::streamsize>(std::min(slice, block.size() - at)));
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + target.string());
        done += block.size();
        const double speed = static_cast<double>(done) / std::max(seconds_since(started), 0.001);
        JobInternals::update(manager, JOB_ID,
                             {.state = JobState::running,
                              .phase = "下载视频",
                              .progress = 2 + 64.0 * static_cast<double>(done) / static_cast<double>(total),
                              .downloaded = static_cast<std::int64_t>(done),
                              .total = static_cast<std::int64_t>(total),
                              .speed = speed,
                              .eta = static_cast<std::int64_t>(static_cast<double>(total - done) / speed)});
        JobInternals::check_stop(manager, JOB_ID);
    };
    net::StreamPacing pacing;
    pacing.block_size = 1024 * 1024;
    pacing.flush_after = std::chrono::milliseconds(200);
    pacing.poll = [&] { JobInternals::check_stop(manager, JOB_ID); };
    net::_direct_opener().stream(request, on_head, sink, pacing);
    out.close();
    const double seconds = seconds_since(started);
    const std::uintmax_t received = file_size_or_zero(target);
    remove_quietly(target);
    if (received != bytes) throw std::runtime_error("the file has " + std::to_string(received) + " bytes");
    trace("previous", bytes, seconds);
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

// The reported time per iteration is our transfer alone (manual time); curl (and over one connection
// the previous engine) fetch the same file from the same server into the same folder in the same
// iteration and show up as counters: medians of their rates and of the rounds' ratios.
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

    // One connection is also measured against the loop it replaced, in the same rounds.
    const bool with_previous = connections == 1;
    std::vector<double> ours;
    std::vector<double> curl_ratios;      // curl's time / ours, per round: above 1 we are faster
    std::vector<double> previous_ratios;  // the previous engine's time / ours
    std::vector<double> curl_times;
    std::vector<double> previous_times;
    std::int64_t round = 0;
    for (auto _ : state) {
        // Who goes first alternates, so that neither always finds what the other left behind.
        const bool others_first = round++ % 2 == 1;
        std::optional<double> curl_seconds;
        std::optional<double> previous_seconds;
        const auto run_others = [&] {
            if (with_curl) {
                curl_seconds = curl_transfer(url, curl_target, *bytes, curl_problem);
                if (!curl_seconds) with_curl = false;
            }
            if (with_previous) previous_seconds = previous_engine_transfer(jobs.manager, url, target, *bytes);
        };
        try {
            if (others_first) run_others();
            const double seconds = our_transfer(jobs.manager, url, target, *bytes);
            state.SetIterationTime(seconds);
            ours.push_back(seconds);
            if (!others_first) run_others();
            if (curl_seconds) {
                curl_times.push_back(*curl_seconds);
                curl_ratios.push_back(*curl_seconds / seconds);
            }
            if (previous_seconds) {
                previous_times.push_back(*previous_seconds);
                previous_ratios.push_back(*previous_seconds / seconds);
            }
        } catch (const std::exception& error) {
            state.SkipWithError((std::string("transfer failed: ") + error.what()).c_str());
            break;
        }
    }
    if (state.error_occurred()) return;

    // The progress path really ran: the loaded job counted every byte.
    for (const JobRecord& job : jobs.manager.list()) {
        if (job.id == JOB_ID && job.downloaded != static_cast<std::int64_t>(*bytes)) {
            state.SkipWithError("the job's progress does not show the whole file");
            return;
        }
    }

    // Medians: one slow round (the host's page cache, a neighbour) says nothing about either side.
    const auto rate = [&](const std::vector<double>& times) {
        return static_cast<double>(*bytes) / MIB / std::max(median(times), 1e-9);
    };
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(*bytes));
    state.counters["size_MiB"] = static_cast<double>(*bytes) / MIB;
    state.counters["orvanta_MiBps"] = rate(ours);
    if (!curl_times.empty()) {
        state.counters["curl_MiBps"] = rate(curl_times);
        state.counters["orvanta_vs_curl"] = median(curl_ratios);
    }
    if (!previous_times.empty()) {
        state.counters["previous_MiBps"] = rate(previous_times);
        state.counters["orvanta_vs_previous"] = median(previous_ratios);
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
    ->Iterations(5)  // five paired rounds
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A server that paces every answer (each connection gets the same rate, whatever the others do):
// the gain of several connections over one. One transfer per iteration; use repetitions for medians.
void BM_PacedTransfer(benchmark::State& state) {
    const std::optional<std::uint64_t> bytes =
        size_setting("ORVANTA_BENCH_PACED_SIZE", std::uint64_t{256} << 20);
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(*bytes));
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
