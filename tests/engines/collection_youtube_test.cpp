/*
 * Checks the listing of YouTube playlists and channels through a fake yt-dlp, and the JSON form of
 * a Collection. The fixture empties the tools and data directories, installs the fake and names
 * the flat listing it prints; list() then turns a link into a CollectionLink and passes it to
 * list_collection(). The tests look at both ends, the Collection that comes back and the command
 * line the fake recorded. The failure test configures the same fake anew to fail or hang before it
 * lists again. The record test needs none of this and fills its Collection by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/collection_lister.hpp"
#include "engines/toolchain.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PLAYLIST = "PLbZ3s7QfXk2Jm9Yp0aVw4TqE1rN8cHdLu";

class CollectionYouTube : public ::testing::Test {
  protected:
    // The directories are emptied before the fakes are installed, so leftovers of an earlier test
    // cannot be picked up and the removal cannot take the new fakes away.
    void SetUp() override {
        fs::remove_all(paths().tools_root);
        fs::remove_all(paths().data_root);
        testing::install_fake_tools();
        // Only a flat listing is answered: the downloader is never asked to describe one video.
        testing::configure_fake_ytdlp(
            Json::object({{"playlist", testing::sample("ytdlp-flat-playlist.json").string()}}));
    }
    // The text must be one that collection_link() recognises, because the optional is dereferenced
    // directly.
    Collection list(std::string_view text, const ListingOptions& options = {}) {
        return list_collection(*collection_link("youtube", text), tools, options);
    }
    // Declared before tools, which is constructed from it; members are initialised in the order of
    // their declaration.
    SettingsStore settings{paths().settings_file};
    Toolchain tools{settings};
};

TEST_F(CollectionYouTube, PlaylistThroughTheFlatListingKeepingUnavailableVideos) {
    // Counts the entries handed to the progress callback. The sum must equal the final number of
    // entries, so an entry reported twice or left out shows up.
    std::size_t reported = 0;
    ListingOptions options;
    options.on_page = [&](const ListingProgress& page) { reported += page.new_entries.size(); };
    // A video played inside the list: the list is the playlist's own page.
    const Collection playlist =
        list("https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=" + PLAYLIST + "&index=2", options);

    EXPECT_EQ(playlist.kind, CollectionKind::youtube_playlist);
    EXPECT_EQ(playlist.id, PLAYLIST);
    EXPECT_EQ(playlist.title, "示例播放列表");
    EXPECT_EQ(playlist.owner, "示例频道");
    EXPECT_EQ(playlist.total, 5);
    EXPECT_EQ(playlist.end, ListingEnd::complete);
    EXPECT_EQ(reported, 5u);
    ASSERT_EQ(playlist.entries.size(), 5u);
    const CollectionEntry& first = playlist.entries[0];
    // Indexes count from 1, while positions in the vector count from 0.
    EXPECT_EQ(first.index, 1);
    EXPECT_EQ(first.title, "示例视频：官方 MV (4K Remaster)");
    EXPECT_EQ(first.url, "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(first.duration, 212.0);
    EXPECT_TRUE(
        text::starts_with(first.cover, "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg?sqp=-oaymwEgya2s"))
        << first.cover;  // the largest picture
    EXPECT_TRUE(first.available);
    // An unavailable video keeps its place, its index and its address, so the list still has 5
    // entries and later ones do not move up. Its duration is absent rather than 0.
    const CollectionEntry& hidden = playlist.entries[2];
    EXPECT_FALSE(hidden.available);
    EXPECT_EQ(hidden.unavailable_reason, "私享视频");
    EXPECT_EQ(hidden.duration, std::nullopt);
    EXPECT_EQ(hidden.url, "https://www.youtube.com/watch?v=pRv8tE3vId0");
    EXPECT_EQ(playlist.entries[4].unavailable_reason, "视频已删除");
    EXPECT_TRUE(playlist.entries[3].available);

    // The address is the last argument of the latest call. It must be the playlist's own page, not
    // the watch link that was pasted.
    const std::vector<std::string> call = testing::fake_ytdlp_calls().back();
    EXPECT_EQ(call.back(), "https://www.youtube.com/playlist?list=" + PLAYLIST);
    for (const char* option : {"--flat-playlist", "--dump-single-json", "--proxy", "--ignore-config"})
        EXPECT_NE(std::find(call.begin(), call.end(), option), call.end()) << option;
    // "--no-playlist" would make the downloader describe the one video.
    EXPECT_EQ(std::find(call.begin(), call.end(), "--no-playlist"), call.end());
}

TEST_F(CollectionYouTube, ChannelsAreListedByTheirTab) {
    // The listed address is built from the link's parts: host www, query dropped, tab added at the
    // end. The name that was decoded for the id is percent-encoded again here.
    const struct {
        const char* link;
        const char* listed;
    } cases[] = {
        {"https://www.youtube.com/@example", "https://www.youtube.com/@example/videos"},
        {"https://m.youtube.com/@example/shorts?app=desktop", "https://www.youtube.com/@example/shorts"},
        {"https://www.youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/streams",
         "https://www.youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/streams"},
        {"https://www.youtube.com/@%E7%A4%BA%E4%BE%8B", "https://www.youtube.com/@%E7%A4%BA%E4%BE%8B/videos"},
    };
    for (const auto& c : cases) {
        const Collection channel = list(c.link);
        EXPECT_EQ(channel.kind, CollectionKind::youtube_channel) << c.link;
        EXPECT_EQ(testing::fake_ytdlp_calls().back().back(), c.listed);
    }
}

TEST_F(CollectionYouTube, FailuresTimeOutsAndStops) {
    testing::configure_fake_ytdlp(
        Json::object({{"fail", "ERROR: [youtube:tab] " + PLAYLIST + ": The playlist does not exist."}}));
    // Caught by hand because the detail is checked as well as the message: the downloader's own
    // words belong in the detail, behind a Chinese message.
    try {
        list("https://www.youtube.com/playlist?list=" + PLAYLIST);
        ADD_FAILURE() << "a failed listing was accepted";
    } catch (const DetailedError& error) {
        EXPECT_TRUE(text::starts_with(error.what(), "读取 YouTube 列表失败：")) << error.what();
        EXPECT_NE(error.detail().find("The playlist does not exist"), std::string::npos);
    }

    testing::configure_fake_ytdlp(Json::object({{"hang", 600}}));
    ListingOptions options;
    options.pauses.youtube_limit = 300ms;
    EXPECT_EQ(testing::error_message([&] { list("https://www.youtube.com/@example", options); }),
              "读取 YouTube 列表超时，已停止。");

    // A stop ends the downloader at once.
    std::stop_source stop;
    // With the limit raised to an hour, only the stop request can end the hanging fake in time.
    options.pauses.youtube_limit = std::chrono::hours(1);
    options.stop = stop.get_token();
    // Declared after stop, so the jthread is joined before the stop source it refers to is
    // destroyed.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const Collection stopped = list("https://www.youtube.com/@example", options);
    // A stop is an ordinary result marked cancelled, whereas the time-out above is thrown as an
    // error.
    EXPECT_EQ(stopped.end, ListingEnd::cancelled);
    EXPECT_TRUE(stopped.entries.empty());
}

TEST(CollectionRecords, JsonFormAndBack) {
    // Duration, id and owner stay unset, to show that they are written as null and empty strings
    // and not left out. The platform is never set: it follows from the kind.
    Collection collection;
    collection.kind = CollectionKind::watch_later;
    collection.title = "稍后再看";
    collection.total = 3;
    collection.end = ListingEnd::risk_control;
    collection.stopped_reason = "B站暂时限制了访问（风控），已读取的 1 项仍可下载，请稍后再试。";
    CollectionEntry entry;
    entry.index = 1;
    entry.title = "已失效视频";
    entry.url = "https://www.bilibili.com/video/BV1gE411D7y2?p=2";
    entry.bvid = "BV1gE411D7y2";
    entry.page = 2;
    entry.available = false;
    entry.unavailable_reason = "视频已失效";
    collection.entries.push_back(entry);

    const Json written = to_json(collection);
    EXPECT_EQ(
        json::dump_line(written),
        R"({"platform": "bilibili", "kind": "watch_later", "id": "", "title": "稍后再看", "owner": "", )"
        R"("total": 3, "end": "risk_control", "stoppedReason": ")" +
            collection.stopped_reason +
            R"(", "entries": [{"index": 1, "title": "已失效视频", "duration": null, "cover": "", )"
            R"("url": "https://www.bilibili.com/video/BV1gE411D7y2?p=2", "bvid": "BV1gE411D7y2", "page": 2, )"
            R"("available": false, "unavailableReason": "视频已失效"}]})");
    // Both sides are compared as JSON, so a field lost in reading shows up when the record is
    // written again.
    EXPECT_EQ(to_json(from_json<Collection>(written)), written);
    EXPECT_EQ(enum_text(COLLECTION_KIND_TEXTS, CollectionKind::youtube_channel), "youtube_channel");
    EXPECT_EQ(collection_platform(CollectionKind::youtube_channel), Platform::youtube);
}

}  // namespace
}  // namespace orvanta
