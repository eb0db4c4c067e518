// Downloads straight from the addresses our own parsers found: ranged, resumable transfers that try
// a stream's addresses in turn, the Bilibili video+audio pair merged by FFmpeg, and Douyin's MP4.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "engines/toolchain.hpp"
#include "jobs/download_manager.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t WRITE_SLICE = 128 * 1024;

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

std::uintmax_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// With the system's reason when it left one (a full disk must read as one), else a plain I/O error.
[[noreturn]] void throw_write_error(const fs::path& path, int code = 0) {
    throw fs::filesystem_error(
        "cannot write file", path,
        code ? std::error_code(code, std::generic_category()) : std::make_error_code(std::errc::io_error));
}

// One attempt of a ranged transfer: continues `target` from its size when the server agrees (206),
// else starts it over. What arrives is written and reported per block, and at least every
// DOWNLOAD_FLUSH_INTERVAL when the body comes slowly; stop requests are seen between blocks and
// while waiting for data, always after every received byte is on disk, so that a resume continues
// from the exact byte.
void http_attempt(DownloadManager& manager, const std::string& job_id, const std::string& address,
                  const fs::path& target, const net::Headers& headers, const std::string& phase,
                  const std::function<double(std::uintmax_t done, std::uintmax_t total)>& progress_of) {
    std::uintmax_t existing = size_or_zero(target);
    net::HttpRequest request;
    request.url = address;
    request.timeout = MEDIA_TIMEOUT;
    request.headers = headers;
    if (existing > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(existing) + "-");

    std::ofstream out;
    std::uintmax_t total = 0;
    std::uintmax_t done = 0;
    auto started = std::chrono::steady_clock::now();
    const auto on_head = [&](const net::HttpResponse& head) {
        const bool resuming = head.status == 206 && existing > 0;
        if (!resuming) existing = 0;
        std::uintmax_t length = 0;
        if (const auto value = head.header("Content-Length")) {
            try {
                length = std::stoull(text::trim(*value));
            } catch (...) {
                length = 0;
            }
        }
        total = length + existing;
        out.open(target, std::ios::binary | (resuming ? std::ios::app : std::ios::trunc));
        if (!out) throw_write_error(target);
        done = existing;
        started = std::chrono::steady_clock::now();
    };
    const auto sink = [&](std::string_view block) {
        // Handed to the system in slices: single 1 MiB writes proved several times slower than the
        // same bytes in smaller pieces on some virtual machines.
        errno = 0;
        for (std::size_t at = 0; at < block.size(); at += WRITE_SLICE)
            out.write(block.data() + at,
                      static_cast<std::streamsize>(std::min(WRITE_SLICE, block.size() - at)));
        out.flush();
        if (!out) throw_write_error(target, errno);
        done += block.size();
        const double elapsed = std::max(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.001);
        const double speed = std::max(0.0, static_cast<double>(done - existing) / elapsed);
        Json eta = nullptr;
        if (total && speed > 0)  // a huge declared length at a trickle must not overflow the cast
            eta = static_cast<std::int64_t>(
                std::min((static_cast<double>(total) - static_cast<double>(done)) / speed,
                         static_cast<double>(MAX_ETA_SECONDS)));
        manager._update(job_id, {{"state", "running"},
                                 {"phase", phase},
                                 {"progress", progress_of(done, total)},
                                 {"downloaded", done},
                                 {"total", total},
                                 {"speed", speed},
                                 {"eta", eta}});
        manager._check_stop(job_id);
    };
    net::StreamPacing pacing;
    pacing.block_size = DOWNLOAD_BLOCK_BYTES;
    pacing.flush_after = DOWNLOAD_FLUSH_INTERVAL;
    pacing.poll = [&] { manager._check_stop(job_id); };
    manager._check_stop(job_id);
    try {
        net::_direct_opener().stream(request, on_head, sink, pacing);
    } catch (const net::HttpError& error) {
        // A file finished by an earlier run asks for a range past its end. Servers answer 416 and
        // name the full size; when that is exactly what we hold, the file is complete. Anything
        // else stays a failed attempt.
        if (!(error.status() == 416 && existing > 0 &&
              error.response().header("Content-Range") == "bytes */" + std::to_string(existing)))
            throw;
    }
    out.close();
    if (size_or_zero(target) == 0) throw AppError("下载结果为空。");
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
    try_addresses(urls, [&](const std::string& address) {
        http_attempt(*this, job_id, address, target, headers, phase, progress_of);
    });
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
    platform::ProcessOptions options;
    options.argv = {text::from_path(paths().ffmpeg), "-y", "-i", text::from_path(video_file)};
    if (audio) {
        options.argv.push_back("-i");
        options.argv.push_back(text::from_path(audio_file));
    }
    for (const std::string& argument : {std::string("-c"), std::string("copy"), text::from_path(final_file)})
        options.argv.push_back(argument);
    options.output = platform::OutputMode::Separate;
    options.no_window = true;
    std::shared_ptr<platform::Process> process = platform::Process::start(options);
    _register_process(job_id, process);
    platform::ProcessResult result;
    try {
        _check_stop(job_id);  // a stop that came while FFmpeg was starting found nothing to end
        result = process->communicate();
    } catch (...) {
        process->terminate();
        process->wait();
        _unregister_process(job_id, process.get());
        throw;
    }
    _unregister_process(job_id, process.get());
    _check_stop(job_id);
    if (result.exit_code != 0) {
        const std::string error = text::last_chars(result.err, 2500);
        throw AppError(error.empty() ? std::string("音视频合并失败。") : error);
    }
    _update(job_id,
            {{"state", "running"}, {"phase", "整理文件"}, {"progress", 98}, {"speed", 0}, {"eta", nullptr}});
    return final_file;
}

fs::path DownloadManager::_download_direct(const std::string& job_id, const std::vector<std::string>& urls,
                                           const fs::path& temp_dir) {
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
            std::error_code ec;
            fs::remove(target, ec);
            if (ec) throw fs::filesystem_error("cannot remove file", target, ec);
            files::write(origin, address);
        }
        http_attempt(*this, job_id, address, target, headers, "下载中", progress_of);
        fs::rename(target, final_file);
    });
    _update(job_id,
            {{"state", "running"}, {"phase", "整理文件"}, {"progress", 98}, {"speed", 0}, {"eta", nullptr}});
    return final_file;
}

}  // namespace orvanta
