/*
 * Runs one listing from start to finish and turns the way it ended into a result. list_collection
 * creates the Collection and a ListingRun that refers to it, and the platform's listing function
 * fills it through that run. Stop requests and failures travel as exceptions up to
 * list_collection, which either rethrows them or records them beside the entries already read.
 */
#include "engines/collection_lister.hpp"

#include <condition_variable>
#include <mutex>

#include "config/settings_store.hpp"
#include "engines/collection_listing.hpp"
#include "engines/toolchain.hpp"
#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

void ListingRun::check_stop() const {
    if (options.stop.stop_requested()) throw ListingStopped();
}

bool wait_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
    // The condition variable needs a lock to wait on; this one is local and guards no shared data.
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock guard(lock);
    // Nothing but the stop request (or the time) ends the wait.
    woken.wait_for(guard, stop, duration, [] { return false; });
    // Asks the token itself, so a stop that arrives just as the time runs out still counts as a
    // stop.
    return !stop.stop_requested();
}

void ListingRun::wait(std::chrono::milliseconds duration) const {
    if (!wait_unless_stopped(options.stop, duration)) throw ListingStopped();
}

void ListingRun::pace() {
    check_stop();
    // The first call skips the pause but not the stop check, so a listing stopped beforehand sends
    // nothing.
    if (_requested) wait(options.pauses.page);
    _requested = true;
}

void ListingRun::add(std::vector<CollectionEntry> entries) {
    // A page without entries is not reported.
    if (entries.empty()) return;
    const std::size_t first = collection.entries.size();
    for (CollectionEntry& entry : entries) {
        // Counts from 1 and overwrites any index the entry came with. With 20 entries present, a
        // page of 30 gets 21 to 50 and is reported as the tail from offset 20.
        entry.index = static_cast<std::int64_t>(collection.entries.size()) + 1;
        collection.entries.push_back(std::move(entry));
    }
    // The span is taken only after the last push_back, since growing the vector may move its
    // entries; for the same reason a later page can invalidate it.
    if (options.on_page)
        options.on_page(
            ListingProgress{collection, std::span<const CollectionEntry>(collection.entries).subspan(first)});
}

Collection list_collection(const CollectionLink& link, const Toolchain& tools,
                           const ListingOptions& options) {
    Collection collection;
    collection.kind = link.kind;
    collection.id = link.id;
    ListingRun run(collection, options);
    // Called from the handlers below, so it counts the entries present when the listing ended.
    const auto kept = [&collection] {
        const int read = static_cast<int>(collection.entries.size());
        return text::translate("Collections", "已读取的 %n 项仍可下载", nullptr, read);
    };
    // The two specific handlers must stay ahead of std::exception, their common base, which would
    // otherwise catch them first.
    try {
        if (collection_platform(link.kind) == Platform::youtube)
            list_youtube(link, tools, run);
        else
            list_bilibili(link, login_cookie_of(tools.settings.bili_auth()), run);
    } catch (const ListingStopped&) {
        // Unlike the failures below, a stop returns normally even when nothing was read.
        collection.end = ListingEnd::cancelled;
        collection.stopped_reason = text::arg(text::translate("Collections", "已停止读取，%1。"), kept());
    } catch (const RiskControlRefusal&) {
        if (collection.entries.empty()) throw;
        collection.end = ListingEnd::risk_control;
        collection.stopped_reason =
            text::arg(text::translate("Collections", "B站暂时限制了访问（风控），%1，请稍后再试。"), kept());
    } catch (const std::exception& error) {
        if (collection.entries.empty()) {
            // Network failures arrive in libcurl's or the HTTP status's own words.
            const std::string shown = errors::readable(error.what());
            // A bare rethrow keeps the exception's own type; only a message that had to be
            // reworded becomes an AppError.
            if (shown == error.what()) throw;
            throw AppError(shown);
        }
        std::string why = errors::summary(error.what());
        if (why.empty()) why = text::trim(error.what());
        // The sentence ends as the language ends one ("。" in Chinese).
        const std::string end = text::translate("Collections", "。", "the end of a sentence");
        // Both endings are checked because the reason may already end in the Chinese full stop
        // while the interface uses another language.
        if (!text::ends_with(why, "。") && !text::ends_with(why, end)) why += end;
        collection.end = ListingEnd::failed;
        collection.stopped_reason =
            text::arg(text::translate("Collections", "读取没有完成：%1%2。"), why, kept());
    }
    return collection;
}

}  // namespace orvanta
