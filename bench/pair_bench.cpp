// A Bilibili-style download against aria2c, the tool power users hand such downloads to: a video and
// an audio stream (real media, made by FFmpeg once per run) from a loopback CDN that paces every
// answer, fetched and merged by the job's own path (`_download_bilibili_api`: the ranged transfers
// and the FFmpeg merge), and by `aria2c -x4 -s4 -k1M -j2` followed by `ffmpeg -c copy` on the same
// files, in paired rounds whose order alternates. Reports each side's median and the median of the
// rounds' ratios (orvanta / aria2c; below 1 is faster).
// ORVANTA_BENCH_PAIR_VIDEO: the video's approximate size (default 50M); ORVANTA_BENCH_PAIR_AUDIO the
// audio's (default 1400k); ORVANTA_BENCH_PACE_MIBPS the rate of each answer (default 4);
// ORVANTA_BENCH_CONNECTIONS the job's connections (default 4, aria2c gets -x and -s of the same);
// ORVANTA_BENCH_TRACE=1 prints every round.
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
#include <vector>

#include "bench_env.hpp"
#include "config/paths.hpp"
#include "job_records.hpp"
#include "jobs/ranged_transfer.hpp"
#include "loopback_server.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace orvanta::bench {
namespace {

namespace fs = std::filesystem;

constexpr double MIB = 1024.0 * 1024.0;
const std::string PAIR_JOB_ID = "job-pair-bench";

double number_setting(const char* name, double fallback) {
    const std::string value = platform::env_or_empty(name);
    if (value.empty()) return fallback;
    try {
        return std::stod(value);
    } catch (const std::exception&) {
        return -1;
    }
}

// "50M", "1400k", "1048576": binary units.
double size_setting(const char* name, double fallback) {
    std::string value = text::ascii_lower(platform::env_or_empty(name));
    if (value.empty()) return fallback;
    double scale = 1;
    if (!value.empty() && (value.back() == 'k' || value.back() == 'm' || value.back() == 'g')) {
        scale = value.back() == 'k' ? 1024.0 : value.back() == 'm' ? MIB : MIB * 1024.0;
        value.pop_back();
    }
    try {
        return std::stod(value) * scale;
    } catch (const std::exception&) {
        return -1;
    }
}

platform::ProcessResult run(std::vector<std::string> argv) {
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.output = platform::OutputMode::Separate;
    return platform::Process::start(options)->communicate();
}

void run_or_throw(std::vector<std::string> argv) {
    const std::string name = argv.front();
    const platform::ProcessResult result = run(std::move(argv));
    if (result.exit_code != 0)
        throw std::runtime_error(name + " failed (exit " + std::to_string(result.exit_code) +
                                 "): " + text::last_chars(result.err, 600));
}

std::string read_all(const fs::path& path) {
    const std::optional<std::string> bytes = files::read(path);
    if (!bytes) throw std::runtime_error("cannot read " + path.string());
    return *bytes;
}

// A video of noise (it does not compress, so its size follows the frame count) and an AAC audio
// stream, each as MP4 as the CDN serves them.
struct Media {
    std::shared_ptr<const std::string> video;
    std::shared_ptr<const std::string> audio;
};

Media make_media(const fs::path& folder, double video_bytes, double audio_bytes) {
    // A lossless 320x180 frame of noise is about 86 KiB.
    const int frames = std::max(1, static_cast<int>(video_bytes / (86.0 * 1024.0)));
    const fs::path video = folder / "video.mp4";
    run_or_throw({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "nullsrc=s=320x180:r=25,geq=random(1)*255:128:128", "-frames:v", std::to_string(frames),
                  "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p",
                  text::from_path(video)});
    // 320 kbit/s: the audio's length follows its size.
    const double seconds = std::max(1.0, audio_bytes * 8.0 / 320000.0);
    const fs::path audio = folder / "audio.mp4";
    run_or_throw({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "anoisesrc=d=" + std::to_string(seconds) + ":a=0.3", "-ac", "2", "-c:a", "aac", "-b:a",
                  "320k", text::from_path(audio)});
    return {std::make_shared<const std::string>(read_all(video)),
            std::make_shared<const std::string>(read_all(audio))};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The job's own download of the pair, merge included, from a fresh temporary folder.
double our_pair(DownloadManager& manager, const std::string& video_url, const std::string& audio_url,
                const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    JobRecord job;
    job.id = PAIR_JOB_ID;
    job.video_key = "v";
    job.audio_key = "a";
    ParseCacheEntry cache;
    StreamOption video;
    video.key = "v";
    video.direct_urls = {video_url};
    StreamOption audio;
    audio.kind = StreamKind::audio;
    audio.key = "a";
    audio.direct_urls = {audio_url};
    cache.video_formats = {video};
    cache.audio_formats = {audio};
    cache.referer = "https://www.bilibili.com/video/BV1xx411c7mD";
    const auto started = std::chrono::steady_clock::now();
    const fs::path merged = JobInternals::download_bilibili_api(manager, PAIR_JOB_ID, job, cache, folder);
    const double seconds = seconds_since(started);
    if (file_size_or_zero(merged) == 0) throw std::runtime_error("the merged file is empty");
    return seconds;
}

// aria2c fetching both streams at once, then FFmpeg merging them as the job does.
double aria2_pair(const std::string& video_url, const std::string& audio_url, const fs::path& folder,
                  int connections) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path list = folder / "list.txt";
    files::write(list, video_url + "\n  out=video.m4s\n" + audio_url + "\n  out=audio.m4s\n");
    const std::string split = std::to_string(connections);
    const auto started = std::chrono::steady_clock::now();
    run_or_throw({"aria2c", "-x" + split, "-s" + split, "-k1M", "-j2", "-q", "--allow-overwrite=true", "-d",
                  text::from_path(folder), "-i", text::from_path(list)});
    run_or_throw({"ffmpeg", "-v", "error", "-y", "-i", text::from_path(folder / "video.m4s"), "-i",
                  text::from_path(folder / "audio.m4s"), "-c", "copy", text::from_path(folder / "out.mp4")});
    return seconds_since(started);
}

void BM_PairAgainstAria2(benchmark::State& state) {
    const double video_bytes = size_setting("ORVANTA_BENCH_PAIR_VIDEO", 50 * MIB);
    const double audio_bytes = size_setting("ORVANTA_BENCH_PAIR_AUDIO", 1400 * 1024.0);
    const double pace = number_setting("ORVANTA_BENCH_PACE_MIBPS", 4.0);
    const int connections = static_cast<int>(number_setting("ORVANTA_BENCH_CONNECTIONS", 4));
    if (!(video_bytes > 0) || !(audio_bytes > 0) || !(pace > 0) || connections < 1) {
        state.SkipWithError(
            "ORVANTA_BENCH_PAIR_VIDEO/AUDIO must be sizes, ORVANTA_BENCH_PACE_MIBPS a rate, "
            "ORVANTA_BENCH_CONNECTIONS a count");
        return;
    }
    const bool trace = !platform::env_or_empty("ORVANTA_BENCH_TRACE").empty();
    const ScratchFolder folder("pair");
    Media media;
    try {
        run_or_throw({"aria2c", "--version"});
        media = make_media(folder.path(), video_bytes, audio_bytes);
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("needs ffmpeg (with libx264) and aria2c: ") + error.what()).c_str());
        return;
    }
    // The job's FFmpeg is the one in the program's tools folder.
    std::error_code ignored;
    fs::create_symlink("/usr/bin/ffmpeg", paths().ffmpeg, ignored);

    const GeneratedFileServer video_server("/upgcxcode/30080.m4s", media.video, pace * MIB);
    const GeneratedFileServer audio_server("/upgcxcode/30280.m4s", media.audio, pace * MIB);
    Json record = history_record(0);
    record["id"] = PAIR_JOB_ID;
    LoadedJobs jobs(folder.path(), Json::array({record}));
    jobs.settings.set_download_connections(connections);

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    std::int64_t round = 0;
    for (auto _ : state) {
        try {
            double our_seconds = 0;
            double aria2_seconds = 0;
            // Who goes first alternates, so that neither always finds what the other left behind.
            if (round++ % 2 == 0) {
                our_seconds =
                    our_pair(jobs.manager, video_server.url(), audio_server.url(), folder.path() / "ours");
                aria2_seconds =
                    aria2_pair(video_server.url(), audio_server.url(), folder.path() / "aria2", connections);
            } else {
                aria2_seconds =
                    aria2_pair(video_server.url(), audio_server.url(), folder.path() / "aria2", connections);
                our_seconds =
                    our_pair(jobs.manager, video_server.url(), audio_server.url(), folder.path() / "ours");
            }
            state.SetIterationTime(our_seconds);
            ours.push_back(our_seconds);
            theirs.push_back(aria2_seconds);
            ratios.push_back(our_seconds / aria2_seconds);
            if (trace)
                std::fprintf(stderr, "  round %lld: orvanta %.3f s, aria2c+ffmpeg %.3f s, ratio %.3f\n",
                             static_cast<long long>(round), our_seconds, aria2_seconds, ratios.back());
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["video_MiB"] = static_cast<double>(media.video->size()) / MIB;
    state.counters["audio_MiB"] = static_cast<double>(media.audio->size()) / MIB;
    state.counters["pace_MiBps"] = pace;
    state.counters["orvanta_s"] = median(ours);
    state.counters["aria2_s"] = median(theirs);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_PairAgainstAria2)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
