// Downloads straight from the addresses our own parsers found: ranged, resumable transfers over
// several connections that try a stream's addresses in turn, the Bilibili video+audio pair merged by FFmpeg,
// and Douyin's MP4.
#include <algorithm>
#include <chrono>
#include <functional>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/toolchain.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/ranged_transfer.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

const Json* stream_with_key(const Json& list, const std::string& key) {
    if (!list.is_array() || key.empty()) return nullptr;
    for (const Json& item : list)
        if (json::text_of(item, "key") == key) return &item;
    return nullptr;
}

std::vector<std::string> addresses_of(const Json* stream) {
    std::vector<std::string> urls;
    if (!stream) return urls;
    for (const Json& address : json::array_or_empty(*stream, "directUrls"))
        urls.push_back(json::as_text(&address));
    return urls;
}

// One stream from its addresses into `target`, over as many connections as the settings allow,
// its progress in the job's record at least every quarter second.
void fetch_stream(DownloadManager& manager, const std::string& job_id,
                  const std::vector<std::string>& addresses, const fs::path& target,
                  const net::Headers& headers, const std::string& phase,
                  const std::function<double(std::uintmax_t done, std::uintmax_t total)>& progress_of) {
    RangedTransfer transfer;
    transfer.addresses = addresses;
    transfer.target = target;
    transfer.headers = headers;
    transfer.connections = manager.settings.download_connections();
    transfer.timeout = MEDIA_TIMEOUT;
    transfer.check_stop = [&] { manager._check_stop(job_id); };
    transfer.report = [&](const TransferStatus& status) {
        Json eta = nullptr;
        if (status.total && status.speed > 0 && status.total >= status.done)
            // a huge declared length at a trickle must not overflow the cast
            eta = static_cast<std::int64_t>(
                std::min(static_cast<double>(status.total - status.done) / status.speed,
                         static_cast<double>(MAX_ETA_SECONDS)));
        manager._update(job_id, {{"state", "running"},
                                 {"phase", phase},
                                 {"progress", progress_of(status.done, status.total)},
                                 {"downloaded", status.done},
                                 {"total", status.total},
                                 {"speed", status.speed},
                                 {"eta", eta}});
    };
    manager._check_stop(job_id);
    run_ranged_transfer(transfer);
    if (file_size_or_zero(target) == 0) throw AppError("下载结果为空。");
}

// FFmpeg's input options that read only the segment: a seek before the input lands on the key frame
// at or before its start, so that a stream copy begins with a picture that decodes; the end counts on
// the input's own time line.
std::vector<std::string> segment_input_options(const std::optional<std::pair<double, double>>& segment) {
    if (!segment) return {};
    const auto decimal = [](double value) { return json::dump_line(Json(value)); };
    return {"-ss", decimal(segment->first), "-to", decimal(segment->second)};
}

// Runs FFmpeg as the job's child process (a stop request ends it) and fails with the end of its error
// output when it fails.
void run_ffmpeg(DownloadManager& manager, const std::string& job_id, std::vector<std::string> arguments) {
    platform::ProcessOptions options;
    options.argv = std::move(arguments);
    options.output = platform::OutputMode::Separate;
    options.no_window = true;
    std::shared_ptr<platform::Process> process = platform::Process::start(options);
    manager._register_process(job_id, process);
    platform::ProcessResult result;
    try {
        manager._check_stop(job_id);  // a stop that came while FFmpeg was starting found nothing to end
        result = process->communicate();
    } catch (...) {
        process->terminate();
        process->wait();
        manager._unregister_process(job_id, process.get());
        throw;
    }
    manager._unregister_process(job_id, process.get());
    manager._check_stop(job_id);
    if (result.exit_code != 0) {
        const std::string error = text::last_chars(result.err, 2500);
        throw AppError(error.empty() ? std::string("音视频合并失败。") : error);
    }
}

// Tries the addresses in order; stop signals leave at once, any other failure moves on to the next
// address (which continues the partial file). All failed: the last error.
template <typename Attempt>
void try_addresses(const std::vector<std::string>& urls, Attempt&& attempt) {
    std::exception_ptr last_error;
    for (const std::string& address : urls) {
        try {
            attempt(address);
            return;
        } catch (const JobPaused&) {
            throw;
        } catch (const JobCancelled&) {
            throw;
        } catch (const std::exception&) {
            last_error = std::current_exception();
        }
    }
    std::rethrow_exception(last_error);
}

}  // namespace

std::optional<std::pair<double, double>> _source_segment(const Json& job) {
    const Json* start = json::get(job, "sourceStart");
    const Json* end = json::get(job, "sourceEnd");
    if (!start || start->is_null() || !end || end->is_null()) return std::nullopt;
    return std::make_pair(json::as_number(start).value_or(0.0), json::as_number(end).value_or(0.0));
}

fs::path DownloadManager::_download_http_component(const std::string& job_id,
                                                   const std::vector<std::string>& urls,
                                                   const fs::path& target, const net::Headers& headers,
                                                   const std::string& phase, double progress_start,
                                                   double progress_end) {
    if (urls.empty()) throw AppError("没有可用的下载地址。");
    const auto progress_of = [&](std::uintmax_t done, std::uintmax_t total) {
        const double ratio =
            total ? std::min(static_cast<double>(done) / static_cast<double>(total), 1.0) : 0.0;
        return progress_start + (progress_end - progress_start) * ratio;
    };
    fetch_stream(*this, job_id, urls, target, headers, phase, progress_of);
    _update(job_id, {{"phase", phase}, {"progress", progress_end}, {"speed", 0}, {"eta", nullptr}});
    return target;
}

fs::path DownloadManager::_download_bilibili_api(const std::string& job_id, const Json& job,
                                                 const Json& cache, const fs::path& temp_dir) {
    const Json* video = stream_with_key(cache["videoFormats"], json::text_of(job, "videoKey"));
    const Json* audio = stream_with_key(cache["audioFormats"], json::text_of(job, "audioKey"));

    const std::string referer = json::text_of(cache, "referer");
    const std::string cookie = json::text_of(cache, "cookie");
    net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                            {"Referer", referer.empty() ? std::string(BILIBILI_HOME_URL) : referer}};
    if (!cookie.empty()) headers.emplace_back("Cookie", cookie);

    const fs::path video_file = _download_http_component(
        job_id, addresses_of(video), temp_dir / "video.m4s.part", headers, "下载视频", 2, 66);
    fs::path audio_file;
    if (audio)
        audio_file = _download_http_component(job_id, addresses_of(audio), temp_dir / "audio.m4s.part",
                                              headers, "下载音频", 66, 88);
    _check_stop(job_id);
    _update(
        job_id,
        {{"state", "running"}, {"phase", "合并音视频"}, {"progress", 92}, {"speed", 0}, {"eta", nullptr}});

    const fs::path final_file = temp_dir / "source.mp4";
    // A job for a segment gets only that part, cut from both streams without re-encoding.
    const std::vector<std::string> cut = segment_input_options(_source_segment(job));
    std::vector<std::string> argv = {text::from_path(paths().ffmpeg), "-y"};
    argv.insert(argv.end(), cut.begin(), cut.end());
    argv.insert(argv.end(), {"-i", text::from_path(video_file)});
    if (audio) {
        argv.insert(argv.end(), cut.begin(), cut.end());
        argv.insert(argv.end(), {"-i", text::from_path(audio_file)});
    }
    argv.insert(argv.end(), {"-c", "copy", text::from_path(final_file)});
    run_ffmpeg(*this, job_id, std::move(argv));
    _update(job_id,
            {{"state", "running"}, {"phase", "整理文件"}, {"progress", 98}, {"speed", 0}, {"eta", nullptr}});
    return final_file;
}

fs::path DownloadManager::_download_direct(const std::string& job_id, const std::vector<std::string>& urls,
                                           const fs::path& temp_dir,
                                           std::optional<std::pair<double, double>> segment) {
    if (urls.empty()) throw AppError("抖音没有返回可用的无水印地址。");
    const fs::path target = temp_dir / "source.mp4.part";
    const fs::path final_file = temp_dir / "source.mp4";
    const net::Headers headers = {{"User-Agent", std::string(USER_AGENT)},
                                  {"Referer", std::string(DOUYIN_HOME_URL)}};
    const auto progress_of = [](std::uintmax_t done, std::uintmax_t total) {
        const double value = total ? 94.0 * static_cast<double>(done) / static_cast<double>(total) : 2.0;
        return std::clamp(value, 2.0, 94.0);
    };
    // Douyin's addresses are different files (without and with the watermark), not mirrors: the
    // partial file continues only on the address it came from, which a side file remembers.
    const fs::path origin = temp_dir / "source.mp4.part.url";
    try_addresses(urls, [&](const std::string& address) {
        if (files::read(origin) != address) {
            remove_transfer_files(target);
            files::write(origin, address);
        }
        fetch_stream(*this, job_id, {address}, target, headers, "下载中", progress_of);
        if (!segment) fs::rename(target, final_file);
    });
    if (segment) {
        // Only the segment, copied out of the whole file; the download stays for a retry until then.
        std::vector<std::string> argv = {text::from_path(paths().ffmpeg), "-y"};
        for (std::string& option : segment_input_options(segment)) argv.push_back(std::move(option));
        for (const std::string& argument : {std::string("-i"), text::from_path(target), std::string("-c"),
                                            std::string("copy"), text::from_path(final_file)})
            argv.push_back(argument);
        run_ffmpeg(*this, job_id, std::move(argv));
    }
    _update(job_id,
            {{"state", "running"}, {"phase", "整理文件"}, {"progress", 98}, {"speed", 0}, {"eta", nullptr}});
    return final_file;
}

}  // namespace orvanta
