// History records with all keys, and a download manager loading them from a written history file.
#include "job_records.hpp"

#include <array>
#include <string_view>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "util/text.hpp"

namespace orvanta::bench {

namespace fs = std::filesystem;

namespace {

// Fixed rather than read from the clock, so each run builds the same creation times; higher
// indexes count back from it.
constexpr double NEWEST_CREATED = 1734200000.0;

constexpr std::array<std::string_view, 8> TITLES = {
    "【4K】城市夜景延时摄影合集",
    "How to build a mechanical keyboard from scratch - full guide",
    "周末露营vlog | 第一次带猫去山里",
    "Lo-fi beats to study and relax to (2 hour mix)",
    "一分钟学会番茄炒蛋 #美食 #家常菜",
    "Live at the Royal Albert Hall - Encore",
    "【中字】纪录片：深海里的发光生物 第3集",
    "Speedrun world record attempt, any% glitchless",
};

// The states repeat every 20 records: remainders 0 to 7 of ten are done, 8 is an error, and 9
// alternates, so index 9 is cancelled and index 19 paused. That makes 16 done, 2 failed, 1
// cancelled and 1 paused per 20. The reference points into a static array and stays valid after
// the call.
const std::string& state_of(std::size_t index) {
    static const std::array<std::string, 4> states = {"done", "error", "cancelled", "paused"};
    if (index % 10 < 8) return states[0];
    if (index % 10 == 8) return states[1];
    return index % 20 == 9 ? states[2] : states[3];
}

Json video_preference(std::string_view platform, std::size_t index) {
    const bool tall = index % 4 == 0;
    // The flag means the larger picture only for YouTube (2160 against 1080); elsewhere it picks
    // the smaller one, 720 instead of 1080.
    const int height = platform == "youtube" ? (tall ? 2160 : 1080) : (tall ? 720 : 1080);
    // Multiplying before the integer division keeps 16:9 exact: 720 gives 1280, 1080 gives 1920
    // and 2160 gives 3840.
    const int width = height * 16 / 9;
    Json item = Json::object();
    if (platform == "bilibili") {
        item["formatId"] = tall ? "30064" : "30080";
        item["quality"] = tall ? "720P 准高清" : "1080P 高清";
        item["codec"] = "AVC";
    } else if (platform == "youtube") {
        item["formatId"] = tall ? "313" : "137";
        item["quality"] = std::to_string(height) + "p";
        item["codec"] = tall ? "VP9" : "H.264";
    } else {
        item["formatId"] = "direct";
        item["quality"] = std::to_string(height) + "p";
        item["codec"] = "H.264";
    }
    item["height"] = height;
    item["width"] = width;
    item["fps"] = index % 3 == 0 ? 60 : 30;
    item["ext"] = platform == "youtube" && tall ? "webm" : "mp4";
    item["hasAudio"] = platform == "douyin";
    item["bitrate"] = 2500.0 + static_cast<double>(index % 17) * 310.5;
    return item;
}

// Douyin gets an empty object because its video entry already has hasAudio set, so a caller must
// check the platform before reading a key such as formatId.
Json audio_preference(std::string_view platform, std::size_t index) {
    if (platform == "douyin") return Json::object();
    Json item = Json::object();
    item["formatId"] = platform == "youtube" ? "140" : "30280";
    item["quality"] = platform == "youtube" ? "129K" : "192K";
    item["ext"] = "m4a";
    item["codec"] = "AAC";
    item["hasAudio"] = true;
    // The addition belongs to the last arm only: YouTube stays at 129.472, the others run from 192
    // to 194.
    item["bitrate"] = platform == "youtube" ? 129.472 : 192.0 + static_cast<double>(index % 3);
    return item;
}

std::string source_url(std::string_view platform, std::size_t index) {
    const std::string tag = std::to_string(100000 + index);
    if (platform == "bilibili") return "https://www.bilibili.com/video/BV1qW4y1a7" + tag + "?p=1";
    if (platform == "youtube") return "https://www.youtube.com/watch?v=dQw4w" + tag;
    return "https://www.douyin.com/video/73" + tag + "8104552206";
}

// Returns the path so that the LoadedJobs initializer can write the file and name it in a single
// expression.
fs::path write_history(const fs::path& folder, const Json& records) {
    const fs::path file = folder / "download_history.json";
    json::write_file(file, records);
    return file;
}

}  // namespace

Json history_record(std::size_t index) {
    const std::string_view platform = PLATFORMS[index % PLATFORMS.size()];
    const std::string& state = state_of(index);
    const bool done = state == "done";
    const std::string title =
        std::string(TITLES[index % TITLES.size()]) + " (" + std::to_string(index + 1) + ")";
    const std::string download_dir = text::from_path(default_download_dir(platform));
    const std::string container = platform == "youtube" && index % 5 == 1 ? "mkv" : "mp4";
    const Json video = video_preference(platform, index);
    const Json audio = audio_preference(platform, index);
    // A higher index is an older job: index 2 was created 1226.5 before index 0.
    const double created = NEWEST_CREATED - static_cast<double>(index) * 613.25;
    const std::int64_t total = 48'000'000 + static_cast<std::int64_t>(index % 37) * 7'340'033;
    // Indexes 7, 32, 57 and so on; they end in 7 or 2, so a job with a cut-out segment is always a
    // done one.
    const bool segment = index % 25 == 7;

    Json job = Json::object();
    job["id"] = "job" + std::to_string(1000000 + index) + "f3c9a1d27b4e";
    job["platform"] = platform;
    job["state"] = state;
    job["phase"] = done                ? "下载完成"
                   : state == "error"  ? "下载失败"
                   : state == "paused" ? "已暂停"
                                       : "已取消";
    job["progress"] = done ? 100.0 : 37.5 + static_cast<double>(index % 40);
    job["title"] = title;
    job["quality"] = video["quality"];
    job["videoKey"] = std::array<std::string_view, 4>{"v0", "v1", "v2", "v3"}[index % 4];
    job["audioKey"] = platform == "douyin" ? "" : "a0";
    job["container"] = container;
    job["strategy"] = platform == "bilibili" ? "bilibili-api" : platform == "youtube" ? "yt-dlp" : "direct";
    job["playerClient"] = platform == "youtube" ? (index % 2 ? "web_embedded" : "mweb") : "";
    // The Douyin arm must come first, since its audio object has no formatId to read. For YouTube,
    // index 1 gives "137+140".
    job["formatExpression"] = platform == "douyin" ? std::string("direct")
                                                   : video["formatId"].get<std::string>() + "+" +
                                                         audio["formatId"].get<std::string>();
    job["downloadDir"] = download_dir;
    job["sourceUrl"] = source_url(platform, index);
    job["videoPreference"] = video;
    job["audioPreference"] = audio;
    job["sourceStart"] = segment ? Json(30.0) : Json(nullptr);
    job["sourceEnd"] = segment ? Json(75.5) : Json(nullptr);
    job["created"] = created;
    // At most 53.75 after creation, far less than the 613.25 between neighbours, so sorting by
    // either time gives the same order.
    job["updated"] = created + 41.75 + static_cast<double>(index % 13);
    job["speed"] = 0;
    job["eta"] = nullptr;
    job["downloaded"] = done ? total : total / 3;
    job["total"] = total;
    job["error"] = state == "error"
                       ? "ERROR: [youtube] dQw4w: Unable to download video data: HTTP Error 403: "
                         "Forbidden. The server refused the request; the link may have expired "
                         "or the video needs a login. 请稍后重试，或在设置中登录后再下载。"
                       : "";
    const std::string file_name = title + "." + container;
    // Only a done job names a file: the others keep an empty output and have no filename key at
    // all.
    job["output"] = done ? download_dir + "/" + file_name : "";
    if (done) job["filename"] = file_name;
    return job;
}

// Rising indexes give the newest-first order; a count of 0 gives an empty array, not null.
Json history_records(std::size_t count) {
    Json records = Json::array();
    for (std::size_t index = 0; index < count; ++index) records.push_back(history_record(index));
    return records;
}

// Members are built in their declared order, settings, parser, manager, because each later one is
// handed the earlier ones. The history file is written while the manager's arguments are
// evaluated, so it exists before that constructor starts. Destruction runs in reverse, so the
// manager goes while the other two are still alive; keep the declaration order in the header.
LoadedJobs::LoadedJobs(const fs::path& folder, const Json& records)
    : settings(folder / "settings.json"),
      parser(settings),
      manager(settings, parser, write_history(folder, records)) {}

}  // namespace orvanta::bench
