// The YouTube listings: the downloader's flat listing (--flat-playlist) of a playlist or a channel's
// tab, read into entries in one piece. Private, deleted and otherwise unwatchable videos stay in the
// list, marked, so that the window shows them greyed out.
#include <algorithm>
#include <atomic>
#include <thread>

#include "config/settings_store.hpp"
#include "engines/collection_listing.hpp"
#include "engines/toolchain.hpp"
#include "engines/youtube_errors.hpp"
#include "platform/process.hpp"
#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

// The address the downloader lists: the playlist's own page (a watch link with "list=" would give
// its one video), or the channel's tab (the channel's root lists its tabs, not its videos).
std::string listing_address(const CollectionLink& link) {
    if (link.kind == CollectionKind::youtube_playlist)
        return "https://www.youtube.com/playlist?list=" + url::percent_encode(link.id);
    return "https://www.youtube.com/" + url::percent_encode(link.id, "/@") + "/" +
           url::percent_encode(link.tab.empty() ? "videos" : link.tab);
}

// Why an entry cannot be watched; "" when it can. The flat listing gives placeholders for private
// and deleted videos, and an availability for the others when YouTube says it.
std::string unavailable_reason(const Json& entry) {
    const std::string title = json::text_of(entry, "title");
    if (title == "[Private video]") return ORV_TRANSLATE_NOOP("Collections", "私享视频");
    if (title == "[Deleted video]") return ORV_TRANSLATE_NOOP("Collections", "视频已删除");
    if (title == "[Unavailable video]") return ORV_TRANSLATE_NOOP("Collections", "视频已失效");
    const std::string availability = json::text_of(entry, "availability");
    if (availability == "private") return ORV_TRANSLATE_NOOP("Collections", "私享视频");
    if (availability == "premium_only")
        return ORV_TRANSLATE_NOOP("Collections", "仅限 YouTube Premium 会员观看");
    if (availability == "subscriber_only") return ORV_TRANSLATE_NOOP("Collections", "仅限频道会员观看");
    if (availability == "needs_auth") return ORV_TRANSLATE_NOOP("Collections", "需要登录 YouTube 后观看");
    if (json::text_of(entry, "live_status") == "is_upcoming")
        return ORV_TRANSLATE_NOOP("Collections", "尚未开播或首映");
    return "";
}

// The largest picture (the listing names them smallest first).
std::string cover_of(const Json& entry) {
    const Json* thumbnails = json::get(entry, "thumbnails");
    if (!thumbnails || !thumbnails->is_array() || thumbnails->empty())
        return json::text_of(entry, "thumbnail");
    return json::text_of(thumbnails->back(), "url");
}

CollectionEntry entry_of(const Json& item) {
    CollectionEntry entry;
    entry.title = json::text_of(item, "title");
    entry.duration = json::as_number(json::non_empty(item, "duration"));
    entry.cover = cover_of(item);
    entry.url = json::text_of(item, "url");
    const std::string id = json::text_of(item, "id");
    if (!text::starts_with(entry.url, "http") && !id.empty())
        entry.url = "https://www.youtube.com/watch?v=" + url::percent_encode(id);
    entry.unavailable_reason = unavailable_reason(item);
    entry.available = entry.unavailable_reason.empty();
    return entry;
}

// Runs the downloader until it ends, the time limit passes or the listing is stopped.
platform::ProcessResult run_listing(std::vector<std::string> command, ListingRun& run, bool& timed_out) {
    platform::ProcessOptions options;
    options.argv = std::move(command);
    options.output = platform::OutputMode::Separate;
    options.no_window = true;
    const std::unique_ptr<platform::Process> process = platform::Process::start(options);
    const std::stop_callback on_stop(run.options.stop, [&process] { process->terminate(); });
    std::atomic<bool> late{false};
    std::jthread watchdog([&](std::stop_token finished) {
        if (!wait_unless_stopped(finished, run.options.pauses.youtube_limit)) return;
        late = true;
        process->terminate();
    });
    platform::ProcessResult result = process->communicate();
    watchdog.request_stop();
    watchdog.join();
    timed_out = late;
    return result;
}

}  // namespace

void list_youtube(const CollectionLink& link, const Toolchain& tools, ListingRun& run) {
    // The health check already found a downloader that cannot work: say so, with its fix.
    if (const std::optional<ToolProblem> problem = tools.known_downloader_problem())
        throw AppError(text::arg(text::translate("Collections", "无法读取 YouTube 列表：%1。%2。"),
                                 problem->headline, problem->fix));
    run.check_stop();

    std::vector<std::string> command = tools.base_command("youtube");
    std::erase(command, std::string("--no-playlist"));
    command.insert(command.end(), {"--flat-playlist", "--dump-single-json", listing_address(link)});
    bool timed_out = false;
    platform::ProcessResult result = run_listing(std::move(command), run, timed_out);
    run.check_stop();
    if (timed_out) throw AppError(text::translate("Collections", "读取 YouTube 列表超时，已停止。"));
    if (result.exit_code != 0) {
        const std::string technical = text::trim(!result.err.empty() ? result.err : result.out);
        std::string sentence =
            youtube_fix_sentence(technical, !login_cookie_of(tools.settings.youtube_auth()).empty());
        if (sentence.empty()) sentence = errors::summary(technical);
        if (sentence.empty()) sentence = text::translate("Collections", "下载组件没有返回列表。");
        throw DetailedError(text::arg(text::translate("Collections", "读取 YouTube 列表失败：%1"), sentence),
                            technical);
    }

    std::optional<Json> listing = json::parse(text::trim(result.out));
    result = {};
    if (!listing || !listing->is_object())
        throw AppError(text::translate("Collections", "下载组件没有返回有效的列表。"));
    Collection& collection = run.collection;
    collection.id = json::text_of(*listing, "id");
    collection.title = json::text_of(*listing, "title");
    const Json* owner = json::first_non_empty(*listing, {"channel", "uploader"});
    collection.owner = json::as_text(owner);
    if (const Json* count = json::non_empty(*listing, "playlist_count"))
        collection.total = json::as_integer(count);

    std::vector<CollectionEntry> entries;
    if (const Json* items = json::get(*listing, "entries"); items && items->is_array()) {
        for (const Json& item : *items) {
            // A channel's root lists its tabs as lists of their own: those are no videos.
            if (json::text_of(item, "_type") == "playlist" || json::text_of(item, "ie_key") == "YoutubeTab")
                continue;
            entries.push_back(entry_of(item));
        }
    }
    listing.reset();
    if (!collection.total) collection.total = static_cast<std::int64_t>(entries.size());
    run.add(std::move(entries));
}

}  // namespace orvanta
