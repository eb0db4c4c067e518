/*
 * Gathers the extra files a download asks for in the job's folder, then moves them beside the
 * finished video. A FetchedExtras is filled in one of two ways: fetch_extras gets the parts
 * itself, or downloader_extras_arguments makes the downloader write them and downloader_extras
 * then picks them up by file name. The result holds paths, not contents, so the files must stay
 * where they are until the merge has read those to embed; place_sidecars comes after that, once
 * the video has its final name. Parts that fail in fetch_extras are collected in its missing list,
 * which finished_phase turns into the job's closing text.
 */
#include "jobs/extras_step.hpp"

#include <algorithm>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "engines/danmaku.hpp"
#include "engines/media_tags.hpp"
#include "engines/subtitles.hpp"
#include "engines/toolchain.hpp"
#include "net/http_client.hpp"
#include "platform/file_move.hpp"
#include "util/errors.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// 20 MiB, compared with the body once the response has been received.
constexpr std::size_t MAX_COVER_BYTES = 20 * 1024 * 1024;

// The image hosts of each platform a cover may come from (the host itself or a sub-domain).
bool cover_host_allowed(Platform platform, std::string_view host) {
    switch (platform) {
        case Platform::bilibili: return url::host_within(host, "hdslb.com");
        case Platform::douyin: return url::host_within(host, "douyinpic.com") || url::host_within(host, "byteimg.com");
        case Platform::youtube: return url::host_within(host, "ytimg.com") || url::host_within(host, "ggpht.com");
    }
    // Reached only by a value outside the cases above; it gets no cover host at all.
    return false;
}

// A platform's language code as a file name part: letters, digits and "-" only.
std::string sanitize_language_code(std::string_view code) {
    // Dropping dots and separators keeps the code a single part of the name: "zh-Hans" stays as it
    // is, "a/b.c" becomes "abc". A code with nothing left becomes "und", and a longer one is cut
    // to 40 characters.
    std::string clean;
    for (const char c : code)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') clean += c;
    return clean.empty() ? std::string("und") : clean.substr(0, 40);
}

// Judges the image by its first bytes, not by its address. A WebP file has "RIFF" at 0 and "WEBP"
// at 8, hence the length test before substr; whatever is not recognised counts as JPEG.
std::string picture_suffix(std::string_view body) {
    if (body.starts_with("\x89PNG")) return ".png";
    if (body.starts_with("RIFF") && body.size() > 12 && body.substr(8, 4) == "WEBP") return ".webp";
    return ".jpg";
}

// The cover over https from the platform's image hosts; AppError for any other address.
fs::path fetch_cover(const ParseCacheEntry& cache, const fs::path& folder) {
    std::string address = cache.tags.cover_url.empty() ? cache.video.thumbnail : cache.tags.cover_url;
    if (address.starts_with("//")) address = "https:" + address;
    if (address.starts_with("http://")) address = "https://" + address.substr(7);
    const std::string host = url::split(address).hostname;
    if (address.empty() || !cover_host_allowed(cache.platform, host))
        throw AppError("封面地址不可用：" + address);
    net::HttpRequest request;
    request.url = address;
    request.headers = {{"User-Agent", std::string(USER_AGENT)}};
    // Only the exact host that passed the check is allowed for this request, not the platform's
    // whole list.
    request.allowed_hosts = {host};
    const net::HttpResponse response = net::_direct_opener().request(request);
    if (response.body.empty() || response.body.size() > MAX_COVER_BYTES) throw AppError("封面为空或过大。");
    const fs::path file = folder / text::to_path("cover" + picture_suffix(response.body));
    files::write(file, response.body);
    return file;
}

// Bilibili's subtitle tracks the choice names: the languages asked for, else every track made by
// people, plus the machine tracks when asked.
std::vector<SubtitleTrack> chosen_tracks(const std::vector<SubtitleTrack>& tracks, const SubtitleChoice& choice) {
    std::vector<SubtitleTrack> chosen;
    for (const SubtitleTrack& track : tracks) {
        const bool named = std::find(choice.languages.begin(), choice.languages.end(), track.lang) !=
                           choice.languages.end();
        // Without named languages, people's tracks are taken, and machine ones only with
        // automatic. With named languages, a named track is taken whether machine-made or not, and
        // automatic adds every other machine track too: asking for "en" with automatic, out of en,
        // zh and a machine-made ja, gives en and ja.
        if (choice.languages.empty() ? (!track.ai || choice.automatic) : (named || (track.ai && choice.automatic)))
            chosen.push_back(track);
    }
    return chosen;
}

// Runs one part's fetch; a failure other than a stop request names the part as missing and goes to
// the log instead of failing the download.
template <class Fetch>
void attempt(FetchedExtras& fetched, const std::string& what, Fetch&& fetch) {
    // Whatever the fetch added before it threw stays in the result, so a part can be named as
    // missing and still have delivered some of its files. The two stop exceptions are caught first
    // so that the general handler cannot mistake a pause or cancel for a failed part.
    try {
        fetch();
    } catch (const JobPaused&) {
        throw;
    } catch (const JobCancelled&) {
        throw;
    } catch (const std::exception& error) {
        append_app_log(what + "获取失败：" + text::sanitize(error.what()));
        if (std::find(fetched.missing.begin(), fetched.missing.end(), what) == fetched.missing.end())
            fetched.missing.push_back(what);
    }
}

void add_nfo(FetchedExtras& fetched, const MediaTags& tags, const fs::path& folder) {
    const fs::path file = folder / "info.nfo";
    files::write(file, nfo_document(tags));
    fetched.sidecars.push_back({file, ".nfo"});
}

}  // namespace

FetchedExtras fetch_extras(const ExtrasRequest& request) {
    FetchedExtras fetched;
    // The cache pointer is used unchecked, so the caller must set it; check_stop may be left
    // empty.
    const ParseCacheEntry& cache = *request.cache;
    const DownloadExtras& extras = request.extras;
    const std::string cookie = cache.cookie.value_or("");
    const auto stop = [&request] {
        if (request.check_stop) request.check_stop();
    };
    // Without a positive cid, subtitles and danmaku are skipped silently: they are not attempted,
    // so they are not named as missing either.
    const bool bilibili = cache.platform == Platform::bilibili && cache.cid > 0;

    if (extras.subtitles.wanted && bilibili && extras.audio_only == AudioOnly::none) {
        attempt(fetched, "字幕", [&] {
            const std::vector<SubtitleTrack> tracks =
                chosen_tracks(fetch_bilibili_subtitle_tracks(cache.aid, cache.cid, cookie), extras.subtitles);
            for (const SubtitleTrack& track : tracks) {
                // Checked before each track, so a pause or cancel need not wait for the remaining
                // ones; the exception passes through attempt.
                stop();
                // Ends the whole subtitle part: attempt logs this sentence and the tracks after
                // this one are not tried.
                if (track.url.empty()) throw AppError("字幕需要登录 B站后才能获取。");
                const std::string srt = subtitle_json_to_srt(fetch_subtitle_body(track));
                const std::string code = sanitize_language_code(track.lang);
                const fs::path file = request.folder / text::to_path("subtitle." + code + ".srt");
                files::write(file, srt);
                const std::string title = track.ai && !text::contains(track.name, "自动生成")
                                              ? track.name + "（自动生成）"
                                              : track.name;
                // With both choices set, the two lists share one file, so the merge has to read it
                // before place_sidecars moves it away.
                if (extras.subtitles.embed) fetched.subtitles.push_back({file, track.lang, title});
                if (extras.subtitles.files) fetched.sidecars.push_back({file, "." + code + ".srt"});
            }
        });
    }

    if (extras.danmaku() && bilibili) {
        stop();
        attempt(fetched, "弹幕", [&] {
            // Fetched once, then used for both formats; the ASS layout depends on the size of the
            // chosen stream.
            const std::string xml = fetch_bilibili_danmaku(cache.cid, cookie);
            if (extras.danmaku_xml) {
                const fs::path file = request.folder / "danmaku.xml";
                files::write(file, xml);
                fetched.sidecars.push_back({file, ".danmaku.xml"});
            }
            if (extras.danmaku_ass) {
                const DanmakuConversion conversion =
                    danmaku_to_ass(parse_danmaku_xml(xml), request.video_width, request.video_height,
                                   from_json<DanmakuOptions>(request.danmaku_settings));
                const fs::path file = request.folder / "danmaku.ass";
                files::write(file, conversion.ass);
                fetched.sidecars.push_back({file, ".danmaku.ass"});
            }
        });
    }

    if ((extras.tags || extras.cover_file) && cache.platform != Platform::youtube) {
        stop();
        attempt(fetched, "封面", [&] {
            const fs::path cover = fetch_cover(cache, request.folder);
            // As with subtitles, the same file may serve for embedding and as a side file.
            if (extras.tags) fetched.cover = cover;
            if (extras.cover_file) fetched.sidecars.push_back({cover, text::from_path(cover.extension())});
        });
    }
    // Built from the parsed tags without a fetch and outside attempt, so an exception here goes to
    // the caller and the NFO never appears in missing.
    if (extras.nfo) add_nfo(fetched, cache.tags, request.folder);
    return fetched;
}

std::vector<std::string> downloader_extras_arguments(const DownloadExtras& extras) {
    std::vector<std::string> arguments;
    const bool audio_only = extras.audio_only != AudioOnly::none;
    if (extras.subtitles.wanted && !audio_only) {
        arguments = youtube_subtitle_arguments(extras.subtitles.languages, extras.subtitles.automatic,
                                               extras.subtitles.embed);
        // Embedding removes the files unless they are asked for as well; the files alone stay.
        if (extras.subtitles.embed && extras.subtitles.files) arguments.push_back("--write-subs");
    }
    if (extras.tags) arguments.insert(arguments.end(), {"--embed-metadata", "--embed-thumbnail"});
    // The conversion to jpg matters later: downloader_extras recognises the cover only as
    // "source.jpg".
    if (extras.cover_file)
        arguments.insert(arguments.end(), {"--write-thumbnail", "--convert-thumbnails", "jpg"});
    if (audio_only) {
        // The last branch takes any remaining sound-only choice as m4a.
        const std::string format = extras.audio_only == AudioOnly::mp3    ? "mp3"
                                   : extras.audio_only == AudioOnly::flac ? "flac"
                                                                          : "m4a";
        arguments.insert(arguments.end(), {"--extract-audio", "--audio-format", format, "--audio-quality", "0"});
    }
    return arguments;
}

FetchedExtras downloader_extras(const DownloadExtras& extras, const ParseCacheEntry& cache, const fs::path& folder) {
    FetchedExtras fetched;
    std::error_code ec;
    // With the error code overloads, a folder that cannot be read ends the loop instead of
    // throwing, leaving the side files found so far.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = text::from_path(it->path().filename());
        if (!name.starts_with("source.")) continue;
        // Cuts off "source" but keeps the dot, so the rest can serve directly as the side file's
        // suffix.
        const std::string rest = name.substr(6);  // ".en.srt", ".jpg"
        // Exactly two dots means one language part: ".en.srt" is kept, while ".srt" and ".a.b.srt"
        // are not.
        if (extras.subtitles.wanted && extras.subtitles.files && rest.ends_with(".srt") &&
            std::count(rest.begin(), rest.end(), '.') == 2)
            fetched.sidecars.push_back({it->path(), rest});
        if (extras.cover_file && rest == ".jpg") fetched.sidecars.push_back({it->path(), rest});
    }
    // Directory order is unspecified; sorting makes the result repeatable. The NFO is added
    // afterwards and so comes last.
    std::sort(fetched.sidecars.begin(), fetched.sidecars.end(),
              [](const SidecarFile& a, const SidecarFile& b) { return a.suffix < b.suffix; });
    if (extras.nfo) add_nfo(fetched, cache.tags, folder);
    return fetched;
}

std::vector<std::pair<std::string, std::string>> merge_tags(const ParseCacheEntry& cache) {
    const MediaTags& tags = cache.tags;
    // Title, artist and comment fall back to the parse result when the tag is empty; date and
    // description have no fallback and may be passed on empty.
    return {{"title", tags.title.empty() ? cache.video.title : tags.title},
            {"artist", tags.uploader.empty() ? cache.video.owner : tags.uploader},
            {"date", tags.date},
            {"description", tags.description},
            {"comment", tags.source_url.empty() ? cache.url : tags.source_url}};
}

std::vector<fs::path> place_sidecars(const fs::path& output, const std::vector<SidecarFile>& files) {
    std::vector<fs::path> placed;
    // Only the last extension is removed, so "a.b.mp4" gives "a.b" and a side file "a.b.nfo".
    const std::string stem = text::from_path(output.stem());
    for (const SidecarFile& file : files) {
        fs::path wanted = output.parent_path() / text::to_path(stem + file.suffix);
        // The first round tries the plain name, and each failure prepares the next: round 3 tries
        // " (2)", round 999 tries " (998)". A file not placed by then is left out of the result.
        for (int n = 2; n < 1000; ++n) {
            const platform::MoveResult result = platform::move_no_replace(file.path, wanted);
            if (result == platform::MoveResult::Moved) {
                placed.push_back(wanted);
                break;
            }
            if (result == platform::MoveResult::OtherVolume) {
                std::error_code ec;
                // With copy_options::none an existing target is an error, so nothing is
                // overwritten; any copy error moves on to the next name. The source stays in the
                // job's folder after a copy.
                if (!fs::copy_file(file.path, wanted, fs::copy_options::none, ec)) {
                    wanted = output.parent_path() / text::to_path(stem + " (" + std::to_string(n) + ")" + file.suffix);
                    continue;
                }
                placed.push_back(wanted);
                break;
            }
            wanted = output.parent_path() / text::to_path(stem + " (" + std::to_string(n) + ")" + file.suffix);
        }
    }
    return placed;
}

// Every phase finished_phase gives: the parts are fetched, and so named, in this order. Listed for the
// translations of the phases, which the window looks up by the stored text.
[[maybe_unused]] constexpr const char* FINISHED_PHASES[] = {
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（字幕未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（弹幕未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（封面未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（字幕、弹幕未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（字幕、封面未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（弹幕、封面未能获取）"),
    ORV_TRANSLATE_NOOP("JobPhase", "下载完成（字幕、弹幕、封面未能获取）"),
};

std::string finished_phase(const std::vector<std::string>& missing) {
    if (missing.empty()) return "下载完成";
    // Missing 字幕 and 封面 gives "下载完成（字幕、封面未能获取）". The text must match an entry of FINISHED_PHASES
    // exactly, so a new part or changed wording needs its combinations added there.
    return "下载完成（" + text::join(missing, "、") + "未能获取）";
}

}  // namespace orvanta
