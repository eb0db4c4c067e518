/*
 * Checks how a pasted text, taken together with a platform name, is recognised as a link to a list
 * of videos. The tests fill tables of Case rows, and outcome() turns what collection_link() did
 * with a row into one line of text, so a link, no link and a thrown InputError are all compared
 * with a plain string. Rows share no state and need no order, and a row that fails prints its
 * input while the loop goes on. Two tests also ask is_collection_link(), which is narrower: a
 * plain Bilibili video gives a link from collection_link() but false there.
 */
#include <gtest/gtest.h>

#include "engines/collection_links.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

// One table row. The text and the expectation are std::string because the YouTube and Douyin
// tables build or share them through variables, while the platform stays a literal.
struct Case {
    const char* platform;
    std::string text;
    // "kind id owner" (YouTube channels: "kind id tab"), then " + " and the video the link also is;
    // "-" for no collection; else the error message.
    std::string expected;
};

// Runs collection_link() and flattens the result. Both separating blanks are written even when a
// part is empty, so a list without an owner ends in a blank, and "watch_later" with neither id nor
// owner ends in two. With a video behind it three blanks precede the plus sign, two from the parts
// and one from " + ".
std::string outcome(const Case& c) {
    std::optional<CollectionLink> link;
    // Only InputError becomes text to compare. Another exception leaves the function and fails the
    // whole test, so a wrong error type cannot pass as a refusal.
    try {
        link = collection_link(c.platform, c.text);
    } catch (const InputError& error) {
        return error.what();
    }
    if (!link) return "-";
    std::string out = std::string(enum_text(COLLECTION_KIND_TEXTS, link->kind)) + " " + link->id + " " +
                      (link->kind == CollectionKind::youtube_channel ? link->tab : link->owner_id);
    if (!link->video_url.empty()) out += " + " + link->video_url;
    return out;
}

TEST(CollectionLinks, BilibiliLists) {
    // An uploader's page has the uploader as both id and owner, whatever tab or paging its query
    // holds. For seasons and series the id comes from sid, business_id or the path after /lists/;
    // where nothing names the type, the row expects a season. A collected folder with ctype=21 is
    // a season too, and its owner is the uploader in the path. Links with "ml" name no uploader,
    // so their owner stays empty. In a share text, the full-width comma ends the link.
    const Case cases[] = {
        {"bilibili", "https://space.bilibili.com/2233445", "uploader 2233445 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/", "uploader 2233445 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445?spm_id_from=333.1007.0.0",
         "uploader 2233445 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/video?tid=0&pn=2&order=pubdate",
         "uploader 2233445 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/upload/video", "uploader 2233445 2233445"},
        {"bilibili", "https://m.bilibili.com/space/2233445", "uploader 2233445 2233445"},
        {"bilibili", "https://www.bilibili.com/medialist/play/2233445?from=space",
         "uploader 2233445 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/channel/collectiondetail?sid=4123456&ctype=0",
         "season 4123456 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/channel/seriesdetail?sid=778899",
         "series 778899 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/lists/4123456?type=season",
         "season 4123456 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/lists/778899?type=series", "series 778899 2233445"},
        {"bilibili", "https://space.bilibili.com/2233445/lists/4123456", "season 4123456 2233445"},
        {"bilibili", "https://www.bilibili.com/list/2233445?sid=4123456&oid=650123456&bvid=BV1HY4y1f7vy",
         "season 4123456 2233445 + https://www.bilibili.com/video/BV1HY4y1f7vy"},
        {"bilibili",
         "https://www.bilibili.com/medialist/play/2233445?business=space_series&business_id=778899",
         "series 778899 2233445"},
        {"bilibili", "https://space.bilibili.com/546195/favlist?fid=1052622095&ftype=create",
         "favourites 1052622095 546195"},
        {"bilibili", "https://space.bilibili.com/546195/favlist",
         "favourites  546195"},  // the default folder
        {"bilibili", "https://space.bilibili.com/546195/favlist?fid=4123456&ftype=collect&ctype=21",
         "season 4123456 546195"},
        {"bilibili", "https://www.bilibili.com/list/ml1052622095", "favourites 1052622095 "},
        {"bilibili", "https://www.bilibili.com/medialist/detail/ml1052622095?type=1",
         "favourites 1052622095 "},
        {"bilibili", "https://www.bilibili.com/list/ml1052622095?oid=912345678&bvid=BV1AM4y1n7qc",
         "favourites 1052622095  + https://www.bilibili.com/video/BV1AM4y1n7qc"},
        {"bilibili", "https://www.bilibili.com/watchlater/#/list", "watch_later  "},
        {"bilibili", "https://www.bilibili.com/list/watchlater?bvid=BV194SPYkEHc&oid=113512345678912",
         "watch_later   + https://www.bilibili.com/video/BV194SPYkEHc"},
        {"bilibili", "【示例收藏夹】 https://space.bilibili.com/546195/favlist?fid=1052622095，快来看",
         "favourites 1052622095 546195"},
        // Percent-encoded as a whole (a share text passed through another app).
        {"bilibili", "https%3A%2F%2Fspace.bilibili.com%2F2233445%2Fupload%2Fvideo",
         "uploader 2233445 2233445"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.text;
}

// Every video may have parts or belong to a 合集; only its view answer tells, so recognition says
// "pages" with the video the single-video parser takes.
TEST(CollectionLinks, BilibiliVideosAreTheirOwnPossibleLists) {
    // The video address is rebuilt, not copied: share_source goes, p=2 stays, the mobile host
    // becomes www, and a bare BV id gets a full address. A b23.tv short link shows no id, so the
    // id stays empty and the short link itself is the video, without the full stop after it. A
    // host that merely begins with space.bilibili.com is a different site and gives no link.
    const Case cases[] = {
        {"bilibili", "https://www.bilibili.com/video/BV1xK4y1C7aT/?p=2&share_source=copy_web",
         "pages BV1xK4y1C7aT  + https://www.bilibili.com/video/BV1xK4y1C7aT?p=2"},
        {"bilibili", "BV1xK4y1C7aT", "pages BV1xK4y1C7aT  + https://www.bilibili.com/video/BV1xK4y1C7aT"},
        {"bilibili", "https://m.bilibili.com/video/av80433022",
         "pages av80433022  + https://www.bilibili.com/video/av80433022"},
        {"bilibili", "【第2集】 https://b23.tv/AbCdEf1。", "pages   + https://b23.tv/AbCdEf1"},
        // Pages of the site that are no list and name no video.
        {"bilibili", "https://space.bilibili.com/2233445/dynamic", "-"},
        {"bilibili", "https://space.bilibili.com/2233445/channel/collectiondetail?sid=abc", "-"},
        {"bilibili", "https://www.bilibili.com/bangumi/play/ep1", "-"},
        {"bilibili", "https://space.bilibili.com.evil.example/2233445", "-"},
        {"bilibili", "没有链接", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.text;
    // The same video gives "pages" above, yet it does not count as a collection link here. The
    // last check shows that a list which also names a video still counts.
    EXPECT_FALSE(is_collection_link("bilibili", "https://www.bilibili.com/video/BV1xK4y1C7aT"));
    EXPECT_TRUE(is_collection_link("bilibili", "https://space.bilibili.com/2233445"));
    EXPECT_TRUE(
        is_collection_link("bilibili", "https://www.bilibili.com/list/ml1052622095?bvid=BV1AM4y1n7qc"));
}

TEST(CollectionLinks, YouTube) {
    const std::string list = "PLbZ3s7QfXk2Jm9Yp0aVw4TqE1rN8cHdLu";
    // A channel's id keeps its prefix ("@", "channel/" or "c/"), and percent-encoded names are
    // decoded. No tab and /featured both read as the videos tab, while /playlists gives no link. A
    // video played in a list keeps its address as pasted, list and index included, minus a
    // trailing full-width bracket. A list value that decodes to "<bad>" is no playlist id, so only
    // the single video is left and the result is "-".
    const Case cases[] = {
        {"youtube", "https://www.youtube.com/playlist?list=" + list, "youtube_playlist " + list + " "},
        {"youtube", "https://m.youtube.com/playlist?list=" + list + "&si=x",
         "youtube_playlist " + list + " "},
        {"youtube", "https://music.youtube.com/playlist?list=" + list, "youtube_playlist " + list + " "},
        // A video played in a list is both.
        {"youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=" + list + "&index=2",
         "youtube_playlist " + list + "  + https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=" + list +
             "&index=2"},
        {"youtube", "https://youtu.be/dQw4w9WgXcQ?list=" + list + "）",
         "youtube_playlist " + list + "  + https://youtu.be/dQw4w9WgXcQ?list=" + list},
        {"youtube", "https://www.youtube.com/@example", "youtube_channel @example videos"},
        {"youtube", "https://www.youtube.com/@example/videos/", "youtube_channel @example videos"},
        {"youtube", "https://www.youtube.com/@example/featured", "youtube_channel @example videos"},
        {"youtube", "https://www.youtube.com/@example/shorts", "youtube_channel @example shorts"},
        {"youtube", "https://m.youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/streams",
         "youtube_channel channel/UCuAXFkgsw1L7xaCfnd5JJOw streams"},
        {"youtube", "https://www.youtube.com/c/ExampleName", "youtube_channel c/ExampleName videos"},
        {"youtube", "https://www.youtube.com/@%E7%A4%BA%E4%BE%8B", "youtube_channel @示例 videos"},
        // Single videos and pages that list no videos.
        {"youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "-"},
        {"youtube", "https://youtu.be/dQw4w9WgXcQ?t=42", "-"},
        {"youtube", "https://www.youtube.com/shorts/dQw4w9WgXcQ", "-"},
        {"youtube", "https://www.youtube.com/@example/playlists", "-"},
        {"youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=%3Cbad%3E", "-"},
        {"youtube", "https://www.example.com/playlist?list=" + list, "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.text;
    EXPECT_FALSE(is_collection_link("youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    EXPECT_TRUE(is_collection_link("youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=" + list));
}

TEST(CollectionLinks, DouyinUserPagesAreRefused) {
    const std::string refusal = "暂不支持读取抖音用户主页的全部视频，请粘贴单个视频的分享链接。";
    // The refusal is thrown as an InputError, which outcome() returns as its message, so these
    // rows hold the exact sentence the user sees. It also applies to a user page found inside a
    // share text. The "-" rows must not throw: with modal_id present the link names one video,
    // even though its path is a user's page.
    const Case cases[] = {
        {"douyin", "https://www.douyin.com/user/MS4wLjABAAAAexample", refusal},
        {"douyin", "看看这个主页 https://www.iesdouyin.com/share/user/MS4wLjABAAAAexample?sec_uid=x",
         refusal},
        // A video opened over a user's page is that video.
        {"douyin", "https://www.douyin.com/user/MS4wLjABAAAAexample?modal_id=7301234567890123456", "-"},
        {"douyin", "https://www.douyin.com/video/7301234567890123456", "-"},
        {"douyin", "https://v.douyin.com/iAbCdEf/", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c), c.expected) << c.text;
}

}  // namespace
}  // namespace orvanta
